/*
 * Brings up a database service on the given directory, blocks until its init has finished, then
 * runs the queries one after another on the executor, so the collected values stand in query
 * order.
 */
#include "support/databaseprobe.h"

#include "core/db/databaseservice.h"

#include <QCoroTask>

DatabaseProbe DatabaseProbe::run(const QString &directory, const QStringList &queries)
{
    DatabaseService::Options o;
    o.directory = directory;
    o.useCredentialStore = false;
    DatabaseService service(o);
    DatabaseProbe r;
    // The service comes in as a parameter because the coroutine frame keeps parameters, whereas
    // captures would live in the lambda object.
    r.open = QCoro::waitFor([](DatabaseService &s) -> QCoro::Task<bool> {
        try {
            co_await s.init();
        } catch (const std::runtime_error &) {
            co_return false;
        }
        co_return true;
    }(service));
    r.error = service.error();
    for (const QString &sql : queries) {
        auto query = service.database().executor()->run<qint64>([sql](SqliteConnection &c) -> DbResult<qint64> {
            const auto value = c.scalar(sql);
            if (!value)
                return DbResult<qint64>::failure(c.lastError());
            return value->toLongLong();
        });
        const DbResult<qint64> v = QCoro::waitFor(std::move(query));
        r.values << (v.ok() ? v.value() : -1);
    }
    return r;
}
