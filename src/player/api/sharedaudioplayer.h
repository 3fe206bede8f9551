#pragma once

#include "player/api/kplayerdriver.h"
#include "player/api/kplayervalue.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class AudioPlayerOwner;
class KPlayer;

// The one audio player that music and audiobooks share, as its owners see it. The service that
// holds it lives above this layer.
class SharedAudioPlayer
{
public:
    virtual ~SharedAudioPlayer() = default;

    // Null before the service has started.
    virtual KPlayer *player() const = 0;
    virtual bool isOwner(const AudioPlayerOwner *owner) const = 0;
    // Makes `owner` the owner and opens `url`; the former owner hears onOwnerLost first.
    virtual QCoro::Task<> play(AudioPlayerOwner *owner, KHeaders headers, bool autoPlay, QString url,
                               std::optional<KDuration> start = std::nullopt) = 0;
    // Publishes the owner's media item when its id or duration changed.
    virtual void publishMediaItem() = 0;
    // The owner moved the playback to `position`: the media controls announce the jump.
    virtual void ownerSeeked(KDuration position) = 0;
    // `owner` is being destroyed: no event reaches it any more.
    virtual void forgetOwner(const AudioPlayerOwner *owner) = 0;
};
