#include "core/async/background.h"

#include "core/log/applogger.h"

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
