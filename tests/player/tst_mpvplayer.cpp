/*
 * Plays generated media through the player on real libmpv and checks what a caller observes: start
 * position, size, end of play, stop, tracks, request headers and errors. Most tests build a player
 * from a settings object and a recorder, open a file or an address of a local HTTP server, then
 * poll, because the engine reports its state some time after a call returns. The recorder keeps
 * past values, so the order in which states appeared can be checked as well as the last one. The
 * error line test uses the mpv controller alone and plays nothing.
 */
#include "playerrecorder.h"
#include "support/fixtureserver.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"
#include "testmedia.h"

#include "player/engines/mpvplayerdriver.h"
#include "player/mpv/mpvcontroller.h"

#include <QCoroTask>
#include <QFile>
#include <QTest>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// Gives null when another engine drives the player. Callers dereference the result unchecked, so
// they depend on the test player running on mpv.
MpvPlayerDriver *mpvOf(KPlayer &player)
{
    return qobject_cast<MpvPlayerDriver *>(player.driver());
}

// Turns a duration into a plain number for comparison with millisecond literals such as 12000 and
// for use in failure messages.
qint64 ms(KDuration d)
{
    return d.count();
}
} // namespace

// The mpv engine on real libmpv and media made by ffmpeg.
class MpvPlayerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The returned paths are dropped: the calls are there to have the files ready before a test
    // starts counting its timeouts.
    void initTestCase()
    {
        TestMedia::mp4();
        TestMedia::mkvTwoAudio();
    }

    // The recorder and settings are declared before the player here and in the tests below, so the
    // player is destroyed first and never outlives what it was given.
    void opensPausedAtTheStartWithDurationAndAspect()
    {
        TempXdg xdg;
        SettingService settings;
        PlayerRecorder rec;
        auto player = makeTestPlayer(&settings, rec);
        QCOMPARE(player->driverName(), u"MPV"_s);
        QVERIFY(QCoro::waitFor(player->open({}, false, TestMedia::mp4(), 3s)));
        QTRY_VERIFY_WITH_TIMEOUT(player->value().isInitialized(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(player->value().aspectRatio(), 2.4, 10000);
        QVERIFY(qAbs(ms(player->value().duration()) - 12000) < 300);
        QCOMPARE(rec.durations.last(), player->value().duration());

        // The aspect ratio changes only once both sides are known.
        bool sawWidthAlone = false;
        // Walks all recorded values, since the final one cannot show what was reported on the way.
        // 1920 / 800 is 2.4, so a value with that ratio must already carry both sides.
        for (const KPlayerValue &v : std::as_const(rec.values)) {
            if (v.aspectRatio() == 2.4)
                QVERIFY(v.width() == 1920 && v.height() == 800);
            // Width and height arrive one after the other. In between, with 1920 by 0, the ratio
            // must still be the default rather than a division by zero.
            if (v.width() == 1920 && v.height() == 0) {
                sawWidthAlone = true;
                QCOMPARE(v.aspectRatio(), KPlayerValue::kDefaultAspectRatio);
            }
        }
        QVERIFY(sawWidthAlone);

        // autoPlay false: paused at the start position, and it stays there.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(ms(player->value().position()) - 3000) < 150, 10000);
        QTest::qWait(400); // no playing starts by itself
        QVERIFY(!player->value().isPlaying());
        QVERIFY(qAbs(ms(player->value().position()) - 3000) < 150);
        // Asks mpv itself, so the pause is known to hold in the engine and not only in the
        // player's own value.
        QCOMPARE(mpvOf(*player)->player()->getPropertyNow("pause").toBool(), true);
    }

    void playsToTheEndAndStopKeepsVolumeSpeedAndSize()
    {
        TempXdg xdg;
        SettingService settings;
        PlayerRecorder rec;
        auto player = makeTestPlayer(&settings, rec);
        // Starting at 11 s of a 12 s file leaves about one second to play before the end is
        // reported.
        QVERIFY(QCoro::waitFor(player->open({}, true, TestMedia::mp4(), 11s)));
        QTRY_VERIFY_WITH_TIMEOUT(player->value().isPlaying(), 10000);
        QCOMPARE(rec.playing.last(), true);
        QTRY_COMPARE_WITH_TIMEOUT(rec.completed, 1, 15000);
        QVERIFY(player->value().isCompleted());
        QVERIFY(!player->value().isPlaying());

        // Reopening on the same player must clear the completed flag. The wait includes the height
        // because the size is compared again after the stop.
        QVERIFY(QCoro::waitFor(player->open({}, false, TestMedia::mp4())));
        QTRY_VERIFY_WITH_TIMEOUT(player->value().isInitialized() && player->value().height() == 800, 10000);
        QVERIFY(!player->value().isCompleted());
        QCoro::waitFor(player->setSpeed(1.5));
        player->setVolume(40);
        // Both settings must have come back from the driver before the stop, or the checks after
        // it could read values that had not yet arrived.
        QTRY_COMPARE_WITH_TIMEOUT(player->driver()->value().speed(), 1.5, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(player->driver()->value().volume(), 40.0, 5000);

        QCoro::waitFor(player->stop());
        const KPlayerValue v = player->value();
        QVERIFY(!v.isInitialized());
        QVERIFY(!v.isPlaying());
        QCOMPARE(ms(v.position()), 0);
        QCOMPARE(ms(v.duration()), 0);
        QCOMPARE(ms(v.buffered()), 0);
        QCOMPARE(v.volume(), 40.0);
        QCOMPARE(v.speed(), 1.5);
        QCOMPARE(v.width(), 1920);
        QCOMPARE(v.height(), 800);
        QCOMPARE(v.aspectRatio(), 2.4);
    }

    // mpv gives its seek target as the position until the file's length is known; a start point
    // past the end must not outlive that.
    void aStartPastTheEndEndsAtTheEnd()
    {
        TempXdg xdg;
        SettingService settings;
        PlayerRecorder rec;
        auto player = makeTestPlayer(&settings, rec);
        QCoro::waitFor(player->open({}, true, TestMedia::mp4(), 600s));
        QTRY_VERIFY_WITH_TIMEOUT(player->value().duration() > 0ms, 10000);
        // Either outcome is accepted for a start past the end, a completion or an error; what
        // matters is that the player does not hang.
        QTRY_VERIFY_WITH_TIMEOUT(rec.completed == 1 || !player->value().error().isEmpty(), 15000);
        QVERIFY(player->value().position() <= player->value().duration());
        // A value of 600000 ms next to a duration of 12000 ms would fail here, even if a later
        // value corrected it.
        for (const KPlayerValue &v : std::as_const(rec.values)) {
            if (v.duration() > 0ms)
                QVERIFY2(v.position() <= v.duration(), qPrintable(QString::number(ms(v.position()))));
        }
    }

    void tracksIncludeAutoAndNoAndFollowSelection()
    {
        TempXdg xdg;
        SettingService settings;
        PlayerRecorder rec;
        FixtureServer server;
        QVERIFY(server.listen());
        QFile srt(TestMedia::srt());
        QVERIFY(srt.open(QIODevice::ReadOnly));
        server.route("GET", u"/sub.srt"_s, FixtureResponse::text(srt.readAll()));

        auto player = makeTestPlayer(&settings, rec);
        // The track list exists even before a file is open. The polls below dereference it without
        // a check.
        QCOMPARE(player->getAudioTracks().has_value(), true);
        QVERIFY(QCoro::waitFor(player->open({}, false, TestMedia::mkvTwoAudio())));
        // Four entries: "auto", "no" and the file's two audio tracks, so real tracks start at
        // index 2.
        QTRY_COMPARE_WITH_TIMEOUT(player->getAudioTracks()->size(), 4, 10000);
        const QList<KAudioTrack> audio = *player->getAudioTracks();
        QCOMPARE(audio[0].id, u"auto"_s);
        QCOMPARE(audio[1].id, u"no"_s);
        QCOMPARE(audio[2].id, u"1"_s);
        QCOMPARE(audio[2].language, u"eng"_s);
        QCOMPARE(audio[3].title, u"Commentary"_s);
        QCOMPARE(audio[3].sampleRate, 44100);
        const QList<KVideoTrack> video = *player->getVideoTracks();
        QCOMPARE(video.size(), 3);
        QCOMPARE(video[2].width, 320);
        const QList<KSubtitleTrack> subs = *player->getSubtitleTracks();
        QCOMPARE(subs.size(), 2); // only "auto" and "no"

        QCoro::waitFor(player->setAudioTrack(audio[3]));
        QTRY_COMPARE_WITH_TIMEOUT(player->getCurrentAudioTrack().value_or(KAudioTrack{}).id, u"2"_s, 5000);
        // No track has id 7. Selecting it must fall back to track 1 rather than leave track 2
        // playing or the sound off.
        KAudioTrack gone;
        gone.id = u"7"_s;
        QCoro::waitFor(player->setAudioTrack(gone));
        QTRY_COMPARE_WITH_TIMEOUT(mpvOf(*player)->player()->getPropertyNow("aid").toString(), u"1"_s, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(player->getCurrentAudioTrack().value_or(KAudioTrack{}).id, u"1"_s, 5000);

        // An external subtitle is passed by its address as the id. It then joins the list as a
        // third entry after "auto" and "no".
        KSubtitleTrack external;
        external.id = server.url(u"/sub.srt"_s).toString();
        external.title = u"External"_s;
        external.language = u"zh"_s;
        QCoro::waitFor(player->setSubtitleTrack(external));
        QTRY_COMPARE_WITH_TIMEOUT(player->getSubtitleTracks()->size(), 3, 5000);
        QCOMPARE(player->getSubtitleTracks()->at(2).title, u"External"_s);
        QCOMPARE(player->getCurrentSubtitleTrack().value_or(KSubtitleTrack{}).title, u"External"_s);
        QCOMPARE(server.requestsTo(u"/sub.srt"_s).size(), 1);
    }

    void sendsHeadersAsAListAndFollowsTheCertificateSetting_data()
    {
        QTest::addColumn<bool>("verify");
        QTest::newRow("check on") << true;
        QTest::newRow("check off") << false;
    }

    void sendsHeadersAsAListAndFollowsTheCertificateSetting()
    {
        QFETCH(bool, verify);
        TempXdg xdg;
        SettingService settings;
        QCoro::waitFor(settings.init());
        // Must come before the player is made: the option is read back from mpv below before
        // anything is opened.
        settings.saveHttpsVerify(verify);
        FixtureServer server;
        QVERIFY(server.listen());
        QFile media(TestMedia::mp4());
        QVERIFY(media.open(QIODevice::ReadOnly));
        server.route("GET", u"/movie.mp4"_s,
                     FixtureResponse::text(media.readAll()).withHeader("Content-Type", "video/mp4"));

        PlayerRecorder rec;
        auto player = makeTestPlayer(&settings, rec);
        QCOMPARE(mpvOf(*player)->player()->getPropertyNow("tls-verify").toBool(), verify);
        // Both values contain commas, which also separate the entries of mpv's header list. Joined
        // into one plain string, the agent would be cut after "(Linux".
        const KHeaders headers{{u"User-Agent"_s, u"Tavolen/1.0 (Linux, x64)"_s}, {u"X-Emby-Client"_s, u"a, b; c=d"_s}};
        QVERIFY(QCoro::waitFor(player->open(headers, false, server.url(u"/movie.mp4"_s).toString())));
        QTRY_VERIFY_WITH_TIMEOUT(!server.requestsTo(u"/movie.mp4"_s).isEmpty(), 10000);
        const FixtureRequest request = server.requestsTo(u"/movie.mp4"_s).first();
        // Counted by hand because a lookup by name would not reveal a second agent header, such as
        // the engine's own default. Header names ignore case in HTTP.
        int agents = 0;
        for (const auto &h : request.headers)
            agents += h.first.compare("User-Agent", Qt::CaseInsensitive) == 0 ? 1 : 0;
        QCOMPARE(agents, 1);
        QCOMPARE(request.header("User-Agent"), QByteArray("Tavolen/1.0 (Linux, x64)"));
        QCOMPARE(request.header("X-Emby-Client"), QByteArray("a, b; c=d"));
        QTRY_VERIFY_WITH_TIMEOUT(player->value().isInitialized(), 10000);
    }

    void aFailedOpenReachesTheOwner()
    {
        TempXdg xdg;
        SettingService settings;
        PlayerRecorder rec;
        auto player = makeTestPlayer(&settings, rec);
        QCoro::waitFor(player->open({}, true, u"/nonexistent/movie.mp4"_s));
        QTRY_COMPARE_WITH_TIMEOUT(rec.errors.size(), 1, 10000);
        QVERIFY(!player->value().error().isEmpty());
        QVERIFY(!player->value().isInitialized());
        // Stopping also clears the error, so an old failure does not show on the next open.
        QCoro::waitFor(player->stop());
        QVERIFY(player->value().error().isEmpty());
    }

    // The reasons a failure names are the latest few different lines: repeats that differ only
    // in their numbers replace each other, so the first cause stays among them.
    void loggedReasonsKeepTheFirstCause_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("kept");
        const QString cause = u"Stream ends prematurely at 196608, should be 1968210"_s;
        QStringList partial;
        // The offsets are hexadecimal and run from 0x2faf8 to 0x2fff9, so digits a to f must count
        // as part of the number for these lines to be taken as repeats.
        for (int i = 0; i < 8; ++i)
            partial << u"stream 1, offset 0x%1: partial file"_s.arg(0x2faf8 + i * 0xb7, 0, 16);
        QTest::newRow("repeats with other offsets")
            << (QStringList{cause} + partial + QStringList{u"Audio device underrun detected."_s})
            << QStringList{cause, partial.constLast(), u"Audio device underrun detected."_s};
        // Letters instead of numbers make these eight lines truly different. Six are kept, "reason
        // c" to "reason h", the oldest two being dropped.
        QStringList distinct;
        for (int i = 0; i < 8; ++i)
            distinct << u"reason %1"_s.arg(QChar(u'a' + i));
        QTest::newRow("more different lines than are kept") << distinct << distinct.mid(2);
        // A repeat moves to the end instead of keeping its first place, so the cause comes after
        // the 404 line.
        QTest::newRow("the same line twice") << QStringList{cause, u"HTTP error 404 Not Found"_s, cause}
                                             << QStringList{u"HTTP error 404 Not Found"_s, cause};
    }
    void loggedReasonsKeepTheFirstCause()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, kept);
        QString error;
        const auto controller = MpvController::create({{"ao", "null"}, {"vo", "null"}}, &error);
        QVERIFY2(controller, qPrintable(error));
        for (const QString &line : std::as_const(lines))
            controller->appendErrorLine(line);
        QCOMPARE(controller->errorLines(), kept);
    }
};

TEST_CLASS(MpvPlayerTest);
#include "tst_mpvplayer.moc"
