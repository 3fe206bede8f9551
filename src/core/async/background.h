#pragma once

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>

// Starts work that nobody waits for. An error it throws is logged by the guarded handler with
// "未捕获异步异常" instead of being lost.
void runInBackground(std::function<QCoro::Task<>()> work);

// Logs an uncaught error of background work (the guarded handler).
void reportUncaughtAsync(std::exception_ptr error);

// The text of an error: what() of a std::exception, "unknown error" otherwise.
QString describeError(std::exception_ptr error);
