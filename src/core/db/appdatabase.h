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
    // Queues the close behind the calls already issued; later calls fail.
    void close();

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
