#include "shellrig.h"

#include "core/db/databaseservice.h"
#include "core/db/videohistoryrepository.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "player/mediacacheservice.h"
#include "player/videoplayctr.h"
#include "player/videoplayopener.h"
#include "support/fakemediabrowserserver.h"
#include "support/logcapture.h"
#include "support/nginxfixture.h"
#include "support/testregistry.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

const QString kRoadToken = u"tok-road-91c2e7ab"_s;

// Items of the scene named `name`, visible ones first.
QQuickItem *roadItem(QQuickWindow *window, const QString &name)
{
    QList<QQuickItem *> todo{window->contentItem()};
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeFirst();
        if (item->objectName() == name && item->isVisible())
            return item;
        todo << item->childItems();
    }
    return nullptr;
}

QJsonObject roadBody(const FixtureRequest &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// The program with its video page against a fake Emby whose media lies on a loopback nginx.
struct RoadRig : ShellRig
{
    QTemporaryDir media;
    NginxFixture nginx;
    FakeMediaBrowserServer emby{FakeMediaBrowserServer::Flavor::Emby};
    LibraryBean library;

    RoadRig()
        : ShellRig([] {
            AppShell::Options o;
            o.playerMpvOptions = {{"ao", "null"}};
            return o;
        }())
    {
    }

    bool prepare(QString *error)
    {
        // 20 s of the test pattern with sound, its index at the front.
        QProcess ffmpeg;
        ffmpeg.start(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                   u"testsrc2=size=640x360:rate=25"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                   u"sine=frequency=440"_s, u"-t"_s, u"20"_s, u"-c:v"_s, u"libx264"_s,
                                   u"-pix_fmt"_s, u"yuv420p"_s, u"-c:a"_s, u"aac"_s, u"-movflags"_s,
                                   u"+faststart"_s, media.filePath(u"clip.mp4"_s)});
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
            *error = QString::fromUtf8(ffmpeg.readAllStandardError());
            return false;
        }
        nginx.setStaticRoot(media.path());
        if (!nginx.start(error) || !emby.start())
            return false;
        emby.addUser(u"alice"_s, u"pw"_s, u"u-alice"_s, kRoadToken);
        useSource(nginx.plainUrl() + u"/clip.mp4"_s);
        if (!start()) {
            *error = u"no root view"_s;
            return false;
        }
        auto *database = registry.lookup<DatabaseService>();
        auto *settings = registry.lookup<SettingService>();
        LibraryBean l;
        l.type = LibraryType::Emby;
        l.name = u"Road Emby"_s;
        l.url = emby.baseUrl();
        l.account = u"alice"_s;
        l.password = u"pw"_s;
        LibraryRepository repository(*database, settings);
        library = QCoro::waitFor(repository.insertLibrary(l)).value();
        VideoFacade facade(*registry.lookup<DriverManager>(), library);
        const auto signedIn = QCoro::waitFor(facade.login());
        if (!signedIn.success) {
            *error = u"sign-in failed"_s;
            return false;
        }
        library = signedIn.data.value();
        QCoro::waitFor(repository.updateLibrary(library));
        return true;
    }

    // The one media source of the playback-info answer.
    void useSource(const QString &path)
    {
        emby.setMediaSources(QJsonArray{QJsonObject{{u"Id"_s, u"ms1"_s},
                                                    {u"Name"_s, u"Road 360p"_s},
                                                    {u"Container"_s, u"mp4"_s},
                                                    {u"Path"_s, path}}});
    }

    VideoBean movie() const
    {
        VideoBean v;
        v.libraryId = library.idValue();
        v.id = u"m1"_s;
        v.name = u"Road Movie"_s;
        v.type = u"Movie"_s;
        VideoPlayBean entry;
        entry.id = u"m1"_s;
        entry.name = u"Road Movie"_s;
        VideoGroupBean group;
        group.episodes = {entry};
        v.groups = QList<VideoGroupBean>{group};
        return v;
    }

    VideoPlayCtr *open()
    {
        auto *opener = registry.lookup<VideoPlayOpener>();
        if (!opener || !QCoro::waitFor(opener->openVideoPlayPage(0, 0, movie())))
            return nullptr;
        QQuickItem *page = waitForPage(u"videoPlayPage"_s);
        return page ? qobject_cast<VideoPlayCtr *>(page->property("controller").value<QObject *>()) : nullptr;
    }
};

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
        RoadRig rig;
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
        QTest::qWait(300);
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
        RoadRig rig;
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));
        // The source's path does not answer and the server's own stream is not there either.
        rig.useSource(rig.nginx.plainUrl() + u"/missing.mp4"_s);
        QQuickWindow *window = rig.window();
        QPointer<VideoPlayCtr> ctr = rig.open();
        QVERIFY(ctr);
        QSignalSpy failed(ctr.data(), &VideoPlayCtr::playFailDialogRequested);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(roadItem(window, u"playFailRetry"_s), 5000);
        QTest::qWait(400);
        QVERIFY(window->grabWindow().save(shotPath(u"videoplay_failed.png"_s)));
        const QString message = roadItem(window, u"playFailMessage"_s)->property("text").toString();
        QVERIFY(!message.contains(kRoadToken));
        const auto asked = rig.emby.requestsTo(u"/Items/m1/PlaybackInfo"_s).size();

        // Enter on the focused retry button runs the whole resolution again.
        QTRY_VERIFY(roadItem(window, u"playFailRetry"_s)->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(rig.emby.requestsTo(u"/Items/m1/PlaybackInfo"_s).size(), asked + 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 2, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(roadItem(window, u"playFailSure"_s), 5000);
        QTest::keyClick(window, Qt::Key_Right);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!roadItem(window, u"playFailSure"_s));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!ctr, 10000);
        QVERIFY(!log.allText().contains(kRoadToken));
    }
};

TEST_CLASS_XVFB(VideoPlayRoadTest);

#include "tst_videoplayroad.moc"
