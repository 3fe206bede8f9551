#pragma once

#include "core/db/dbresult.h"
#include "core/json/orderedjson.h"
#include "library/records/librarybean.h"
#include "library/records/librarysharebean.h"

#include <QCoroTask>
#include <QObject>

class DatabaseService;
class DriverManager;
class SettingService;

// What the library form typed: texts are trimmed on save.
struct LibraryForm
{
    QString name;
    QString address;
    QString account;
    QString password;
    QString userAgent;
    bool home = true;
    bool search = true;
    bool adult = false;
};

// The end of a save or delete: the translated text the form shows, and the stored record.
struct LibrarySaveOutcome
{
    bool ok = false;
    QString message;
    std::optional<LibraryBean> library;
};

// Keeps the stored libraries and everything that shows them in step: after every change it drops
// the cached drivers and emits librariesChanged(), which every library list listens to.
class LibraryStore : public QObject
{
    Q_OBJECT
public:
    struct Deps
    {
        DatabaseService *database = nullptr;
        SettingService *settings = nullptr;
        DriverManager *drivers = nullptr;
    };
    explicit LibraryStore(Deps deps, QObject *parent = nullptr);

    // Checks the server, signs in, refuses a duplicate of a new library, then inserts or updates.
    QCoro::Task<LibrarySaveOutcome> save(LibraryBean record, LibraryForm form);
    QCoro::Task<LibrarySaveOutcome> remove(LibraryBean record);
    // Stores the order given: sort_index follows the list.
    QCoro::Task<DbResult<bool>> reorder(QList<LibraryBean> ordered);
    // The libraries that may be exported (types 1, 4 and 9), all selected.
    QCoro::Task<DbResult<QList<LibraryShareBean>>> exportList();

    // Drops every cached driver and tells every list to reload. Returns at once.
    void refreshLibraries();

    // "保存library " log text of a record: no password, no login state, no credential header
    // values, and no cookie text for the cookie drives.
    static QString logText(const LibraryBean &library);

Q_SIGNALS:
    void librariesChanged();

private:
    Deps m_deps;
};
