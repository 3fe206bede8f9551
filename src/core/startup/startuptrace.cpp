#include "core/startup/startuptrace.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <ctime>

namespace {

struct TraceClock
{
    QElapsedTimer timer;
    bool enabled = qEnvironmentVariableIsSet("TAVOLEN_STARTUP_TRACE");
};

TraceClock &traceClock()
{
    static TraceClock c;
    return c;
}

} // namespace

void StartupTrace::start()
{
    traceClock().timer.start();
}

bool StartupTrace::enabled()
{
    return traceClock().enabled;
}

void StartupTrace::mark(QStringView what)
{
    TraceClock &c = traceClock();
    if (!c.enabled)
        return;
    if (!c.timer.isValid())
        c.timer.start();
    // The CPU time of the whole process (every thread) tells a busy machine's waits from work.
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    std::fprintf(stderr, "startup-trace %.1f cpu %.1f %s\n", static_cast<double>(c.timer.nsecsElapsed()) / 1e6,
                 static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6,
                 what.toUtf8().constData());
    std::fflush(stderr);
}
