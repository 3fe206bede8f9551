#pragma once

#include "core/db/dbresult.h"
#include "core/db/libraryrow.h"

#include <QCoroTask>
#include <QList>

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
    // True when a row was removed; its history rows go with it.
    QCoro::Task<DbResult<bool>> deleteLibrary(qint64 id) const;

private:
    std::shared_ptr<DbExecutor> m_executor;
};
