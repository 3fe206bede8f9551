#pragma once

#include "library/pages/librarylistmodel.h"
#include "library/pages/librarypagedeps.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The batch page: every stored library as a selectable row with its availability, flags changed
// for all selected rows at once. Every reload clears selections and availability results.
class LibraryBatchCtr : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("LibraryBatchCtr is made by its route")
    Q_PROPERTY(LibraryListModel *items READ items CONSTANT)
    Q_PROPERTY(QString selectedTypeValue READ selectedTypeValue NOTIFY selectedTypeChanged)
    Q_PROPERTY(QString selectedTypeLabel READ selectedTypeLabel NOTIFY selectedTypeChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedCountChanged)
    Q_PROPERTY(int checksRunning READ checksRunning NOTIFY checksRunningChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
public:
    explicit LibraryBatchCtr(LibraryPageDeps deps, QObject *parent = nullptr);

    // Run by the registry when the route registers the controller: the first load.
    void onStart();

    LibraryListModel *items() { return &m_items; }
    QString selectedTypeValue() const { return m_selectedType.value; }
    QString selectedTypeLabel() const { return m_selectedType.label; }
    int selectedCount() const { return m_selectedCount; }
    int checksRunning() const { return m_checksRunning; }
    QString error() const { return m_error; }

    Q_INVOKABLE void selectType(const QString &value, const QString &label);
    Q_INVOKABLE void loadLibraries();
    Q_INVOKABLE void selectAll(bool value);
    Q_INVOKABLE void selectUnavailable();
    Q_INVOKABLE void toggle(qint64 libraryId);
    Q_INVOKABLE void setHomeVisible(bool value);
    Q_INVOKABLE void setSearchable(bool value);
    Q_INVOKABLE void setAdult(bool value);
    Q_INVOKABLE void deleteSelected();
    // Tests every row at once; each answer sets only its own row.
    Q_INVOKABLE void checkAvailability();

Q_SIGNALS:
    void selectedTypeChanged();
    void selectedCountChanged();
    void checksRunningChanged();
    void errorChanged();
    void loaded();
    // A flag change or a delete has been stored (or failed, with the toast's text).
    void actionDone(const QString &message);

private:
    enum class Flag { Main, Search, Adult };
    void setFlag(Flag flag, bool value);
    void countSelected();
    void setError(const QString &error);
    QList<LibraryBean> selectedLibraries() const;

    LibraryPageDeps m_deps;
    LibraryListModel m_items;
    OptionBean m_selectedType;
    int m_selectedCount = 0;
    int m_checksRunning = 0;
    // Bumped by every reload: a check started before it answers into nothing.
    int m_generation = 0;
    QString m_error;
};
