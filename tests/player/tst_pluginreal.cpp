/*
 * Runs the "MDK" engine on a real media file and against a local HTTP server. One test takes a
 * file with two audio tracks through open, track choice, volume, seek and completion; the other
 * opens an address that answers 404. The engine reports its state through the event loop, so the
 * tests poll with a timeout after a request. Settings, plugin and recorder are declared before the
 * player that uses them and so outlive it.
 */
#include "playerrecorder.h"
#include "support/fixtureserver.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"
#include "testmedia.h"

#include "player/engines/mpvplugincontroller.h"
#include "player/engines/qtmultimediacontroller.h"
#include "player/engines/videoplayerplugin.h"

#include <QCoroTask>
#include <QTest>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The plugin engines on their real platforms: the libmpv layer behind "MDK" and Qt Multimedia.
class PluginRealTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { TestMedia::mkvTwoAudio(); }

    void mdkNumbersTracksByStreamIndex()
    {
        TempXdg xdg;
        SettingService settings;
        VideoPlayerPlugin plugin(testMpvOptions());
        PlayerRecorder rec;
        auto player = makeTestPlayer(&settings, rec, KPlayerOptions{.kind = u"MDK"_s, .hardwareDecoding = false},
                                     &plugin);
        QVERIFY(QCoro::waitFor(player->open({}, true, TestMedia::mkvTwoAudio(), 1s)));
        QTRY_VERIFY_WITH_TIMEOUT(player->value().isInitialized(), 10000);
        // The file lasts about 6000 ms; containers and decoders differ slightly on the exact end,
        // so 300 ms either way is accepted.
        QVERIFY(qAbs(player->value().duration().count() - 6000) < 300);
        // Nothing calls play: playback has to follow from the open itself.
        QTRY_VERIFY_WITH_TIMEOUT(player->value().isPlaying(), 5000);
        const QList<KAudioTrack> audio = *player->getAudioTracks();
        QCOMPARE(audio.size(), 2);
        // Indexes count the audio tracks alone, from 0, so container stream 1 becomes track 0.
        QCOMPARE(audio[0].index, 0); // container stream 1
        QVERIFY(!audio[0].id);       // no title
        QCOMPARE(audio[0].language, u"eng"_s);
        QCOMPARE(audio[1].index, 1);
        // The id is filled from the track's title, so it is empty for the untitled first track.
        QCOMPARE(audio[1].id, u"Commentary"_s);
        QCOMPARE(player->getCurrentAudioTrack()->index, 0);
        QCoro::waitFor(player->setAudioTrack(audio[1]));
        // The switch shows up later than the call returns, so it is polled.
        QTRY_COMPARE_WITH_TIMEOUT(player->getCurrentAudioTrack()->title, u"Commentary"_s, 5000);
        player->setVolume(30);
        // Read from the driver beneath the player, to show that the volume was passed down
        // unscaled.
        QTRY_COMPARE_WITH_TIMEOUT(player->driver()->value().volume(), 30.0, 5000);
        // Skip to the last half second so completion does not wait on a loaded machine's clock.
        QCoro::waitFor(player->seekTo(player->value().duration() - KDuration(500)));
        QTRY_VERIFY_WITH_TIMEOUT(player->value().isCompleted(), 30000);
        // Completion must be reported once, not again for each later state change.
        QCOMPARE(rec.completed, 1);
    }

    void mdkReportsAnAddressThatFails()
    {
        TempXdg xdg;
        SettingService settings;
        FixtureServer server;
        QVERIFY(server.listen());
        server.route("GET", u"/gone.mp4"_s, FixtureResponse::empty(404));
        VideoPlayerPlugin plugin(testMpvOptions());
        PlayerRecorder rec;
        auto player = makeTestPlayer(&settings, rec, KPlayerOptions{.kind = u"MDK"_s, .hardwareDecoding = false},
                                     &plugin);
        QVERIFY(!QCoro::waitFor(player->open({{u"User-Agent"_s, u"Tavolen, test"_s}}, true,
                                             server.url(u"/gone.mp4"_s).toString())));
        QCOMPARE(rec.errors.size(), 1);
        // The header value contains a comma and must arrive whole, not split as if it were a list.
        QCOMPARE(server.requestsTo(u"/gone.mp4"_s).first().header("User-Agent"), QByteArray("Tavolen, test"));
    }
};

TEST_CLASS(PluginRealTest);
#include "tst_pluginreal.moc"
