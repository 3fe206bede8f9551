#pragma once

#include "core/settings/settingbeans.h"
#include "library/pages/librarylistmodel.h"
#include "library/pages/librarypagedeps.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class DataSendService;
class SettingService;
class ToastService;

// One row of a send dialog for API sources: the entry and whether it is chosen.
template<typename Bean>
struct ApiSelectItem
{
    bool selected = false;
    Bean entry;
};

// What the send dialogs use; all live for the run.
struct SendDialogDeps
{
    DataSendService *sender = nullptr;
    SettingService *settings = nullptr;
    ToastService *toast = nullptr;
    // The library list of the library send dialog.
    LibraryPageDeps library;
};

// A send dialog for one kind of API source: the stored entries, none chosen, sent with "sure"
// as often as the user likes. Nothing stored: "noData" and the dialog closes.
class ApiSendDialogState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ApiSendDialogState is made by the send page")
    // Each row as {name, url, selected}.
    Q_PROPERTY(QVariantList entries READ entriesForView NOTIFY entriesChanged)
public:
    enum class Kind { DanMu, Epg, CmsParse };

    ApiSendDialogState(SendDialogDeps deps, Kind kind, QObject *parent = nullptr);

    Kind kind() const { return m_kind; }
    // Once, when the dialog opens; false (after the toast) when nothing is stored: the dialog
    // closes.
    Q_INVOKABLE bool load();
    Q_INVOKABLE void toggle(int index);
    // Sends the chosen entries in list order; "sendSuccess" or "sendFail" follows, also when the
    // dialog has closed meanwhile.
    Q_INVOKABLE void send();

    QVariantList entriesForView() const;
    int count() const;

Q_SIGNALS:
    void entriesChanged();

private:
    SendDialogDeps m_deps;
    Kind m_kind;
    QList<ApiSelectItem<ApiSourceBean>> m_sources;
    QList<ApiSelectItem<CmsParseApiBean>> m_parsers;
};

// The library send dialog: the stored libraries of the chosen type ("0": all), none chosen; each
// type choice reloads the list and drops the choice. "sure" sends the chosen ones without ids.
class LibrarySendDialogState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("LibrarySendDialogState is made by the send page")
    // Each row as {id, type, icon, name, url, selected}.
    Q_PROPERTY(QVariantList entries READ entriesForView NOTIFY entriesChanged)
    Q_PROPERTY(QString typeValue READ typeValue NOTIFY typeChanged)
    Q_PROPERTY(QString typeLabel READ typeLabel NOTIFY typeChanged)
public:
    explicit LibrarySendDialogState(SendDialogDeps deps, QObject *parent = nullptr);

    QString typeValue() const { return m_typeValue; }
    QString typeLabel() const { return m_typeLabel; }
    // Loads the libraries of the chosen type.
    Q_INVOKABLE void load();
    Q_INVOKABLE void selectType(const QString &value, const QString &label);
    Q_INVOKABLE void toggle(int index);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void notSelectAll();
    Q_INVOKABLE void send();

    const QList<LibrarySelectItem> &rows() const { return m_rows; }
    QVariantList entriesForView() const;

Q_SIGNALS:
    void entriesChanged();
    void typeChanged();
    // A load has finished.
    void loaded();

private:
    SendDialogDeps m_deps;
    QString m_typeValue;
    QString m_typeLabel;
    QList<LibrarySelectItem> m_rows;
    quint64 m_loadGeneration = 0;
};
