/*
 * Sets up the single database thread, shuts it down in order and keeps the query counters.
 */
#include "core/db/dbexecutor.h"

using namespace Qt::StringLiterals;

DbExecutor::DbExecutor()
{
    m_pool.setMaxThreadCount(1);
    // A negative expiry keeps the thread alive between jobs.
    m_pool.setExpiryTimeout(-1);
}

DbExecutor::~DbExecutor()
{
    close();
}

void DbExecutor::close()
{
    if (m_closed)
        return;
    m_closed = true;
    // Queued last on the one thread, so earlier jobs finish before the connection closes; the flag
    // set above keeps new ones out.
    m_pool.start([state = m_state] {
        {
            const std::lock_guard lock(state->readerLock);
            state->reader.close();
        }
        state->connection.close();
        state->open = false;
        state->unavailable = u"database closed"_s;
    });
    // Queued writes are stored before the caller goes on (at quit: before main returns).
    m_pool.waitForDone();
}

void DbExecutor::countCall(const char *name)
{
    const std::lock_guard lock(m_countLock);
    ++m_callCounts[QByteArray(name)];
}

int DbExecutor::callCount(const char *name) const
{
    const std::lock_guard lock(m_countLock);
    return m_callCounts.value(QByteArray(name));
}
