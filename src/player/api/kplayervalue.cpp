/*
 * Derives new playback snapshots from old ones and prints them as text. copyWith() starts from a
 * full copy and replaces the fields the caller set, so the original stays as it was. toString()
 * leaves out the buffered position, volume, size and aspect ratio, so values that differ only
 * there print alike.
 */
#include "player/api/kplayervalue.h"

using namespace Qt::StringLiterals;

namespace {
QString boolText(bool b)
{
    return b ? u"true"_s : u"false"_s;
}

// Durations print as h:mm:ss.microseconds, the way the rest of the player logs them.
QString durationText(KDuration d)
{
    // Whole milliseconds leave the last three digits zero: 3725042 ms splits into 1 h, 2 min, 5 s
    // and 42000 us, printed as 1:02:05.042000.
    const qint64 us = d.count() * 1000;
    const qint64 h = us / 3'600'000'000LL;
    const qint64 m = (us / 60'000'000LL) % 60;
    const qint64 s = (us / 1'000'000LL) % 60;
    const qint64 frac = us % 1'000'000LL;
    return u"%1:%2:%3.%4"_s.arg(h)
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'))
        .arg(frac, 6, 10, QLatin1Char('0'));
}
} // namespace

KPlayerValue KPlayerValue::copyWith(const Changes &c) const
{
    KPlayerValue v = *this;
    v.m_isInitialized = c.isInitialized.value_or(m_isInitialized);
    v.m_isPlaying = c.isPlaying.value_or(m_isPlaying);
    v.m_isCompleted = c.isCompleted.value_or(m_isCompleted);
    v.m_isBuffering = c.isBuffering.value_or(m_isBuffering);
    v.m_position = c.position.value_or(m_position);
    v.m_duration = c.duration.value_or(m_duration);
    v.m_buffered = c.buffered.value_or(m_buffered);
    v.m_volume = c.volume.value_or(m_volume);
    v.m_speed = c.speed.value_or(m_speed);
    v.m_width = c.width.value_or(m_width);
    v.m_height = c.height.value_or(m_height);
    v.m_aspectRatio = c.aspectRatio.value_or(m_aspectRatio);
    // An empty text counts as set and clears the error; an absent one keeps it.
    v.m_error = c.error.value_or(m_error);
    return v;
}

QString KPlayerValue::toString() const
{
    return u"KPlayerValue(isInitialized: "_s + boolText(m_isInitialized) + u", isPlaying: "_s + boolText(m_isPlaying)
           + u", isCompleted: "_s + boolText(m_isCompleted) + u", isBuffering: "_s + boolText(m_isBuffering)
           + u", position: "_s + durationText(m_position) + u", duration: "_s + durationText(m_duration)
           + u", speed: "_s + QString::number(m_speed) + u", error: "_s + m_error + u")"_s;
}
