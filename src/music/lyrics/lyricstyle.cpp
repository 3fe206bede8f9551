/*
 * Maps a scroll's distance, whichever its direction, to one of three durations.
 */
#include "lyricstyle.h"

#include <QtMath>

int LyricStyle::scrollDurationMs(qreal distance)
{
    distance = qAbs(distance);
    if (distance >= 1000)
        return 1000;
    if (distance >= 500)
        return 500;
    return 240;
}
