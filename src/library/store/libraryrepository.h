#pragma once

#include "core/db/dbresult.h"
#include "core/db/libraryrow.h"
#include "library/driver/drivercontext.h"
#include "library/records/librarybean.h"

#include <QCoroTask>
#include <QList>

#include <optional>

class DatabaseService;
class SettingService;

// The stored libraries: the one way they are read, added, changed and deleted. Stateless; make
// one whenever needed. A failed database call answers its error, never an empty list.
class LibraryRepository
{
public:
    LibraryRepository(DatabaseService &database, SettingService *settings);

    // Every library in sort_index order. In teen mode adult libraries are left out; outside it
    // libraries of the retired type are left out and deleted in the background.
    QCoro::Task<DbResult<QList<LibraryBean>>> getAllLibraries();
    QCoro::Task<DbResult<std::optional<LibraryBean>>> getLibraryById(qint64 id);
    // The library of that id as a page needs it: none without a database, without such a
    // library, or when the read fails (logged as "查询媒体库失败").
    static QCoro::Task<std::optional<LibraryBean>> readLibrary(DatabaseService *database, SettingService *settings,
                                                               qint64 id);
    // The first library with that url and, when the account is not empty, that account.
    QCoro::Task<DbResult<std::optional<LibraryBean>>> findLibraryByUrl(QString url, QString account);
    // The same among the libraries of `type` only.
    QCoro::Task<DbResult<std::optional<LibraryBean>>> findLibraryOfType(QString url, QString account, int type);
    // The library with id and sort_index set to the new row id.
    QCoro::Task<DbResult<LibraryBean>> insertLibrary(LibraryBean library);
    QCoro::Task<DbResult<bool>> updateLibrary(LibraryBean library);
    // Stores a driver's or a page's state in the extend column only, so that the other columns
    // keep what an edit of the library wrote meanwhile.
    QCoro::Task<DbResult<bool>> updateLibraryExtend(qint64 id, QString extend);
    // The folder tab's last folder of a library (see LibraryDao::lastFolder).
    QCoro::Task<DbResult<std::optional<QString>>> lastFolder(qint64 id);
    QCoro::Task<DbResult<bool>> saveLastFolder(qint64 id, QString path);
    // Stores a driver's own columns and extend keys; the record's other extend keys stay.
    QCoro::Task<DbResult<bool>> mergeLibraryState(LibraryStatePatch patch);
    QCoro::Task<DbResult<bool>> deleteLibrary(LibraryBean library);

    static LibraryRow toRow(const LibraryBean &library);
    static LibraryBean fromRow(const LibraryRow &row);

private:
    DatabaseService *m_database;
    SettingService *m_settings;
};
