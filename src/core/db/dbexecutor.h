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
//
// A job holds only the connection state, never the executor: a coroutine still suspended when the
// event loop ends (it is never resumed) keeps nothing running. close() is what finishes the work.
class DbExecutor
{
public:
    DbExecutor();
    ~DbExecutor(); // closes, as close() does
    DbExecutor(const DbExecutor &) = delete;
    DbExecutor &operator=(const DbExecutor &) = delete;

    // `work(SqliteConnection&)` returns DbResult<R>; it runs only when the database is open,
    // otherwise the result is a failure naming why the database is unavailable.
    template<typename R, typename Work>
    QCoro::Task<DbResult<R>> run(Work work)
    {
        if (m_closed)
            co_return DbResult<R>::failure(m_state->unavailable);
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
        if (m_closed)
            co_return DbResult<R>::failure(m_state->unavailable);
        auto job = [state = m_state, work = std::move(work)]() mutable -> DbResult<R> { return work(*state); };
        QFuture<DbResult<R>> future = QtConcurrent::run(&m_pool, std::move(job));
        DbResult<R> result = co_await future;
        co_return result;
    }

    // Runs every job issued so far, closes the connection and ends the database thread before it
    // returns. Later calls fail at once. The answers of the finished jobs still reach callers
    // whose event loop runs.
    void close();
    bool isClosed() const { return m_closed; }

private:
    QThreadPool m_pool;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    bool m_closed = false;
};
