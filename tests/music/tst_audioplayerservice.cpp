/*
 * Tests the shared audio player service from three sides: which owner gets the player's events and
 * commands, what the media controls are shown, and how an audio session affects playback. Playback
 * tests run real sine tones and check the recording owners against the player's own state. The
 * event-filter and publishing tests write values or call callbacks on the driver directly, so they
 * need no media. Tests that use the player build a rig of their own, so no owner or counter
 * carries over. Where nothing should happen, a fixed wait gives a late effect time to show.
 */
#include "music/audioplayerhandler.h"
#include "music/audioplayerservice.h"
#include "music/audiosession.h"
#include "player/cache/mediacacheservice.h"
#include "player/engines/mpvplayerdriver.h"
#include "player/kplayer.h"
#include "audiorig.h"
#include "sinemedia.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"
#include "testowner.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// An audio session whose events the test raises; its activation fails with `failure` when set.
class FakeAudioSession : public AudioSession
{
    Q_OBJECT
public:
    using AudioSession::AudioSession;
    bool configured = false;
    int configurations = 0;
    int activations = 0;
    std::optional<QString> failure;

    bool isConfigured() const override { return configured; }
    QCoro::Task<> configure(AudioSessionConfiguration configuration) override
    {
        ++configurations;
        // A configuration other than the music one is still counted but leaves isConfigured()
        // false.
        configured = configuration == AudioSessionConfiguration::music();
        co_return;
    }
    QCoro::Task<std::optional<QString>> setActive(bool) override
    {
        // The argument is ignored, so switching the session off counts as well. An empty optional
        // answers success, a text the reason for the refusal.
        ++activations;
        co_return failure;
    }
};

} // namespace

// Music and audiobooks share one player: the one that played last owns it, and only the owner
// hears its events and acts on it.
class AudioOwnershipTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Both tones are made before the first test, so ffmpeg's running time is not spent inside
        // a test's timed waits.
        SineMedia::a();
        SineMedia::b();
    }

    void anAudiobookTakesThePlayerFromTheMusic()
    {
        AudioRig rig;
        rig.play(rig.music, SineMedia::a());
        QVERIFY(rig.playsPast(500ms));
        QVERIFY(rig.music.isPlaying());
        QVERIFY(rig.service->isOwner(&rig.music));

        rig.play(rig.audiobook, SineMedia::b());
        QCOMPARE(rig.mpvPath(), SineMedia::b());
        QVERIFY(rig.playsPast(100ms));
        QVERIFY(rig.service->isOwner(&rig.audiobook));
        QVERIFY(rig.audiobook.isPlaying());
        QVERIFY(!rig.music.isPlaying());
        // The music's own getters answer 0 after the loss, although the player has a position and
        // a length for the audiobook's file.
        QCOMPARE(rig.music.position(), KDuration(0));
        QCOMPARE(rig.music.duration(), KDuration(0));
        // The music heard it once, while its song was still loaded.
        QCOMPARE(rig.music.ownerLost, 1);
        // The tone lasts 20 s, and the bound of 19 s leaves room for a slightly different measured
        // length. Both the initial -1 and an already cleared 0 would fail here.
        QVERIFY2(rig.music.durationAtOwnerLost > 19s,
                 qPrintable(QString::number(rig.music.durationAtOwnerLost.count())));
        QCOMPARE(rig.audiobook.ownerLost, 0);

        // The music's own controls do nothing now.
        QCoro::waitFor(rig.music.seekIfOwner(10s));
        QCoro::waitFor(rig.music.pauseIfOwner());
        QCoro::waitFor(rig.music.stopIfOwner());
        QTest::qWait(300); // a seek, pause or stop would have landed by now
        QVERIFY(rig.player()->value().isPlaying());
        // The audiobook has played for well under 2 s at this point, so a position below that
        // shows that the seek to 10 s did not land. Length and path then show that its file is
        // still loaded.
        QVERIFY(rig.player()->value().position() < 2s);
        QVERIFY(rig.player()->value().duration() > 19s);
        QCOMPARE(rig.mpvPath(), SineMedia::b());

        // The media controls drive the audiobook.
        QCoro::waitFor(rig.service->handler()->pause());
        QTRY_VERIFY(!rig.player()->value().isPlaying());
        // The handler's pause goes through the owner's pauseIfOwner(), which is where this counter
        // is raised.
        QCOMPARE(rig.audiobook.pauses, 1);
        QCOMPARE(rig.music.pauses, 1); // its own call above, which did nothing
        QCOMPARE(rig.mpvPath(), SineMedia::b());
    }

    // The events of the player after the move reach the audiobook only.
    void eventsFollowTheOwner()
    {
        AudioRig rig;
        rig.play(rig.music, SineMedia::a());
        QVERIFY(rig.playsPast(300ms));
        QTRY_VERIFY(rig.music.positions > 0);
        rig.play(rig.audiobook, SineMedia::b());
        QVERIFY(rig.playsPast(300ms));
        // The snapshot is taken once the audiobook plays, so what the music heard before the move
        // is not held against it.
        const int musicPositions = rig.music.positions;
        const QStringList musicEvents = rig.music.events;
        QTRY_VERIFY(rig.audiobook.positions > 0);
        // mid(9) skips "duration " (eight letters and a space), so "duration 20000" yields 20000,
        // above 19000. One matching entry is enough, since other reports may stand beside it.
        QVERIFY2(std::any_of(rig.audiobook.events.cbegin(), rig.audiobook.events.cend(),
                             [](const QString &e) {
                                 return e.startsWith(u"duration "_s) && e.mid(9).toLongLong() > 19000;
                             }),
                 qPrintable(rig.audiobook.events.join(u", "_s)));
        QTest::qWait(300); // more positions come, all to the audiobook
        QCOMPARE(rig.music.positions, musicPositions);
        QCOMPARE(rig.music.events, musicEvents);
    }

    // The same owner opening another address keeps the cache's streams; another owner stops them.
    void onlyAnOwnerChangeStopsTheCacheStreams()
    {
        AudioRig rig;
        rig.play(rig.music, SineMedia::a());
        // The spy starts after the first play, so the change from no owner to the music is not
        // counted.
        QSignalSpy streams(&rig.cache, &MediaCacheService::streamsChanged);
        rig.play(rig.music, SineMedia::b());
        QCOMPARE(rig.mpvPath(), SineMedia::b());
        QCOMPARE(streams.size(), 0);
        QCOMPARE(rig.music.ownerLost, 0);
        rig.play(rig.audiobook, SineMedia::a());
        QCOMPARE(streams.size(), 1);
        QCOMPARE(rig.mpvPath(), SineMedia::a());
    }

    // What the player reports and what the owner hears of it.
    void eventsThatReachTheOwner_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("forwarded");
        QTest::newRow("position while playing") << u"position"_s << true << true;
        QTest::newRow("position while paused") << u"position"_s << false << false;
        QTest::newRow("duration 20 s") << u"duration"_s << true << true;
        QTest::newRow("duration 0") << u"duration0"_s << true << false;
        QTest::newRow("error") << u"error"_s << true << true;
        QTest::newRow("blank error") << u"blank"_s << true << false;
        QTest::newRow("empty error") << u"empty"_s << true << false;
        // Completion is forwarded although the player no longer plays, unlike a position, which
        // needs the playing flag.
        QTest::newRow("completed") << u"completed"_s << false << true;
    }

    void eventsThatReachTheOwner()
    {
        QFETCH(QString, event);
        QFETCH(bool, playing);
        QFETCH(bool, forwarded);
        AudioRig rig;
        rig.service->setOwner(&rig.music);
        KPlayerDriver *driver = rig.driver();
        // The value is set before the callback because the playing flag decides whether a position
        // is passed on. Setting it adds nothing to the owner's counts, or the rows that expect 0
        // would fail.
        driver->setValue(driver->value().copyWith({.isPlaying = playing, .duration = 20s}));
        const KPlayerCallbacks &cb = *driver->callbacks();
        if (event == u"position"_s)
            cb.onPosition(5s);
        else if (event == u"duration"_s)
            cb.onDuration(20s);
        else if (event == u"duration0"_s)
            cb.onDuration(0s);
        else if (event == u"error"_s)
            cb.onError(u"mpv: no such file"_s);
        else if (event == u"blank"_s)
            cb.onError(u"  \t"_s);
        else if (event == u"empty"_s)
            cb.onError(QString());
        else
            cb.onCompleted();
        // Positions have their own counter and the other events share the list, so the sum covers
        // both: a position gives 1 + 0, an error 0 + 1, a dropped event 0 + 0.
        const int heard = rig.music.positions + static_cast<int>(rig.music.events.size());
        QCOMPARE(heard, forwarded ? 1 : 0);
        QCOMPARE(rig.audiobook.positions + rig.audiobook.events.size(), 0);
    }

    // The playing flag reaches the owner only once the length is known.
    void playingChangeWaitsForTheLength()
    {
        AudioRig rig;
        rig.service->setOwner(&rig.music);
        KPlayerDriver *driver = rig.driver();
        // Nothing is loaded, so the length is still 0 and this report is dropped.
        driver->callbacks()->onPlayingChanged(true);
        QCOMPARE(rig.music.events, QStringList());
        driver->setValue(driver->value().copyWith({.duration = 20s}));
        driver->callbacks()->onPlayingChanged(true);
        // A single entry shows that the first report was discarded, not held back: replaying it
        // once the length was known would have made two.
        QCOMPARE(rig.music.events, QStringList{u"playing"_s});
    }

    // Without an owner every command of the media controls is done before it starts waiting.
    void commandsWithoutAnOwnerReturnAtOnce()
    {
        AudioRig rig;
        AudioPlayerHandler *h = rig.service->handler();
        QVERIFY(!rig.service->owner());
        // QCoro tasks start running when they are called, so one that is ready here, before any
        // event loop has run, finished without suspending. The index in the failure message names
        // the command: 0 is play, 9 is rewind.
        std::vector<QCoro::Task<>> tasks;
        tasks.push_back(h->play());
        tasks.push_back(h->pause());
        tasks.push_back(h->stop());
        tasks.push_back(h->seek(5s));
        tasks.push_back(h->skipToNext());
        tasks.push_back(h->skipToPrevious());
        tasks.push_back(h->onNotificationDeleted());
        tasks.push_back(h->click());
        tasks.push_back(h->fastForward());
        tasks.push_back(h->rewind());
        for (size_t i = 0; i < tasks.size(); ++i)
            QVERIFY2(tasks[i].isReady(), qPrintable(QString::number(i)));
    }

    // Next, previous, click and the notification's removal reach the owner.
    void commandsReachTheOwner()
    {
        AudioRig rig;
        rig.play(rig.music, SineMedia::a());
        QVERIFY(rig.playsPast(200ms));
        AudioPlayerHandler *h = rig.service->handler();
        QCoro::waitFor(h->skipToNext());
        QCoro::waitFor(h->skipToPrevious());
        QTRY_COMPARE(rig.music.nexts, 1);
        QTRY_COMPARE(rig.music.previouses, 1);
        // A click pauses or plays depending on the current state, so the test waits for the
        // published state before each one; clicking too early could take the other branch.
        QTRY_VERIFY(h->playbackState().playing);
        QCoro::waitFor(h->click());
        QTRY_VERIFY(!rig.player()->value().isPlaying());
        QTRY_VERIFY(!h->playbackState().playing);
        QCoro::waitFor(h->click());
        // The second click is what calls the owner's play(); rig.play() at the start does not
        // touch this counter.
        QCOMPARE(rig.music.plays, 1);
        QTRY_VERIFY(rig.player()->value().isPlaying());
        QCoro::waitFor(h->onNotificationDeleted());
        // A length back at 0 tells an unloaded file from one that is merely paused.
        QTRY_COMPARE(rig.player()->value().duration(), KDuration(0));
        QVERIFY(!rig.player()->value().isPlaying());
    }

    // An audio file's cover is not opened as a picture.
    void coverIsNotDecoded()
    {
        AudioRig rig;
        rig.play(rig.music, SineMedia::withCover());
        QVERIFY(rig.playsPast(200ms));
        auto *mpv = static_cast<MpvPlayerDriver *>(rig.driver());
        const QVariantList tracks = mpv->player()->getPropertyNow("track-list").toList();
        // mpv lists an embedded cover as a track of type "video". The flag keeps the loop from
        // passing emptily on a file without such a track.
        bool hasPicture = false;
        for (const QVariant &t : tracks) {
            const QVariantMap m = t.toMap();
            if (m.value(u"type"_s).toString() == u"video"_s) {
                hasPicture = true;
                QVERIFY2(!m.value(u"selected"_s).toBool(), "the cover was selected as a video track");
            }
        }
        QVERIFY(hasPicture); // the file does have one
    }
};

// What the media controls are shown: the state on every change, the item only when it changed.
class AudioPublishingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void itemIsPublishedOnlyWhenItChanges()
    {
        AudioRig rig;
        AudioPlayerHandler *h = rig.service->handler();
        QSignalSpy items(h, &AudioPlayerHandler::mediaItemChanged);
        QSignalSpy states(h, &AudioPlayerHandler::playbackStateChanged);
        KPlayerDriver *driver = rig.driver();
        rig.music.itemId = u"song-1"_s;

        // Setting the owner publishes its item at once, so the id has to be in place before this
        // call. The length is still 0 here and is left out of the item.
        rig.service->setOwner(&rig.music);
        QCOMPARE(items.size(), 1);
        QVERIFY(!h->mediaItem()->duration);
        QCOMPARE(rig.service->lastMediaItemId(), u"song-1"_s);

        driver->setValue(driver->value().copyWith({.isPlaying = true, .duration = 20s}));
        // The id is the same but the length is now known, and that alone makes the item worth
        // publishing again.
        QCOMPARE(items.size(), 2);
        QCOMPARE(h->mediaItem()->duration, KDuration(20s));
        QCOMPARE(rig.service->lastMediaItemDuration(), KDuration(20s));

        const qsizetype statesBefore = states.size();
        // The positions run from 100 ms to 50 x 100 = 5000 ms. Each step publishes one state and
        // no item, and the last one is what the controls show.
        for (int i = 1; i <= 50; ++i)
            driver->setValue(driver->value().copyWith({.position = KDuration(i * 100)}));
        QCOMPARE(items.size(), 2);
        QCOMPARE(states.size(), statesBefore + 50);
        QCOMPARE(h->playbackState().updatePosition, KDuration(5000));
        QVERIFY(h->playbackState().playing);

        rig.music.itemId = u"song-2"_s;
        // Changing itemId signals nothing by itself; the next value change makes the service ask
        // the owner again and notice the new id.
        driver->setValue(driver->value().copyWith({.position = 6s}));
        QCOMPARE(items.size(), 3);
        QCOMPARE(h->mediaItem()->id, u"song-2"_s);

        // Another owner with an item of the same id and length: published all the same.
        rig.audiobook.itemId = u"song-2"_s;
        rig.service->setOwner(&rig.audiobook);
        QCOMPARE(items.size(), 4);
        // Setting the same owner again publishes nothing, so the count stays at 4.
        rig.service->setOwner(&rig.audiobook);
        QCOMPARE(items.size(), 4);
    }

    void noItemPublishesNothing()
    {
        AudioRig rig;
        QSignalSpy items(rig.service->handler(), &AudioPlayerHandler::mediaItemChanged);
        rig.service->publishMediaItem();   // no owner
        rig.service->setOwner(&rig.music); // an owner with nothing to show
        // A newly known length would republish an existing item; with none to show, it must not
        // produce an empty one.
        rig.driver()->setValue(rig.driver()->value().copyWith({.duration = 20s}));
        QCOMPARE(items.size(), 0);
        QVERIFY(!rig.service->handler()->mediaItem());
    }

    // The state's controls follow the playing flag; a completed player is idle.
    void playbackStateOfAValue()
    {
        const KPlayerValue playing =
            KPlayerValue().copyWith({.isPlaying = true, .position = 3s, .buffered = 8s, .speed = 1.5});
        const AudioPlaybackState s = AudioPlaybackState::fromValue(playing);
        QCOMPARE(s.controls.size(), 4);
        QCOMPARE(s.controls[0].label, u"Previous"_s);
        QCOMPARE(s.controls[1].label, u"Pause"_s);
        QCOMPARE(s.controls[1].icon, u"drawable/audio_service_pause"_s);
        QCOMPARE(s.controls[2].label, u"Next"_s);
        QCOMPARE(s.controls[3].label, u"Stop"_s);
        // The compact view takes the first three controls and leaves out Stop, at index 3. Index 1
        // is the one whose label and icon change with the playing flag.
        QCOMPARE(s.compactActionIndices, (QList<int>{0, 1, 2}));
        QCOMPARE(s.processingState, AudioPlaybackState::Processing::Ready);
        QCOMPARE(s.updatePosition, KDuration(3s));
        QCOMPARE(s.bufferedPosition, KDuration(8s));
        QCOMPARE(s.speed, 1.5);
        const AudioPlaybackState done = AudioPlaybackState::fromValue(KPlayerValue().copyWith({.isCompleted = true}));
        QCOMPARE(done.controls[1].label, u"Play"_s);
        QCOMPARE(done.controls[1].icon, u"drawable/audio_service_play_arrow"_s);
        QCOMPARE(done.processingState, AudioPlaybackState::Processing::Idle);
        QVERIFY(!done.playing);
    }
};

// The system audio session, where there is one: any interruption or the headphones going pause
// the owner; device changes are only logged; a refused activation does not stop the playback.
class AudioSessionTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sessionEvents_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("pauses");
        QTest::addColumn<QString>("logged");
        QTest::newRow("interruption begins") << u"begin"_s << 1 << u"AudioSession监听===>true  pause"_s;
        // The end of an interruption pauses just as its beginning does; the flag changes only the
        // logged text.
        QTest::newRow("interruption ends") << u"end"_s << 1 << u"AudioSession监听===>false  pause"_s;
        QTest::newRow("headphones unplugged") << u"noisy"_s << 1 << u"触发耳机插拔"_s;
        QTest::newRow("device change") << u"devices"_s << 0 << u"设备增加: usb-dac"_s;
    }

    void sessionEvents()
    {
        QFETCH(QString, event);
        QFETCH(int, pauses);
        QFETCH(QString, logged);
        FakeAudioSession session;
        AudioRig rig(&session);
        // Building the rig configures the session, exactly once and before anything plays.
        QCOMPARE(session.configurations, 1);
        QVERIFY(rig.service->session() == &session);
        rig.play(rig.music, SineMedia::a());
        QVERIFY(rig.playsPast(200ms));
        // Capturing starts after playback is under way, so the counts below cover the raised event
        // and not the messages of opening the tone.
        LogCapture log;
        if (event == u"begin"_s)
            Q_EMIT session.interruption(true, u"pause"_s);
        else if (event == u"end"_s)
            Q_EMIT session.interruption(false, u"pause"_s);
        else if (event == u"noisy"_s)
            Q_EMIT session.becomingNoisy();
        else
            Q_EMIT session.devicesChanged({u"usb-dac"_s}, {u"speakers"_s});
        QCOMPARE(log.count(logged, LogLevel::Error), 1);
        if (event == u"devices"_s)
            QCOMPARE(log.count(u"设备删除: speakers"_s, LogLevel::Error), 1);
        QTRY_COMPARE(rig.music.pauses, pauses);
        if (pauses > 0) {
            // The counter shows that the owner was asked to pause; this shows that the player
            // obeyed.
            QTRY_VERIFY(!rig.player()->value().isPlaying());
        } else {
            QTest::qWait(300); // a pause would have landed by now
            QVERIFY(rig.player()->value().isPlaying());
        }
        QCOMPARE(rig.audiobook.pauses, 0);
    }

    void refusedActivationIsLoggedAndPlaybackGoesOn()
    {
        FakeAudioSession session;
        // Set before the rig plays, so the first activation is refused already.
        session.failure = u"device busy"_s;
        AudioRig rig(&session);
        LogCapture log;
        rig.play(rig.music, SineMedia::a());
        QVERIFY(rig.playsPast(1s));
        // A lower bound, because the test does not fix how often one playback asks for activation.
        QVERIFY(session.activations >= 1);
        QVERIFY(log.count(u"setActive error: device busy"_s, LogLevel::Error) >= 1);
        QVERIFY(rig.music.isPlaying());
    }

    // Without a session nothing is configured or subscribed and the tone plays.
    void noSessionPlaysAllTheSame()
    {
        AudioRig rig;
        QVERIFY(!rig.service->session());
        rig.play(rig.music, SineMedia::a());
        QVERIFY(rig.playsPast(1s));
    }
};

TEST_CLASS(AudioOwnershipTest);
TEST_CLASS(AudioPublishingTest);
// moc has to process the Q_OBJECT classes defined in this source file, and its output needs their
// full definitions, so the .moc include stays below them.
TEST_CLASS(AudioSessionTest);

#include "tst_audioplayerservice.moc"
