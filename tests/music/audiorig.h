/*
 * Builds a real audio player service on mpv's null output and attaches two owners to it, so tests
 * can watch playback pass from one to the other. The constructor leaves the player ready for use;
 * the destructor detaches both owners before it closes the service. The service's callbacks
 * capture the rig, so it must not move.
 */
#pragma once

#include "music/audioplayerservice.h"
#include "music/audiosession.h"
#include "player/cache/mediacacheservice.h"
#include "player/engines/mpvplayerdriver.h"
#include "player/kplayer.h"
#include "support/tempxdg.h"
#include "testowner.h"

#include <QCoroTask>
#include <QTest>

#include <chrono>
#include <memory>

// The shared player with two owners on it, music and audiobook, over a stream cache; with the
// desktop's media controls when asked.
struct AudioRig
{
    TempXdg xdg;
    AudioCacheService cache;
    std::unique_ptr<AudioPlayerService> service;
    TestOwner music{QStringLiteral("music")};
    TestOwner audiobook{QStringLiteral("audiobook")};
    int raised = 0;

    explicit AudioRig(AudioSession *session = nullptr, bool mediaControls = false)
    {
        AudioPlayerService::Deps deps;
        deps.mpvOptions = {{"ao", "null"}};
        // Hands out the rig's own cache, which is declared before the service and so outlives it.
        deps.audioCache = [this]() -> MediaCacheService * { return &cache; };
        deps.session = session;
        deps.mediaControls = mediaControls;
        deps.raiseWindow = [this] { ++raised; };
        service = std::make_unique<AudioPlayerService>(std::move(deps));
        QCoro::waitFor(service->init());
        // Creates the player now, so that `player()` and `driver()` can be used before anything is
        // played.
        service->ensurePlayer();
        music.setAudioPlayer(service.get());
        audiobook.setAudioPlayer(service.get());
    }
    ~AudioRig()
    {
        music.setAudioPlayer(nullptr);
        audiobook.setAudioPlayer(nullptr);
        service->onClose();
    }
    KPlayer *player() const { return service->player(); }
    KPlayerDriver *driver() const { return player()->driver(); }
    QString mpvPath() const
    {
        // Unchecked cast: valid only while the service plays through the mpv driver. The path is
        // read from mpv itself, so it shows what was really opened.
        auto *mpv = static_cast<MpvPlayerDriver *>(driver());
        return mpv->player()->getPropertyNow("path").toString();
    }
    void play(TestOwner &owner, const QString &path) { QCoro::waitFor(service->play(&owner, {}, true, path)); }
    // Plays until the position has passed `at`.
    bool playsPast(std::chrono::milliseconds at) const
    {
        // Requires playing and position together, so a player paused beyond `at` does not count.
        // Gives up after 15 seconds and returns false.
        return QTest::qWaitFor([this,
                                at] { return player()->value().isPlaying() && player()->value().position() > at; },
                               15000);
    }
};
