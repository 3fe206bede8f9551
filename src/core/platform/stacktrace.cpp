/*
 * Collects the return addresses of the calling thread and turns them into text.
 */
#include "core/platform/stacktrace.h"

#include <cstdlib>
#include <execinfo.h>

QStringList captureStackTrace(int skip, int maxFrames)
{
    QStringList lines;
    // Room for the skipped frames too: the defaults give 32 + 1 = 33 slots.
    std::vector<void *> frames(static_cast<size_t>(maxFrames + skip));
    const int count = backtrace(frames.data(), static_cast<int>(frames.size()));
    char **symbols = backtrace_symbols(frames.data(), count);
    if (!symbols)
        return lines;
    for (int i = skip; i < count; ++i)
        lines << QString::fromLocal8Bit(symbols[i]);
    // The strings live in the same block as the array, so one free releases all.
    std::free(symbols);
    return lines;
}
