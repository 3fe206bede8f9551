#pragma once

#include "core/db/dbresult.h"
#include "core/db/sqliteconnection.h"

#include <QByteArray>
#include <QCoroFuture>
#include <QCoroTask>
#include <QHash>
#include <QThreadPool>
#include <QtConcurrentRun>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>

// Runs database work one job at a time, in the order issued, on a thread of its own so the UI loop
// never waits on the disk. Jobs see the connection only while it is open.
//
// Reads have a shorter path: while no job is waiting or running, a read runs at once on the
// caller's thread over a second, read-only connection (WAL lets it read beside the writer). Every
// job issued before it has then committed, so the read sees every earlier write; otherwise the read
// waits its turn on the database thread like any job.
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
        QFuture<DbResult<R>> future = enqueue<R>(std::move(work));
        DbResult<R> result = co_await future;
        co_return result;
    }

    // Like run() for work that only reads: see the class comment for the shorter path it takes.
    template<typename R, typename Work>
    QCoro::Task<DbResult<R>> read(Work work)
    {
        if (m_closed)
            co_return DbResult<R>::failure(m_state->unavailable);
        if (std::optional<DbResult<R>> now = readNow<R>(work))
            co_return std::move(*now);
        QFuture<DbResult<R>> future = enqueue<R>(std::move(work));
        DbResult<R> result = co_await future;
        co_return result;
    }

    // Runs `work` on the database thread after every job issued before it and blocks the caller
    // until it is done. Only for the close order, where no event loop runs to deliver an answer.
    // (QFuture::result() is not used: it may run a job that has not started on the waiting thread.)
    template<typename R, typename Work>
    DbResult<R> runAndWait(Work work)
    {
        if (m_closed)
            return DbResult<R>::failure(m_state->unavailable);
        auto done = std::make_shared<std::promise<DbResult<R>>>();
        std::future<DbResult<R>> answer = done->get_future();
        m_state->pending.fetch_add(1, std::memory_order_relaxed);
        m_pool.start([state = m_state, work = std::move(work), done]() mutable {
            done->set_value(state->open ? work(state->connection) : DbResult<R>::failure(state->unavailable));
            state->pending.fetch_sub(1, std::memory_order_release);
        });
        return answer.get();
    }

    // Like run(), also while closed: for the open itself. `work` gets the state to set.
    struct State
    {
        SqliteConnection connection;
        bool open = false;
        QString unavailable = QStringLiteral("database not open");
        // The read-only connection for reads on the caller's thread; opened and closed by the
        // database thread, used under the lock.
        std::mutex readerLock;
        SqliteConnection reader;
        // Jobs issued and not yet finished.
        std::atomic<int> pending{0};
    };
    template<typename R, typename Work>
    QCoro::Task<DbResult<R>> runOnState(Work work)
    {
        if (m_closed)
            co_return DbResult<R>::failure(m_state->unavailable);
        auto job = [work = std::move(work)](State &state) mutable -> DbResult<R> { return work(state); };
        QFuture<DbResult<R>> future = enqueueOnState<R>(std::move(job));
        DbResult<R> result = co_await future;
        co_return result;
    }

    // Runs every job issued so far, closes the connection and ends the database thread before it
    // returns. Later calls fail at once. The answers of the finished jobs still reach callers
    // whose event loop runs.
    void close();
    bool isClosed() const { return m_closed; }

    // How often the DAOs asked for the query `name` (those that count theirs: the reads a play
    // start is measured by). Counted by the asking thread; for tests and benchmarks.
    void countCall(const char *name);
    int callCount(const char *name) const;

private:
    template<typename R, typename Work>
    QFuture<DbResult<R>> enqueueOnState(Work work)
    {
        m_state->pending.fetch_add(1, std::memory_order_relaxed);
        auto job = [state = m_state, work = std::move(work)]() mutable -> DbResult<R> {
            DbResult<R> result = work(*state);
            // Released after the work committed: a read that sees no pending job sees its writes.
            state->pending.fetch_sub(1, std::memory_order_release);
            return result;
        };
        return QtConcurrent::run(&m_pool, std::move(job));
    }

    template<typename R, typename Work>
    QFuture<DbResult<R>> enqueue(Work work)
    {
        return enqueueOnState<R>([work = std::move(work)](State &state) mutable -> DbResult<R> {
            if (!state.open)
                return DbResult<R>::failure(state.unavailable);
            return work(state.connection);
        });
    }

    // The read on the caller's thread, or nothing when it has to wait its turn (jobs pending, the
    // read-only connection not open or in use on another thread, or a lock held elsewhere).
    template<typename R, typename Work>
    std::optional<DbResult<R>> readNow(Work &work)
    {
        if (m_state->pending.load(std::memory_order_acquire) != 0)
            return std::nullopt;
        std::unique_lock lock(m_state->readerLock, std::try_to_lock);
        if (!lock.owns_lock() || !m_state->reader.isOpen())
            return std::nullopt;
        m_state->reader.clearError();
        DbResult<R> result = work(m_state->reader);
        if (!result.ok() && m_state->reader.lastErrorIsBusy())
            return std::nullopt;
        return result;
    }

    QThreadPool m_pool;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    bool m_closed = false;
    mutable std::mutex m_countLock;
    QHash<QByteArray, int> m_callCounts;
};
