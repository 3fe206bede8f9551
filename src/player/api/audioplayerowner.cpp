/*
 * Answers a service's questions about the shared player and passes on its commands, but only while
 * that service is the current owner. A service that has lost the player reads zeros and cannot
 * stop or move what another one plays. player() is the exception: it hands out the shared player
 * whoever owns it.
 */
#include "player/api/audioplayerowner.h"

#include "player/api/sharedaudioplayer.h"
#include "player/kplayer.h"

#include <QPointer>

AudioPlayerOwner::~AudioPlayerOwner()
{
    if (m_shared)
        m_shared->forgetOwner(this);
}

bool AudioPlayerOwner::isOwner() const
{
    // Includes the null check on the player that the getters and commands below rely on before
    // they dereference it.
    return m_shared && m_shared->player() && m_shared->isOwner(this);
}

bool AudioPlayerOwner::isPlaying() const
{
    return isOwner() && m_shared->player()->value().isPlaying();
}

KPlayer *AudioPlayerOwner::player() const
{
    return m_shared ? m_shared->player() : nullptr;
}

KDuration AudioPlayerOwner::position() const
{
    return isOwner() ? m_shared->player()->value().position() : KDuration(0);
}

KDuration AudioPlayerOwner::duration() const
{
    return isOwner() ? m_shared->player()->value().duration() : KDuration(0);
}

KDuration AudioPlayerOwner::bufferedPosition() const
{
    return isOwner() ? m_shared->player()->value().buffered() : KDuration(0);
}

QCoro::Task<> AudioPlayerOwner::stopIfOwner()
{
    if (!isOwner())
        co_return;
    auto stopping = m_shared->player()->stop();
    co_await std::move(stopping);
}

QCoro::Task<> AudioPlayerOwner::seekIfOwner(KDuration position)
{
    if (!isOwner())
        co_return;
    // Both are kept across the suspension, because the player may be deleted or the service given
    // another shared player before the seek completes.
    SharedAudioPlayer *shared = m_shared;
    QPointer<KPlayer> player = shared->player();
    // The announced position is the clamped one: 70 s in a 60 s item becomes 60 s.
    const KDuration target = KPlayerDriver::clampToMedia(position, player->value().duration());
    auto seeking = player->seekTo(target);
    co_await std::move(seeking);
    // Still the same player, and still ours: the jump is announced.
    if (player && !player->isDisposed() && m_shared == shared && shared->isOwner(this))
        shared->ownerSeeked(target);
}

QCoro::Task<> AudioPlayerOwner::pauseIfOwner()
{
    if (!isOwner())
        co_return;
    auto pausing = m_shared->player()->pause();
    co_await std::move(pausing);
}
