/*
 * Wraps Qt's event delivery so that an exception thrown by a receiver is logged instead of
 * unwinding through the event loop.
 */
#include "app/guardedapplication.h"

#include "core/log/applogger.h"

using namespace Qt::StringLiterals;

GuardedApplication::GuardedApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        AppLogger::handle(std::current_exception(), u"未捕获平台异常"_s);
        return true;
    }
}
