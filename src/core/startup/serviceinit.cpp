#include "core/startup/serviceinit.h"

#include "core/log/applogger.h"
#include "core/startup/startuptrace.h"

using namespace Qt::StringLiterals;

QString describeError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"unknown error"_s;
    }
}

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
    for (auto &task : running)
        co_await task;
}

void reportUncaughtAsync(std::exception_ptr error)
{
    AppLogger::handle(error, u"未捕获异步异常"_s);
}

void runInBackground(std::function<QCoro::Task<>()> work)
{
    // The coroutine owns `work` in its frame; the returned task is dropped, and QCoro keeps a
    // started coroutine alive until it ends.
    [](std::function<QCoro::Task<>()> fn) -> QCoro::Task<> {
        try {
            co_await fn();
        } catch (...) {
            reportUncaughtAsync(std::current_exception());
        }
    }(std::move(work));
}
