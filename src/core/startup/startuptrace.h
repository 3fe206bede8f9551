#pragma once

#include <QByteArray>
#include <QStringView>
#include <QtGlobal>

// Start-up timing on stderr, for finding where the time before the first frame goes. Silent
// unless TAVOLEN_STARTUP_TRACE is set; then each mark prints "startup-trace <ms> cpu <ms> <what>":
// the milliseconds counted from start(), then the CPU time of the process so far.
namespace StartupTrace {
// Starts the clock (main() does, first thing).
void start();
bool enabled();
void mark(QStringView what);
// The line "--report-first-frame" prints at the first swap, without its line end:
// "first-frame <ms> vmhwm-kib <n> vmrss-kib <n>", the milliseconds since the start and the peak and
// the current resident memory of the process at that moment (-1 where /proc cannot tell).
QByteArray firstFrameLine(qint64 sinceStartMs);
} // namespace StartupTrace
