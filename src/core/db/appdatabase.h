#pragma once

#include "core/db/dbexecutor.h"
#include "core/db/dbresult.h"
#include "core/db/librarydao.h"
#include "core/db/videohistorydao.h"

#include <QCoroTask>
#include <QString>

#include <memory>

// The encrypted database file "tavolen.db": opens it with its key, converts a plaintext file of an
// older version, creates or migrates the schema, and hands out the table accessors.
class AppDatabase
{
public:
    static constexpr int kSchemaVersion = 8;
    static QString fileName();

    AppDatabase();
    ~AppDatabase();

    // Opens `path` with the raw key (64 hex digits). A file that cannot be read with that key is
    // left exactly as it was and the result names the reason. A newer schema opens unchanged.
    QCoro::Task<DbResult<bool>> open(QString path, QByteArray hexKey);
    // Like open(), trying the keys in order until one reads the file; answers the index of the
    // key that opened it. A plaintext file is converted with the first key.
    QCoro::Task<DbResult<int>> openWithAnyKey(QString path, QList<QByteArray> hexKeys);
    // Runs every call issued so far, then closes the file and ends the database thread before it
    // returns; later calls fail.
    void close();

    // The file exists and holds data that is not plaintext SQLite (so it is encrypted, or damaged).
    static bool holdsEncryptedData(const QString &path);

    bool isOpen() const { return m_open; }
    QString path() const { return m_path; }
    // Why the database is unavailable (empty while it is open).
    QString error() const { return m_error; }

    LibraryDao libraryDao() const { return LibraryDao(m_executor); }
    VideoHistoryDao videoHistoryDao() const { return VideoHistoryDao(m_executor); }
    std::shared_ptr<DbExecutor> executor() const { return m_executor; }

private:
    std::shared_ptr<DbExecutor> m_executor;
    QString m_path;
    QString m_error;
    bool m_open = false;
};
