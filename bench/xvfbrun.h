#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>
#include <optional>

// A benchmark that draws needs an X server: without a display, this program runs again under
// xvfb-run (1920x1080) and the answer is that run's exit code; with one, nothing happens.
inline std::optional<int> rerunUnderXvfb(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsSet("TAVOLEN_BENCH_XVFB"))
        return std::nullopt;
    QCoreApplication core(argc, argv);
    QStringList args{QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1920x1080x24"),
                     QCoreApplication::applicationFilePath()};
    args << QCoreApplication::arguments().mid(1);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVOLEN_BENCH_XVFB"), QStringLiteral("1"));
    QProcess wrapped;
    wrapped.setProcessEnvironment(env);
    wrapped.setProcessChannelMode(QProcess::ForwardedChannels);
    wrapped.start(QStringLiteral("xvfb-run"), args);
    wrapped.waitForFinished(-1);
    return wrapped.exitCode();
}

// Runs events until `done` holds or `timeoutMs` passed; answers whether it held.
inline bool runEventsUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        // Outside an event loop deleteLater() never lands: objects a view let go (delegates of
        // a changed model) would live on and keep working, unlike in the program.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}
