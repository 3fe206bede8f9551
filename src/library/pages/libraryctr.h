#pragma once

#include "library/pages/librarylistmodel.h"
#include "library/pages/librarypagedeps.h"
#include "library/pages/libraryimportrun.h"
#include "library/pages/librarysortctr.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The library page: every stored library under the chosen type filter. Reloads whenever the
// store reports a change and keeps its filter across reloads. A failed query keeps the rows shown
// and sets `error`.
class LibraryCtr : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("LibraryCtr is made by its route")
    Q_PROPERTY(LibraryListModel *libraries READ libraries CONSTANT)
    Q_PROPERTY(QString selectedTypeValue READ selectedTypeValue NOTIFY selectedTypeChanged)
    Q_PROPERTY(QString selectedTypeLabel READ selectedTypeLabel NOTIFY selectedTypeChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QUrl importDialog READ importDialog CONSTANT)
    Q_PROPERTY(QUrl exportDialog READ exportDialog CONSTANT)
public:
    explicit LibraryCtr(LibraryPageDeps deps, QObject *parent = nullptr);

    // Run by the registry when the controller is registered: filter "all", then the first load.
    void onStart();

    LibraryListModel *libraries() { return &m_libraries; }
    QString selectedTypeValue() const { return m_selectedType.value; }
    QString selectedTypeLabel() const { return m_selectedType.label; }
    QString error() const { return m_error; }
    // Empty when this build has no such dialog.
    QUrl importDialog() const { return m_deps.dialogs.makeImportState ? m_deps.dialogs.importDialog : QUrl(); }
    QUrl exportDialog() const { return m_deps.dialogs.makeExportState ? m_deps.dialogs.exportDialog : QUrl(); }
    // The state of the import or export dialog, a child of `owner`; null without such a dialog.
    // The import's runs come out as importStarted.
    Q_INVOKABLE QObject *createImportState(QObject *owner);
    Q_INVOKABLE QObject *createExportState(QObject *owner);

    // Sets the filter and reloads.
    Q_INVOKABLE void selectType(const QString &value, const QString &label);
    Q_INVOKABLE void loadLibraries();
    // A fresh working order for the sort dialog, owned by the caller (QML).
    Q_INVOKABLE LibrarySortCtr *createSortCtr();

Q_SIGNALS:
    void selectedTypeChanged();
    void errorChanged();
    // A load answered (rows replaced, or `error` set).
    void loaded();
    // An import dialog made a run: the page shows its progress dialog.
    void importStarted(LibraryImportRun *run);

private:
    void setError(const QString &error);

    LibraryPageDeps m_deps;
    LibraryListModel m_libraries;
    OptionBean m_selectedType;
    QString m_error;
};

// Whether a library passes a type filter value ("0" lets all pass).
bool libraryPassesTypeFilter(const LibraryBean &library, const QString &value);
// The libraries that pass, in their order.
QList<LibraryBean> librariesOfType(const QList<LibraryBean> &all, const QString &value);
