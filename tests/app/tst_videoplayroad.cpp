#include "core/db/databaseservice.h"
#include "core/db/librarydao.h"
#include "core/db/videohistorydao.h"
#include "core/db/videohistoryrepository.h"
#include "core/settings/settingservice.h"
#include "library/store/librarystore.h"
#include "pages/home/vod/vodhomectr.h"
#include "pages/video/categorylistctr.h"
#include "pages/video/detail/videodetailctr.h"
#include "player/cache/mediacacheservice.h"
#include "player/videoplay/videoplayctr.h"
#include "support/logcapture.h"
#include "support/testregistry.h"
#include "support/videoplayrig.h"

#include <QDir>
#include <QJsonArray>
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

// What one road read and made, from a point on: library records (by id), history rows (of an
// item) and facades.
struct RoadCounts
{
    int libraryReads = 0;
    int historyReads = 0;
    quint64 facades = 0;

    static RoadCounts now(ServiceRegistry &registry)
    {
        const DbExecutor &db = *registry.lookup<DatabaseService>()->database().executor();
        return {db.callCount(LibraryDao::kByIdCall), db.callCount(VideoHistoryDao::kFindHistoryCall),
                LibraryFacade::madeCount()};
    }
    RoadCounts since(const RoadCounts &start) const
    {
        return {libraryReads - start.libraryReads, historyReads - start.historyReads, facades - start.facades};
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

    // A card of the video tab's grid played, up to the address handed to the engine (only the
    // progress reports read the history after it): the library record and the history row are
    // read once and one facade serves the road, whether the card opens the player ("auto_play")
    // or the detail page, whose play button opens it.
    void aCardPlayReadsItsRecordAndHistoryOnce_data()
    {
        QTest::addColumn<bool>("autoPlay");
        QTest::newRow("card, player") << true;
        QTest::newRow("card, detail, player") << false;
    }
    void aCardPlayReadsItsRecordAndHistoryOnce()
    {
        QFETCH(bool, autoPlay);
        VideoPlayRig rig;
        rig.emby.setPageItems(QJsonArray{
            QJsonObject{{u"Id"_s, u"m1"_s}, {u"Name"_s, u"Arrival"_s}, {u"Type"_s, u"Movie"_s}}});
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));
        auto *settings = rig.registry.lookup<SettingService>();
        settings->saveAutoPlay(autoPlay);
        rig.showVideoTabOnly();
        rig.registry.lookup<LibraryStore>()->refreshLibraries();
        VodHomeCtr *vod = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((vod = rig.registry.lookup<VodHomeCtr>()) && vod->categoryList().size() > 1, 20000);
        QCOMPARE(vod->categoryList().at(1).id, u"v-movies"_s);
        auto *grid = qobject_cast<CategoryListCtr *>(vod->attachCategoryList(1));
        QVERIFY(grid);
        grid->loadItems(true);
        QTRY_COMPARE_WITH_TIMEOUT(grid->items()->count(), 1, 20000);

        // The pages the road opens, with their controllers as the router hands them over.
        QPointer<VideoDetailCtr> detail;
        QPointer<VideoPlayCtr> player;
        std::optional<RoadCounts> atOpen;
        RoadCounts start;
        QObject::connect(rig.router(), &Router::pushRequested, rig.router(), [&](const QUrl &, const QVariantMap &p) {
            QObject *ctr = p.value(u"controller"_s).value<QObject *>();
            if (auto *d = qobject_cast<VideoDetailCtr *>(ctr))
                detail = d;
            if (auto *v = qobject_cast<VideoPlayCtr *>(ctr)) {
                player = v;
                QObject::connect(v, &VideoPlayCtr::playbackOpened, v, [&] {
                    if (!atOpen)
                        atOpen = RoadCounts::now(rig.registry).since(start);
                });
            }
        });
        start = RoadCounts::now(rig.registry);
        grid->openItem(0);
        if (!autoPlay) {
            QTRY_VERIFY_WITH_TIMEOUT(detail && detail->state().status == KStatusType::MAIN, 20000);
            QVERIFY(!player);
            detail->play();
        }
        QTRY_VERIFY_WITH_TIMEOUT(atOpen.has_value(), 30000);
        QCOMPARE(atOpen->libraryReads, 1);
        QCOMPARE(atOpen->historyReads, 1);
        QCOMPARE(atOpen->facades, quint64(1));
        QVERIFY(player && player->facade());
        QCOMPARE(player->facade()->library().idValue(), rig.library.idValue());
        if (!autoPlay)
            QCOMPARE(player->facade(), detail->facade());
        QTRY_COMPARE_WITH_TIMEOUT(player->pageState().status, KStatusType::MAIN, 20000);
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
