#pragma once

#include "player/api/audiomediaitem.h"
#include "player/api/kplayervalue.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class KPlayer;
class SharedAudioPlayer;

// A service that may own the shared audio player (music, audiobooks). The owner is the service
// that started playing last: only it receives the player's events and the media controls'
// commands, and the owner-aware operations below act only while this service is the owner.
class AudioPlayerOwner
{
public:
    AudioPlayerOwner() = default;
    AudioPlayerOwner(const AudioPlayerOwner &) = delete;
    AudioPlayerOwner &operator=(const AudioPlayerOwner &) = delete;
    virtual ~AudioPlayerOwner();

    // The shared player this service plays on; none until set (nothing acts then).
    void setAudioPlayer(SharedAudioPlayer *shared) { m_shared = shared; }
    SharedAudioPlayer *audioPlayer() const { return m_shared; }

    // Common operations.
    bool isOwner() const;
    // True only while this service owns the player and it plays.
    bool isPlaying() const;
    KPlayer *player() const;
    // The shared player's values while this service owns it, else zero.
    KDuration position() const;
    KDuration duration() const;
    KDuration bufferedPosition() const;
    QCoro::Task<> stopIfOwner();
    QCoro::Task<> seekIfOwner(KDuration position);
    // The video and live players call it on every audio service before they start playing.
    virtual QCoro::Task<> pauseIfOwner();

    // Per service: resume, next item, previous item.
    virtual QCoro::Task<> play() { co_return; }
    virtual QCoro::Task<> playNext() { co_return; }
    virtual QCoro::Task<> playPrevious() { co_return; }
    // The player's events, forwarded while this service is the owner.
    virtual void onPlayingChanged(bool playing) { Q_UNUSED(playing) }
    virtual void onCompleted() {}
    virtual void onPosition(KDuration position) { Q_UNUSED(position) }
    virtual void onDuration(KDuration duration) { Q_UNUSED(duration) }
    virtual void onError(const QString &message) { Q_UNUSED(message) }
    // What the media controls show for the current item (`duration` is the player's); none when
    // there is nothing to show.
    virtual std::optional<AudioMediaItem> buildMediaItem(KDuration duration)
    {
        Q_UNUSED(duration)
        return std::nullopt;
    }
    // The other service takes the player over; called before the player is stopped, so the
    // position of what played is still there.
    virtual void onOwnerLost() {}

private:
    SharedAudioPlayer *m_shared = nullptr;
};
