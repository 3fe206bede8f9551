/*
 * Prints start-up marks to stderr, measured against one clock shared by the whole process. start()
 * sets the zero point, and a mark made before it starts the clock itself. firstFrameLine() stands
 * apart: it takes its time from the caller and reads the memory figures whether or not tracing is
 * on.
 */
#include "core/startup/startuptrace.h"

#include <QElapsedTimer>
#include <QFile>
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
    // Built at the first use, which is also when the environment variable is read; changing the
    // variable later has no effect.
    static TraceClock c;
    return c;
}

// A "<field> <n> kB" line of /proc/self/status in KiB; -1 when there is none.
qint64 statusKiB(const QByteArray &status, QByteArrayView field)
{
    for (const QByteArray &line : status.split('\n')) {
        // The field has to include its colon: with "VmRSS:" the line "VmRSS:   5120 kB" is cut to
        // "5120 kB" and gives 5120.
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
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

QByteArray StartupTrace::firstFrameLine(qint64 sinceStartMs)
{
    QFile file(QStringLiteral("/proc/self/status"));
    const QByteArray status = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return "first-frame " + QByteArray::number(sinceStartMs) + " vmhwm-kib "
           + QByteArray::number(statusKiB(status, "VmHWM:")) + " vmrss-kib "
           + QByteArray::number(statusKiB(status, "VmRSS:"));
}
