#pragma once

#include "core/db/dbresult.h"
#include "core/db/sqliteconnection.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrentRun>

#include <memory>

// Runs database work one job at a time, in the order issued, on a thread of its own so the UI loop
// never waits on the disk. Jobs see the connection only while it is open.
class DbExecutor : public std::enable_shared_from_this<DbExecutor>
{
public:
    DbExecutor();
    ~DbExecutor(); // finishes queued jobs, then closes the connection
    DbExecutor(const DbExecutor &) = delete;
    DbExecutor &operator=(const DbExecutor &) = delete;

    // `work(SqliteConnection&)` returns DbResult<R>; it runs only when the database is open,
    // otherwise the result is a failure naming why the database is unavailable.
    template<typename R, typename Work>
    QCoro::Task<DbResult<R>> run(Work work)
    {
        const auto self = shared_from_this(); // this outlives the suspension below
        // Named locals: GCC 12 destroys temporaries of a co_await expression twice.
        auto job = [state = m_state, work = std::move(work)]() mutable -> DbResult<R> {
            if (!state->open)
                return DbResult<R>::failure(state->unavailable);
            return work(state->connection);
        };
        QFuture<DbResult<R>> future = QtConcurrent::run(&m_pool, std::move(job));
        DbResult<R> result = co_await future;
        co_return result;
    }

    // Like run(), also while closed: for the open itself. `work` gets the state to set.
    struct State
    {
        SqliteConnection connection;
        bool open = false;
        QString unavailable = QStringLiteral("database not open");
    };
    template<typename R, typename Work>
    QCoro::Task<DbResult<R>> runOnState(Work work)
    {
        const auto self = shared_from_this();
        auto job = [state = m_state, work = std::move(work)]() mutable -> DbResult<R> { return work(*state); };
        QFuture<DbResult<R>> future = QtConcurrent::run(&m_pool, std::move(job));
        DbResult<R> result = co_await future;
        co_return result;
    }

    // Queues the close behind the jobs already issued.
    void close();

private:
    QThreadPool m_pool;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
