/*
 * Turns the commands of the media controls into calls on the service's current owner, and keeps
 * the last published state and item. The service feeds player values in through fromValue() and
 * setPlaybackState(). A button press or a step is then worked out from that stored state, not from
 * the player itself. The owner is looked up anew when a command runs, so a change of owner needs
 * no rewiring here.
 */
#include "music/audioplayerhandler.h"

#include "core/async/background.h"
#include "music/audioplayerservice.h"
#include "player/api/audioplayerowner.h"

#include <algorithm>

using namespace Qt::StringLiterals;

AudioPlaybackState AudioPlaybackState::fromValue(const KPlayerValue &value)
{
    AudioPlaybackState s;
    s.controls = {{u"Previous"_s, u"drawable/audio_service_skip_previous"_s},
                  value.isPlaying() ? AudioControl{u"Pause"_s, u"drawable/audio_service_pause"_s}
                                    : AudioControl{u"Play"_s, u"drawable/audio_service_play_arrow"_s},
                  {u"Next"_s, u"drawable/audio_service_skip_next"_s},
                  {u"Stop"_s, u"drawable/audio_service_stop"_s}};
    s.systemActions = {u"seek"_s, u"seekForward"_s, u"seekBackward"_s};
    // These are positions in the controls list above: 0 previous, 1 play or pause, 2 next. Stop,
    // at 3, stays out of the compact view, so reordering the list means changing these numbers
    // too.
    s.compactActionIndices = {0, 1, 2};
    s.processingState = value.isCompleted() ? Processing::Idle : Processing::Ready;
    s.playing = value.isPlaying();
    s.updatePosition = value.position();
    s.bufferedPosition = value.buffered();
    s.speed = value.speed();
    return s;
}

AudioPlayerHandler::AudioPlayerHandler(AudioPlayerService *service, AudioNotificationConfig config, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_config(std::move(config))
{
}

void AudioPlayerHandler::setPlaybackState(const AudioPlaybackState &state)
{
    // Stored before the signal, so a slot that reads playbackState() sees the new state.
    m_state = state;
    Q_EMIT playbackStateChanged();
}

void AudioPlayerHandler::setMediaItem(const AudioMediaItem &item)
{
    m_item = item;
    Q_EMIT mediaItemChanged();
}

QCoro::Task<> AudioPlayerHandler::play()
{
    if (AudioPlayerOwner *owner = m_service->owner()) {
        auto playing = owner->play();
        co_await std::move(playing);
    }
}

QCoro::Task<> AudioPlayerHandler::pause()
{
    if (AudioPlayerOwner *owner = m_service->owner()) {
        auto pausing = owner->pauseIfOwner();
        co_await std::move(pausing);
    }
}

QCoro::Task<> AudioPlayerHandler::stop()
{
    if (AudioPlayerOwner *owner = m_service->owner()) {
        auto stopping = owner->stopIfOwner();
        co_await std::move(stopping);
    }
}

QCoro::Task<> AudioPlayerHandler::seek(KDuration position)
{
    if (AudioPlayerOwner *owner = m_service->owner()) {
        auto seeking = owner->seekIfOwner(position);
        co_await std::move(seeking);
    }
}

QCoro::Task<> AudioPlayerHandler::skipToNext()
{
    // The skip is started and not awaited: this task ends at once, while the owner goes on
    // changing tracks.
    if (AudioPlayerOwner *owner = m_service->owner())
        runInBackground([owner]() { return owner->playNext(); });
    co_return;
}

QCoro::Task<> AudioPlayerHandler::skipToPrevious()
{
    if (AudioPlayerOwner *owner = m_service->owner())
        runInBackground([owner]() { return owner->playPrevious(); });
    co_return;
}

QCoro::Task<> AudioPlayerHandler::onNotificationDeleted()
{
    auto stopping = stop();
    co_await std::move(stopping);
}

QCoro::Task<> AudioPlayerHandler::click()
{
    if (m_state.playing) {
        auto pausing = pause();
        co_await std::move(pausing);
    } else {
        auto playing = play();
        co_await std::move(playing);
    }
}

KDuration AudioPlayerHandler::stepTarget(KDuration step) const
{
    // Counts from the last published position. At 4 s a rewind of 10 s gives -6 s and is raised to
    // 0; at 175 s of a 180 s item a forward step gives 185 s and is cut to 180 s. Without a
    // published duration there is no upper limit.
    KDuration target = m_state.updatePosition + step;
    target = std::max(target, KDuration(0));
    if (m_item && m_item->duration)
        target = std::min(target, *m_item->duration);
    return target;
}

QCoro::Task<> AudioPlayerHandler::fastForward()
{
    auto seeking = seek(stepTarget(m_config.fastForwardInterval));
    co_await std::move(seeking);
}

QCoro::Task<> AudioPlayerHandler::rewind()
{
    // The interval is configured as a positive length, so it is negated here to step back.
    auto seeking = seek(stepTarget(-m_config.rewindInterval));
    co_await std::move(seeking);
}
