/*
 * Keeps the state common to the playback engines: the current value, one listener for it and the
 * owner's optional callbacks. Changes are stored first and announced afterwards, listener before
 * callback, so a handler that reads value() sees the new state. After dispose() the listener and
 * the callbacks are gone, so a late engine event can still change the stored value but reaches
 * neither.
 */
#include "player/api/kplayerdriver.h"

#include <algorithm>

KPlayerDriver::KPlayerDriver(const KPlayerOptions &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
}

KPlayerDriver::~KPlayerDriver() = default;

QCoro::Task<> KPlayerDriver::initialize()
{
    co_return;
}

void KPlayerDriver::dispose()
{
    m_disposed = true;
    m_valueListener = nullptr;
    m_callbacks.reset();
}

QCoro::Task<> KPlayerDriver::togglePlay()
{
    if (m_value.isPlaying())
        co_await pause();
    else
        co_await play();
}

void KPlayerDriver::setValue(const KPlayerValue &value)
{
    m_value = value;
    if (m_valueListener)
        m_valueListener(value);
}

void KPlayerDriver::setDuration(KDuration duration)
{
    // A start point past the end is reported as the position before the length is known (mpv
    // gives its seek target); once the length is there, no position lies beyond it.
    const std::optional<KDuration> position = duration > KDuration(0) && m_value.position() > duration
                                                  ? std::optional(duration)
                                                  : std::nullopt;
    // Zero means an unknown length: it does not mark the value initialized, nor does it remove the
    // mark once set.
    if (duration.count() == 0 || m_value.isInitialized())
        setValue(m_value.copyWith({.position = position, .duration = duration}));
    else
        setValue(m_value.copyWith({.isInitialized = true, .position = position, .duration = duration}));
    // Called for a zero or repeated duration too.
    if (m_callbacks && m_callbacks->onDuration)
        m_callbacks->onDuration(duration);
}

bool KPlayerDriver::isAtEnd(KDuration position, KDuration duration)
{
    if (duration <= KDuration(0))
        return true;
    // The larger allowance wins: a 60 s clip gets 2 s and counts as ended from 58 s, a 7200 s film
    // gets 144 s and counts as ended from 7056 s.
    const KDuration tolerance = std::max(KDuration(2000), duration / 50);
    return position >= duration - tolerance;
}

KDuration KPlayerDriver::clampToMedia(KDuration target, KDuration duration)
{
    target = std::max(target, KDuration(0));
    return duration > KDuration(0) ? std::min(target, duration) : target;
}

void KPlayerDriver::reportError(const QString &error)
{
    // Repeats are recognised by the stored error, so the same text is announced again only after
    // the value's error has changed, for instance been cleared.
    if (error.isEmpty() || error == m_value.error())
        return;
    setValue(m_value.copyWith({.error = error}));
    callError(error);
}

void KPlayerDriver::callPlayingChanged(bool playing)
{
    if (m_callbacks && m_callbacks->onPlayingChanged)
        m_callbacks->onPlayingChanged(playing);
}

void KPlayerDriver::callCompleted()
{
    if (m_callbacks && m_callbacks->onCompleted)
        m_callbacks->onCompleted();
}

void KPlayerDriver::callPosition(KDuration position)
{
    if (m_callbacks && m_callbacks->onPosition)
        m_callbacks->onPosition(position);
}

void KPlayerDriver::callError(const QString &error)
{
    if (m_callbacks && m_callbacks->onError)
        m_callbacks->onError(error);
}
