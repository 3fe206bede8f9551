#include "core/db/dbexecutor.h"

using namespace Qt::StringLiterals;

DbExecutor::DbExecutor()
{
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

DbExecutor::~DbExecutor()
{
    m_pool.waitForDone();
    m_state->connection.close();
}

void DbExecutor::close()
{
    m_pool.start([state = m_state] {
        state->connection.close();
        state->open = false;
        state->unavailable = u"database closed"_s;
    });
}
