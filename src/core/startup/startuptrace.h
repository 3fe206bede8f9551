#pragma once

#include <QStringView>

// Start-up timing on stderr, for finding where the time before the first frame goes. Silent
// unless TAVOLEN_STARTUP_TRACE is set; then each mark prints "startup-trace <ms> cpu <ms> <what>":
// the milliseconds counted from start(), then the CPU time of the process so far.
namespace StartupTrace {
// Starts the clock (main() does, first thing).
void start();
bool enabled();
void mark(QStringView what);
} // namespace StartupTrace
