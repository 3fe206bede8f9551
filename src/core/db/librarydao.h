#pragma once

#include "core/db/dbresult.h"
#include "core/db/libraryrow.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

class DbExecutor;

// The queries over c_library. Cheap to copy; writes run on the database thread, reads as
// DbExecutor::read says.
class LibraryDao
{
public:
    explicit LibraryDao(std::shared_ptr<DbExecutor> executor);

    static QString columns();
    // The name getLibraryById counts its calls under (DbExecutor::callCount).
    static constexpr const char *kByIdCall = "library by id";

    // Ordered by sort_index, ascending.
    QCoro::Task<DbResult<QList<LibraryRow>>> queryAllLibraries() const;
    QCoro::Task<DbResult<std::optional<LibraryRow>>> getLibraryById(qint64 id) const;
    // Matches on url and account; on url alone when the account is empty.
    QCoro::Task<DbResult<std::optional<LibraryRow>>> findLibraryByUrl(QString url, QString account) const;
    // The same among the libraries of one type only.
    QCoro::Task<DbResult<std::optional<LibraryRow>>> findLibraryOfType(QString url, QString account, int type) const;
    // Inserts and sets sort_index to the new id in one transaction: the new library comes last.
    QCoro::Task<DbResult<LibraryRow>> insertLibrary(LibraryRow row) const;
    // True when a row changed.
    QCoro::Task<DbResult<bool>> updateLibrary(LibraryRow row) const;
    // Writes the extend column of one row alone; true when the row exists.
    QCoro::Task<DbResult<bool>> updateLibraryExtend(qint64 id, QString extend) const;
    // In one transaction: sets account and password when given, and writes `extendSet` over the
    // stored extend object and removes `extendRemove` from it, keeping its other keys (an extend
    // that is no JSON object starts empty). True when the row exists.
    QCoro::Task<DbResult<bool>> mergeLibraryState(qint64 id, std::optional<QString> account,
                                                  std::optional<QString> password, QJsonObject extendSet,
                                                  QStringList extendRemove) const;
    // The folder the folder tab last showed for that library, from c_library_folder; none when it
    // stored none there (an older version kept it in extend's "lastPath").
    QCoro::Task<DbResult<std::optional<QString>>> lastFolder(qint64 id) const;
    // Stores that folder; false when the library is gone.
    QCoro::Task<DbResult<bool>> saveLastFolder(qint64 id, QString path) const;
    // True when a row was removed; its history rows and its folder go with it.
    QCoro::Task<DbResult<bool>> deleteLibrary(qint64 id) const;

private:
    std::shared_ptr<DbExecutor> m_executor;
};
