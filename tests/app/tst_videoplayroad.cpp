#include "core/db/databaseservice.h"
#include "core/db/videohistoryrepository.h"
#include "player/cache/mediacacheservice.h"
#include "player/videoplay/videoplayctr.h"
#include "support/logcapture.h"
#include "support/testregistry.h"
#include "support/videoplayrig.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

const QString kRoadToken = VideoPlayRig::kToken;

QJsonObject roadBody(const FixtureRequest &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

} // namespace

// Opening a movie from the browsing side plays it through the cache proxy with real libmpv,
// reports to the server and the history, and leaving stops it and empties the video cache.
class VideoPlayRoadTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void playsReportsAndCloses()
    {
        LogCapture log;
        VideoPlayRig rig;
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));
        QQuickWindow *window = rig.window();
        QPointer<VideoPlayCtr> ctr = rig.open();
        QVERIFY(ctr);
        QSignalSpy opened(ctr.data(), &VideoPlayCtr::playbackOpened);
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 20000);
        const QUrl address(opened.at(0).at(0).toString());
        QCOMPARE(address.host(), u"127.0.0.1"_s);
        QVERIFY2(address.port() != rig.nginx.plainPort(), "not the proxy's address");
        QVERIFY(opened.at(0).at(1).toMap().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(ctr->pageState().status, KStatusType::MAIN, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.emby.requestsTo(u"/Sessions/Playing"_s).isEmpty(), 10000);
        const QString cacheDir = rig.registry.lookup<VideoCacheService>()->cacheDir();
        QVERIFY(QDir(cacheDir).exists());

        // A picture has been drawn once the position moves on.
        QTRY_VERIFY_WITH_TIMEOUT(ctr->player()->value().position() > std::chrono::milliseconds(1500), 20000);
        QVERIFY(window->grabWindow().save(shotPath(u"videoplay_playing.png"_s)));

        QCoro::waitFor(ctr->player()->pause());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const FixtureRequest &r : rig.emby.requestsTo(u"/Sessions/Playing/Progress"_s))
                    if (roadBody(r).value(u"EventName"_s).toString() == u"pause"_s)
                        return true;
                return false;
            }(),
            10000);
        const qint64 pausedAt = ctr->player()->value().position().count();

        // Back leaves the page; its controller goes with it.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!ctr, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.emby.requestsTo(u"/Sessions/Playing/Stopped"_s).size(), 1, 10000);
        const QJsonObject stopped = roadBody(rig.emby.requestsTo(u"/Sessions/Playing/Stopped"_s).first());
        QCOMPARE(stopped.value(u"IsPaused"_s).toBool(), true);
        const qint64 ticks = stopped.value(u"PositionTicks"_s).toInteger();
        QCOMPARE(ticks / 10000, pausedAt);
        VideoHistoryRepository history(*rig.registry.lookup<DatabaseService>());
        QTRY_COMPARE_WITH_TIMEOUT(QCoro::waitFor(history.findHistory(rig.library.idValue(), u"m1"_s)).value().position,
                                  pausedAt / 1000, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(cacheDir).exists(), 10000);
        QVERIFY(!log.allText().contains(kRoadToken));
    }

    void deadLinkShowsTheRetryDialog()
    {
        LogCapture log;
        VideoPlayRig rig;
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));
        // The source's path does not answer and the server's own stream is not there either.
        rig.useSource(rig.nginx.plainUrl() + u"/missing.mp4"_s);
        QQuickWindow *window = rig.window();
        QPointer<VideoPlayCtr> ctr = rig.open();
        QVERIFY(ctr);
        QSignalSpy failed(ctr.data(), &VideoPlayCtr::playFailDialogRequested);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(sceneItem(window, u"playFailRetry"_s), 5000);
        QTRY_VERIFY(popupsSettled(window));
        QVERIFY(window->grabWindow().save(shotPath(u"videoplay_failed.png"_s)));
        const QString message = sceneItem(window, u"playFailMessage"_s)->property("text").toString();
        QVERIFY(!message.contains(kRoadToken));
        const auto asked = rig.emby.requestsTo(u"/Items/m1/PlaybackInfo"_s).size();

        // Enter on the focused retry button runs the whole resolution again.
        QTRY_VERIFY(sceneItem(window, u"playFailRetry"_s)->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(rig.emby.requestsTo(u"/Items/m1/PlaybackInfo"_s).size(), asked + 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 2, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(sceneItem(window, u"playFailSure"_s), 5000);
        QTest::keyClick(window, Qt::Key_Right);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!sceneItem(window, u"playFailSure"_s));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!ctr, 10000);
        QVERIFY(!log.allText().contains(kRoadToken));
    }
};

TEST_CLASS_XVFB(VideoPlayRoadTest);

#include "tst_videoplayroad.moc"
