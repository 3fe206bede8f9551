/*
 * Exercises a KPlayer end to end against scripted engines: tests push durations or controller
 * states in at the bottom and check the player's value, the recorded callbacks and the calls made
 * on the fake controller. Engine kinds other than MPV run through a plugin whose platforms are
 * fakes, while the MPV cases look into the driver's own player. Functions ending in _data supply
 * the rows that the function of the same base name fetches by column name, so the names and types
 * must agree in both. Each test starts with its own settings and recorder, and a plugin engine has
 * no controller to inspect until open() has succeeded.
 */
#include "fakevideoplatform.h"
#include "playerrecorder.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include "player/engines/mdkplayerdriver.h"
#include "player/engines/mpvplayerdriver.h"
#include "player/engines/pluginplayerdriver.h"
#include "player/engines/systemplayerdriver.h"
#include "player/engines/videoplayerplugin.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Lets std::optional<QString> serve as a column type for QTest::addColumn and QFETCH. The macro
// specializes a Qt template, so it has to stay at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
// A plugin whose platforms are fakes; `mdk` points at the latest registered MDK platform.
struct FakePlugin
{
    // Not owned: the platform is moved into `plugin`, and this pointer is kept so tests can script
    // it.
    FakeVideoPlatform *system = nullptr;
    // Null until the plugin first runs the factory, then replaced on each further run. Also not
    // owned.
    FakeVideoPlatform *mdk = nullptr;
    // Copied into an MDK platform at the moment it is created, so fill it before the MDK player is
    // made; later changes do not reach an existing platform.
    KMediaInfo mdkInfo;
    std::unique_ptr<VideoPlayerPlugin> plugin;

    // The factory handed to the plugin captures `this` and writes `mdk` on each run, so a
    // FakePlugin must stay at one address for as long as its plugin can call the factory.
    FakePlugin()
    {
        auto sys = std::make_unique<FakeVideoPlatform>(u"system"_s, false);
        // Taken before the std::move below, which leaves `sys` empty.
        system = sys.get();
        plugin = std::make_unique<VideoPlayerPlugin>(std::move(sys), [this](const MdkOptionMap &) {
            auto p = std::make_unique<FakeVideoPlatform>(u"MDK"_s, true);
            p->info = mdkInfo;
            mdk = p.get();
            return p;
        });
    }
};

// Sets `initialized` whatever the duration is, so a zero duration gives a controller that is ready
// while the length is still unknown.
KControllerState playingAt(KDuration position, KDuration duration)
{
    KControllerState s;
    s.initialized = true;
    s.playing = true;
    s.position = position;
    s.duration = duration;
    return s;
}

// Works only for players on a plugin engine: with the MPV driver the inner cast gives null and is
// then dereferenced. The result is null when the driver holds no controller, as after stop().
FakeVideoController *controllerOf(KPlayer &player)
{
    return qobject_cast<FakeVideoController *>(qobject_cast<PluginPlayerDriver *>(player.driver())->controller());
}
} // namespace

// What KPlayer does itself: the engine by kind, the saved volume, duration bookkeeping, dispose.
class KPlayerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // An empty optional means "not given", which differs from an unknown name: with nothing set
    // the result is MPV, but an unknown kind ends at EXO.
    void choosesTheEngineByKind_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<std::optional<QString>>("kind");
        QTest::addColumn<QString>("driverName");
        QTest::newRow("nothing set") << std::optional<QString>() << std::optional<QString>() << u"MPV"_s;
        QTest::newRow("setting EXO") << std::optional<QString>(u"EXO"_s) << std::optional<QString>() << u"EXO"_s;
        // AV is accepted as a kind but shares the EXO driver, so the reported name differs from
        // the stored one.
        QTest::newRow("setting AV") << std::optional<QString>(u"AV"_s) << std::optional<QString>() << u"EXO"_s;
        QTest::newRow("setting MDK") << std::optional<QString>(u"MDK"_s) << std::optional<QString>() << u"MDK"_s;
        QTest::newRow("kind AV") << std::optional<QString>() << std::optional<QString>(u"AV"_s) << u"EXO"_s;
        // The stored value is MPV, yet EXO is expected: an unrecognized kind does not fall back to
        // the setting.
        QTest::newRow("unknown kind") << std::optional<QString>(u"MPV"_s) << std::optional<QString>(u"VLC"_s)
                                      << u"EXO"_s;
        QTest::newRow("kind over setting")
            << std::optional<QString>(u"AV"_s) << std::optional<QString>(u"MPV"_s) << u"MPV"_s;
    }

    void choosesTheEngineByKind()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(std::optional<QString>, kind);
        QFETCH(QString, driverName);
        TempXdg xdg;
        SettingService settings;
        // The setting has to be stored before the player is made, because the driver is already
        // chosen when makeTestPlayer returns.
        if (stored)
            settings.savePlayerType(*stored);
        FakePlugin fake;
        PlayerRecorder rec;
        // Stays empty for rows without a kind, so these rows cover a player made with no options
        // at all, not one with an empty kind.
        std::optional<KPlayerOptions> options;
        if (kind)
            options = KPlayerOptions{.kind = kind, .hardwareDecoding = std::nullopt};
        auto player = makeTestPlayer(&settings, rec, options, fake.plugin.get());
        QCOMPARE(player->driverName(), driverName);
        // Neither form of the options names a decoding mode, so this checks that the player fills
        // in true as the default.
        QCOMPARE(player->options().hardwareDecoding, std::optional<bool>(true));
        // Making an MDK player is what registers its platform; the other kinds must leave the
        // plugin unregistered.
        QCOMPARE(fake.plugin->isMdkRegistered(), driverName == u"MDK"_s);
    }

    // Volumes here are percentages: requests are clamped to 0..100, so 150 is saved as 100 and -5
    // as 0.
    void savesTheVolumeClampedAndAppliesIt_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("requested");
        QTest::addColumn<double>("saved");
        QTest::newRow("mpv 150") << u"MPV"_s << 150.0 << 100.0;
        QTest::newRow("mpv -5") << u"MPV"_s << -5.0 << 0.0;
        QTest::newRow("mpv 40") << u"MPV"_s << 40.0 << 40.0;
        QTest::newRow("system 150") << u"EXO"_s << 150.0 << 100.0;
        QTest::newRow("mdk -5") << u"MDK"_s << -5.0 << 0.0;
    }

    void savesTheVolumeClampedAndAppliesIt()
    {
        QFETCH(QString, kind);
        QFETCH(double, requested);
        QFETCH(double, saved);
        TempXdg xdg;
        SettingService settings;
        FakePlugin fake;
        PlayerRecorder rec;
        auto player = makeTestPlayer(&settings, rec, KPlayerOptions{.kind = kind, .hardwareDecoding = std::nullopt},
                                     fake.plugin.get());
        // Plugin engines need an open media before there is a controller whose volume can be read
        // below. The MPV case reads its player's property and needs no open.
        if (kind != u"MPV"_s)
            QVERIFY(QCoro::waitFor(player->open({}, true, u"/media/a.mkv"_s)));
        player->setVolume(requested);
        QCOMPARE(settings.store()->value(u"volume"_s).toDouble(), saved);
        QCOMPARE(player->value().volume(), saved);
        if (kind == u"MPV"_s) {
            auto *mpv = qobject_cast<MpvPlayerDriver *>(player->driver());
            // Polls for up to five seconds, since the property need not have changed by the time
            // setVolume returns.
            QTRY_COMPARE_WITH_TIMEOUT(mpv->player()->getPropertyNow("volume").toDouble(), saved, 5000);
        } else {
            // Controllers use a 0..1 scale, so a request of 150 is saved as 100 and arrives here
            // as 1.0.
            QCOMPARE(controllerOf(*player)->current.volume, saved / 100.0);
        }

        // A new player starts from the saved volume, and every open applies it again.
        PlayerRecorder rec2;
        auto second = makeTestPlayer(&settings, rec2, KPlayerOptions{.kind = kind, .hardwareDecoding = std::nullopt},
                                     fake.plugin.get());
        QCOMPARE(second->value().volume(), saved);
    }

    // Pushes durations straight into the driver. Zero is passed on to the callback but does not
    // count as a known length; the first positive duration marks the value initialized, and later
    // ones update it without resetting that.
    void durationEventsMarkTheValueInitialized()
    {
        TempXdg xdg;
        SettingService settings;
        PlayerRecorder rec;
        auto player = makeTestPlayer(&settings, rec);
        player->driver()->setDuration(0ms);
        QCOMPARE(rec.durations, QList<KDuration>{0ms});
        QVERIFY(!player->value().isInitialized());
        player->driver()->setDuration(5000ms);
        QVERIFY(player->value().isInitialized());
        player->driver()->setDuration(6000ms);
        QVERIFY(player->value().isInitialized());
        QCOMPARE(player->value().duration(), 6000ms);
        QCOMPARE(rec.durations.size(), 3);
    }

    void disposeDropsLaterEvents()
    {
        TempXdg xdg;
        SettingService settings;
        PlayerRecorder rec;
        auto player = makeTestPlayer(&settings, rec);
        QSignalSpy spy(player.get(), &KPlayer::valueChanged);
        // The epoch stands for "never sought".
        QCOMPARE(player->lastSeekTime().toMSecsSinceEpoch(), 0);
        auto *mpv = qobject_cast<MpvPlayerDriver *>(player->driver());
        QCOMPARE(mpv->subscriptionCount(), 3 + 1); // properties, start, end, log
        player->dispose();
        QCOMPARE(mpv->subscriptionCount(), 0);
        QVERIFY(!mpv->player());
        // Taken after dispose(), so the comparison below isolates what the two late driver events
        // do.
        const KPlayerValue before = player->value();
        // The position differs from the snapshot on purpose: an equal value might be ignored as
        // unchanged and would prove nothing about dispose.
        mpv->setValue(before.copyWith({.position = 5s}));
        mpv->setDuration(10s);
        QCOMPARE(player->value(), before);
        QCOMPARE(spy.size(), 0);
        QVERIFY(rec.durations.isEmpty());
        // Without a player every operation completes and track queries answer none.
        QCoro::waitFor(player->play());
        QCoro::waitFor(player->seekTo(3s));
        // The seek time is stamped even though there is no player left to carry out the seek.
        QVERIFY(player->lastSeekTime().toMSecsSinceEpoch() > 0);
        // An empty optional here, unlike the empty list that a stopped but not disposed plugin
        // player returns in stopKeepsOnlyTheSpeed.
        QVERIFY(!player->getAudioTracks());
        QVERIFY(!player->getCurrentSubtitleTrack());
    }

    // Pins the exact text. 61500 ms is one minute and 1.5 seconds, printed as 0:01:01.500000:
    // hours without padding and six fractional digits. A whole speed prints without decimals.
    void valueText()
    {
        const KPlayerValue v = KPlayerValue().copyWith({.isPlaying = true, .position = 61500ms, .error = u"x"_s});
        QCOMPARE(v.toString(), u"KPlayerValue(isInitialized: false, isPlaying: true, isCompleted: false, isBuffering: "
                               "false, position: 0:01:01.500000, duration: 0:00:00.000000, speed: 1, error: x)"_s);
    }
};

// The system and MDK engines on a scripted controller.
class PluginEngineTest : public QObject
{
    Q_OBJECT
private:
    // Member order matters: `xdg` is built before `settings`, and `player` comes last so that it
    // is destroyed first, while the settings, plugin and recorder it was given still exist.
    struct Setup
    {
        TempXdg xdg;
        SettingService settings;
        FakePlugin fake;
        PlayerRecorder rec;
        std::unique_ptr<KPlayer> player;

        explicit Setup(const QString &kind)
        {
            player = makeTestPlayer(&settings, rec, KPlayerOptions{.kind = kind, .hardwareDecoding = std::nullopt},
                                    fake.plugin.get());
        }
        // Runs the open to its end and returns the controller now in use, or null if the open
        // failed, so callers must check the result before using it.
        FakeVideoController *open(const QString &url = u"/media/a.mkv"_s, bool autoPlay = true,
                                  std::optional<KDuration> start = std::nullopt, KHeaders headers = {})
        {
            if (!QCoro::waitFor(player->open(headers, autoPlay, url, start)))
                return nullptr;
            return controllerOf(*player);
        }
    };

private Q_SLOTS:
    void opensFileOrNetworkControllers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("network");
        QTest::newRow("system file") << u"EXO"_s << u"/media/a.mkv"_s << false;
        QTest::newRow("system https") << u"AV"_s << u"https://example.invalid/a.m3u8"_s << true;
        QTest::newRow("mdk http") << u"MDK"_s << u"http://127.0.0.1:1/a.mp4"_s << true;
        QTest::newRow("mdk file") << u"MDK"_s << u"/media/b.mp4"_s << false;
    }

    // Opens without autoplay and with a start position, then checks which source the controller
    // was given and which calls came first.
    void opensFileOrNetworkControllers()
    {
        QFETCH(QString, kind);
        QFETCH(QString, url);
        QFETCH(bool, network);
        Setup s(kind);
        const KHeaders headers{{u"Referer"_s, u"http://example.invalid/"_s}};
        FakeVideoController *c = s.open(url, false, 7s, headers);
        QVERIFY(c);
        QCOMPARE(c->source().kind == KControllerSource::Kind::Network, network);
        // The system engine's platform cannot send headers: it gets a loopback pass-through address
        // that adds them.
        const bool passedThrough = network && kind != u"MDK"_s;
        // Headers reach the controller unchanged in the remaining cases, including a local file on
        // the system engine.
        QCOMPARE(c->source().headers, passedThrough ? KHeaders{} : headers);
        QCOMPARE(c->source().view == KControllerSource::View::Platform, kind == u"MDK"_s);
        if (passedThrough) {
            QCOMPARE(c->source().url.host(), u"127.0.0.1"_s);
            // The original host must not show up anywhere in the pass-through address, not even in
            // its path or query.
            QVERIFY(!c->source().url.toString().contains(u"example.invalid"_s));
        } else {
            // A network source carries its address in `url`, a file source in `path`.
            QCOMPARE(network ? c->source().url.toString() : c->source().path, url);
        }
        // Start position and pause are applied in this order right after initializing; 7 s becomes
        // 7000 ms. Comparing just the first three entries leaves later calls free.
        QCOMPARE(c->calls.mid(0, 3), (QStringList{u"initialize"_s, u"seek 7000"_s, u"pause"_s}));
        QCOMPARE(s.player->value().position(), 7s);
    }

    void mapsControllerStateToValues_data()
    {
        // ranges as start,end pairs in ms; buffering flag; position; expected buffered and isBuffering
        QTest::addColumn<QList<qint64>>("ranges");
        QTest::addColumn<bool>("buffering");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("buffered");
        QTest::addColumn<bool>("isBuffering");
        QTest::newRow("two ranges") << QList<qint64>{0, 10000, 30000, 50000} << false << qint64(1000) << qint64(50000)
                                    << false;
        // The furthest end wins, not the last range in the list, which would give 10000.
        QTest::newRow("ranges out of order")
            << QList<qint64>{30000, 50000, 0, 10000} << false << qint64(1000) << qint64(50000) << false;
        // The expected 20000 comes from the 0..20 s range that the test reports first.
        QTest::newRow("no ranges keep the previous")
            << QList<qint64>{} << false << qint64(1000) << qint64(20000) << false;
        // The flag counts only when position and buffered end fall in the same whole second: 12400
        // and 12900 both give 12. In the next row 11900 gives 11, so playback still has data ahead
        // and isBuffering stays false.
        QTest::newRow("same whole second") << QList<qint64>{0, 12900} << true << qint64(12400) << qint64(12900) << true;
        QTest::newRow("a second behind") << QList<qint64>{0, 12900} << true << qint64(11900) << qint64(12900) << false;
        QTest::newRow("not buffering") << QList<qint64>{0, 12900} << false << qint64(12400) << qint64(12900) << false;
    }

    // Sends two reports: the first sets a known buffered value of 20 s, the second carries the
    // row's data, so a row without ranges can show that the old value survives.
    void mapsControllerStateToValues()
    {
        QFETCH(QList<qint64>, ranges);
        QFETCH(bool, buffering);
        QFETCH(qint64, position);
        QFETCH(qint64, buffered);
        QFETCH(bool, isBuffering);
        Setup s(u"EXO"_s);
        FakeVideoController *c = s.open();
        QVERIFY(c);
        KControllerState state = playingAt(1s, 60s);
        state.buffered = {{0s, 20s}};
        c->report(state);
        QCOMPARE(s.player->value().buffered(), 20s);

        state.buffered.clear();
        // Reads the flat list two entries at a time; an empty list runs no round and leaves the
        // state without ranges.
        for (qsizetype i = 0; i + 1 < ranges.size(); i += 2)
            state.buffered.append({KDuration(ranges[i]), KDuration(ranges[i + 1])});
        state.buffering = buffering;
        state.position = KDuration(position);
        state.volume = 0.25;
        // Fractional on purpose: width and height are cut to 1920 and 800, where rounding would
        // give 1921, while the aspect ratio is taken from the uncut size.
        state.size = QSizeF(1920.7, 800.2);
        c->report(state);
        const KPlayerValue v = s.player->value();
        QCOMPARE(v.buffered(), KDuration(buffered));
        QCOMPARE(v.isBuffering(), isBuffering);
        // The controller's 0.25 comes back as 25 on the player's percentage scale.
        QCOMPARE(v.volume(), 25.0);
        QCOMPARE(v.width(), 1920);
        QCOMPARE(v.height(), 800);
        QCOMPARE(v.aspectRatio(), 1920.7 / 800.2);
        QVERIFY(v.isInitialized());
    }

    void completion_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<bool>("completed");
        const qint64 h = 3600000;
        // 5400400 and 5400900 ms are both whole second 5400, so MDK counts as finished without the
        // controller's flag.
        QTest::newRow("mdk same whole second")
            << u"MDK"_s << (h + 1800000 + 400) << (h + 1800000 + 900) << false << true;
        // Both fall in second 0, so the same-second rule alone would call this finished at once; a
        // position under one second must not complete the media.
        QTest::newRow("mdk under a second") << u"MDK"_s << qint64(500) << qint64(700) << false << false;
        QTest::newRow("mdk reported") << u"MDK"_s << qint64(3000) << qint64(9000) << true << true;
        QTest::newRow("mdk not yet") << u"MDK"_s << qint64(7900) << qint64(9000) << false << false;
        // Same whole second again, but the system engine relies on the controller's flag and not
        // on the clock.
        QTest::newRow("system needs the flag") << u"EXO"_s << (h + 400) << (h + 900) << false << false;
        QTest::newRow("system reported") << u"EXO"_s << qint64(3000) << qint64(9000) << true << true;
    }

    // The state carries an error along with the end of playback, to show which of the two each
    // engine lets through. It is then reported twice, and the completed callback must still have
    // fired at most once.
    void completion()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(bool, reported);
        QFETCH(bool, completed);
        Setup s(kind);
        FakeVideoController *c = s.open();
        QVERIFY(c);
        KControllerState state = playingAt(KDuration(position), KDuration(duration));
        state.completed = reported;
        state.error = u"late error"_s;
        c->report(state);
        QCOMPARE(s.player->value().isCompleted(), completed);
        QCOMPARE(s.rec.completed, completed ? 1 : 0);
        // MDK drops the error of a finished media; the system engine keeps it.
        const bool errorKept = !(completed && kind == u"MDK"_s);
        QCOMPARE(s.player->value().error().isEmpty(), !errorKept);
        QCOMPARE(s.rec.errors.size(), errorKept ? 1 : 0);
        c->report(state);
        QCOMPARE(s.rec.completed, completed ? 1 : 0);
    }

    void callbacksFireOnChangesOnly()
    {
        Setup s(u"MDK"_s);
        FakeVideoController *c = s.open();
        QVERIFY(c);
        // Opening may already have triggered callbacks; clearing them leaves just those caused by
        // the reports below.
        s.rec.durations.clear();
        s.rec.positions.clear();
        s.rec.playing.clear();
        // With a zero duration the player's value stays uninitialized even though the controller
        // state says initialized.
        KControllerState state = playingAt(2s, 0s);
        state.error = u"network error"_s;
        c->report(state);
        QVERIFY(!s.player->value().isInitialized());
        state.duration = 90s;
        c->report(state); // the same error again
        QCOMPARE(s.rec.errors, QStringList{u"network error"_s});
        // The first report's zero duration is absent because it changed nothing. Likewise the
        // position, sent twice as 2 s, is recorded once.
        QCOMPARE(s.rec.durations, QList<KDuration>{90s});
        QVERIFY(s.player->value().isInitialized());
        QCOMPARE(s.rec.positions, QList<KDuration>{2s});
        // A different text counts as a new error and is delivered, where the repeated one was not.
        state.error = u"decoder error"_s;
        state.playing = false;
        c->report(state);
        QCOMPARE(s.rec.errors, (QStringList{u"network error"_s, u"decoder error"_s}));
        QCOMPARE(s.rec.playing, QList<bool>{false});
    }

    void stopKeepsOnlyTheSpeed()
    {
        Setup s(u"EXO"_s);
        // QPointer turns null when the object is deleted, so the check after stop() never touches
        // freed memory.
        QPointer<FakeVideoController> c = s.open();
        QVERIFY(c);
        KControllerState state = playingAt(5s, 60s);
        state.speed = 2.0;
        state.size = QSizeF(640, 360);
        c->report(state);
        QCoro::waitFor(s.player->stop());
        QVERIFY(!c); // disposed and deleted
        // Built from a default value, so position, duration, size and the rest must all be back at
        // their defaults and just the speed carries over.
        KPlayerValue expected = KPlayerValue().copyWith({.speed = 2.0});
        QCOMPARE(s.player->value(), expected);
        QVERIFY(!controllerOf(*s.player));
        // The driver is still in place after stop(), so track queries answer with an empty list
        // and a default track, not with an empty optional.
        QCOMPARE(s.player->getAudioTracks()->size(), 0);
        QCOMPARE(s.player->getCurrentAudioTrack(), std::optional<KAudioTrack>(KAudioTrack{}));
    }

    // An empty toast means that none may be raised, while an empty log means that the log is not
    // checked.
    void failedStartsReachTheOwner_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("log");
        QTest::newRow("system throws") << u"EXO"_s << true << QString() << QString();
        QTest::newRow("system not initialized") << u"EXO"_s << false << u"play_fail"_s << QString();
        // The log text is a fixed prefix followed by the controller's own error, "no decoder",
        // which the test sets on the platform.
        QTest::newRow("mdk throws") << u"MDK"_s << true << u"decoder_fail"_s << u"FVP初始化异常: no decoder"_s;
        QTest::newRow("mdk not initialized") << u"MDK"_s << false << u"play_fail"_s << QString();
    }

    void failedStartsReachTheOwner()
    {
        QFETCH(QString, kind);
        QFETCH(bool, throws);
        QFETCH(QString, toast);
        QFETCH(QString, log);
        LogCapture logs;
        Setup s(kind);
        QSignalSpy toasts(s.player.get(), &KPlayer::toastRequested);
        // `fake.mdk` is set here because Setup has already made the MDK player, which registers
        // its platform.
        FakeVideoPlatform *platform = kind == u"MDK"_s ? s.fake.mdk : s.fake.system;
        // Scripts the next controller, so this has to come before open(). Both outcomes leave it
        // uninitialized, and `threw` decides whether the failure is an exception or just a start
        // that did not take.
        platform->nextInit = KVideoController::InitResult{.threw = throws, .error = u"no decoder"_s};
        platform->nextInitialized = false;
        QVERIFY(!QCoro::waitFor(s.player->open({}, true, u"/media/a.mkv"_s)));
        QCOMPARE(s.rec.errors.size(), 1);
        QVERIFY(!s.player->value().error().isEmpty());
        QCOMPARE(toasts.size(), toast.isEmpty() ? 0 : 1);
        if (!toast.isEmpty())
            QCOMPARE(toasts.first().first().toString(), toast);
        if (!log.isEmpty())
            QCOMPARE(logs.count(log, LogLevel::Error), 1);
        // Autoplay was requested, but a controller that failed to start must not be told to play.
        QVERIFY(!platform->last()->calls.contains(u"play"_s));
    }

    // Follows one system player across two opens. The first goes through the system platform and
    // offers no tracks; the second, after an MDK player has registered its platform, goes through
    // that one and offers the streams set up here.
    void systemEngineTracksBeforeAndAfterMdkRegistration()
    {
        TempXdg xdg;
        SettingService settings;
        FakePlugin fake;
        // Stream indices run on across kinds: video 0, audio 1 and 2, subtitle 3. The track
        // indices checked further down are one lower, so audio becomes 0 and 1 and the subtitle 2.
        KMediaStream video{.index = 0,
                           .metadata = {{u"title"_s, u"Main"_s}},
                           .codec = u"h264"_s,
                           .width = 1920,
                           .height = 800,
                           .frameRate = 24};
        KMediaStream audio1{.index = 1,
                            .metadata = {{u"title"_s, u"Stereo"_s}, {u"language"_s, u"eng"_s}},
                            .codec = u"aac"_s,
                            .channels = 2,
                            .sampleRate = 48000,
                            .bitRate = 128000};
        KMediaStream audio2{.index = 2, .metadata = {{u"title"_s, u"Commentary"_s}}, .codec = u"opus"_s};
        KMediaStream sub{.index = 3, .metadata = {{u"language"_s, u"chi"_s}}};
        // Must be set before the MDK player is made, since the factory copies it into the
        // platform.
        fake.mdkInfo = KMediaInfo{.video = {video}, .audio = {audio1, audio2}, .subtitle = {sub}};

        PlayerRecorder rec;
        auto system = makeTestPlayer(&settings, rec, KPlayerOptions{.kind = u"AV"_s, .hardwareDecoding = {}},
                                     fake.plugin.get());
        QVERIFY(QCoro::waitFor(system->open({}, true, u"/media/a.mkv"_s)));
        FakeVideoController *before = controllerOf(*system);
        QCOMPARE(fake.system->created.size(), 1);
        QCOMPARE(system->getAudioTracks()->size(), 0);
        QCOMPARE(system->getSubtitleTracks()->size(), 0);
        QCOMPARE(system->getCurrentAudioTrack(), std::optional<KAudioTrack>(KAudioTrack{}));
        KAudioTrack pick;
        pick.index = 1;
        QCoro::waitFor(system->setAudioTrack(pick));
        // On the system platform a track choice is dropped without any call to the controller.
        QCOMPARE(before->calls.filter(u"audio"_s).size(), 0);

        // An MDK player registers its platform; the system player's next open plays through it.
        PlayerRecorder mdkRec;
        // Just making this player is enough to register; it never opens anything. Decoding is
        // switched off here so that the options below differ from the default of true.
        auto mdk = makeTestPlayer(&settings, mdkRec, KPlayerOptions{.kind = u"MDK"_s, .hardwareDecoding = false},
                                  fake.plugin.get());
        QVERIFY(fake.plugin->isMdkRegistered());
        QCOMPARE(fake.plugin->mdkOptions(), MdkPlayerDriver::optionMap(false));
        QCOMPARE(fake.plugin->mdkOptions().at(2).second.toInt(), 0);
        QVERIFY(QCoro::waitFor(system->open({}, true, u"/media/a.mkv"_s)));
        // Still one controller from the system platform, which shows that the second open went
        // elsewhere.
        QCOMPARE(fake.system->created.size(), 1);
        FakeVideoController *after = controllerOf(*system);
        QVERIFY(after);
        // The view follows the player's kind, not the platform: an MDK player asks for a Platform
        // view, this one for a Texture even on the MDK platform.
        QCOMPARE(after->source().view, KControllerSource::View::Texture);

        const QList<KAudioTrack> tracks = *system->getAudioTracks();
        QCOMPARE(tracks.size(), 2);
        // The track id is taken from the stream's title. The subtitle below has no title, so both
        // its id and its title stay unset.
        QCOMPARE(tracks[0].id, u"Stereo"_s);
        QCOMPARE(tracks[0].language, u"eng"_s);
        QCOMPARE(tracks[0].index, 0);
        QCOMPARE(tracks[0].sampleRate, 48000);
        QCOMPARE(tracks[1].index, 1);
        const QList<KSubtitleTrack> subs = *system->getSubtitleTracks();
        QCOMPARE(subs.size(), 1);
        QVERIFY(!subs[0].id && !subs[0].title);
        QCOMPARE(subs[0].index, 2);
        QCOMPARE(system->getVideoTracks()->first().fps, 24.0);

        // Active lists use the track numbering, not the stream's: 1 selects the track with index
        // 1, "Commentary", which is stream 2.
        after->activeAudio = {1};
        QCOMPARE(system->getCurrentAudioTrack()->title, u"Commentary"_s);
        after->activeSubtitles = {2};
        QCOMPARE(system->getCurrentSubtitleTrack()->language, u"chi"_s);
        QCoro::waitFor(system->setAudioTrack(tracks[0]));
        QCOMPARE(after->activeAudio, QList<int>{0});
        KAudioTrack external;
        // With an address as its id, the track is loaded as external audio instead of being
        // selected by index.
        external.id = u"http://127.0.0.1:1/dub.m4a"_s;
        QCoro::waitFor(system->setAudioTrack(external));
        QVERIFY(after->calls.contains(u"external audio http://127.0.0.1:1/dub.m4a"_s));
        QCOMPARE(after->calls.filter(u"external subtitle"_s).size(), 0);
        KSubtitleTrack none;
        QCoro::waitFor(system->setSubtitleTrack(none));
        QCOMPARE(after->activeSubtitles, QList<int>{0});
    }
};

TEST_CLASS(KPlayerTest);
TEST_CLASS(PluginEngineTest);
#include "tst_kplayer.moc"
