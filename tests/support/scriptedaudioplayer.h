#pragma once

#include "player/api/sharedaudioplayer.h"
#include "player/kplayer.h"

#include <QStringList>

#include <chrono>

// A shared audio player whose position and owner the test (or a benchmark) sets: its player is a libmpv player
// that never opens anything; play() only records what it was asked to open.
class ScriptedAudioPlayer : public SharedAudioPlayer
{
public:
    ScriptedAudioPlayer()
        : m_player(
            [] {
                KPlayer::Deps d;
                d.mpvOptions = {{"ao", "null"}};
                return d;
            }(),
            KPlayerCallbacks{},
            [] {
                KPlayerOptions o;
                o.kind = QStringLiteral("MPV");
                o.audioOnly = true;
                return o;
            }())
    {
    }

    AudioPlayerOwner *owner = nullptr;
    QStringList opened;
    QList<std::optional<KDuration>> starts;
    int published = 0;

    KPlayer *player() const override { return const_cast<KPlayer *>(&m_player); }
    bool isOwner(const AudioPlayerOwner *o) const override { return o && o == owner; }
    QCoro::Task<> play(AudioPlayerOwner *o, KHeaders, bool, QString url, std::optional<KDuration> start) override
    {
        if (o != owner && owner)
            owner->onOwnerLost();
        owner = o;
        opened << url;
        starts << start;
        co_return;
    }
    void publishMediaItem() override { ++published; }
    void ownerSeeked(KDuration) override {}
    void forgetOwner(const AudioPlayerOwner *o) override
    {
        if (owner == o)
            owner = nullptr;
    }

    // The player now stands at `seconds`, playing or not.
    void setPosition(double seconds, bool playing = true)
    {
        using namespace std::chrono;
        m_player.driver()->setValue(m_player.value().copyWith(
            {.isPlaying = playing, .position = duration_cast<KDuration>(duration<double>(seconds))}));
    }

private:
    KPlayer m_player;
};
