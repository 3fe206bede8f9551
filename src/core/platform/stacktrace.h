#pragma once

#include <QStringList>

// The current call stack as text lines, innermost first, skipping `skip` frames. Symbol names
// where the binary exports them; empty where the platform offers no backtrace.
QStringList captureStackTrace(int skip = 1, int maxFrames = 32);
