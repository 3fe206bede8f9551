/*
 * Runs service start steps as coroutines in two phases, each step inside its own catch-all, so a
 * step that throws does not stop the loops that await it.
 */
#include "core/startup/serviceinit.h"

#include "core/async/background.h"
#include "core/log/applogger.h"
#include "core/startup/startuptrace.h"

using namespace Qt::StringLiterals;

// `init` is taken by value so that the coroutine frame owns the closure in `run`: a lambda
// coroutine reads its captures from there after every suspension.
QCoro::Task<> runServiceInit(ServiceInit init)
{
    const bool traced = StartupTrace::enabled();
    if (traced)
        StartupTrace::mark(QString(u"start "_s + init.name));
    try {
        co_await init.run();
        if (traced)
            StartupTrace::mark(QString(u"started "_s + init.name));
    } catch (...) {
        AppLogger::error(u"服务初始化失败 "_s + describeError(std::current_exception()) + u" ("_s + init.name + u')');
    }
}

QCoro::Task<> initServices(std::vector<ServiceInit> phase1, std::vector<ServiceInit> phase2)
{
    for (auto &init : phase1)
        co_await runServiceInit(std::move(init));

    // QCoro tasks start eagerly: each runs up to its first suspension here, in table order.
    std::vector<QCoro::Task<>> running;
    running.reserve(phase2.size());
    for (auto &init : phase2)
        running.push_back(runServiceInit(std::move(init)));
    // Waits in table order, whatever order they finish in; a task already done lets the loop go on
    // at once.
    for (auto &task : running)
        co_await task;
}
