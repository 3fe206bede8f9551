#pragma once

#include <algorithm>
#include <numeric>
#include <vector>

#include <sys/resource.h>

// The value at share `p` (0..1) of the sorted `values`, nearest rank; -1 when there are none.
inline double benchPercentile(std::vector<double> values, double p)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t i = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5));
    return values[i];
}

// The middle value of any list of numbers (the upper one of an even count); -1 when there are none.
template<typename Values>
double benchMedian(const Values &values)
{
    return benchPercentile(std::vector<double>(values.begin(), values.end()), 0.5);
}

inline double benchMean(const std::vector<double> &values)
{
    return values.empty() ? -1
                          : std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// CPU time (user and system) the calling thread has used so far, in ms.
inline double threadCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0
           + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}
