#pragma once

#include "player/api/kplayervalue.h"

#include <chrono>
#include <limits>
#include <ratio>

// The length some engines report while they do not know it yet: the largest count of
// microseconds. KPlayer itself says 0 then; bars and labels show either as zero.
inline constexpr std::chrono::microseconds kUnknownMediaLength{
    std::numeric_limits<std::chrono::microseconds::rep>::max()};

// `d`, or zero when it is the unknown length (in any unit it was converted to) or negative.
template<typename Rep, typename Period>
constexpr std::chrono::duration<Rep, Period> durationOrZero(std::chrono::duration<Rep, Period> d)
{
    // Finer units could not hold the unknown length.
    static_assert(std::ratio_greater_equal_v<Period, std::micro>);
    using D = std::chrono::duration<Rep, Period>;
    if (d <= D::zero() || d == D::max() || d >= std::chrono::duration_cast<D>(kUnknownMediaLength))
        return D::zero();
    return d;
}
