#include "core/settings/settingservice.h"
#include "library/store/librarystore.h"
#include "pages/home/homectr.h"
#include "pages/home/vod/vodhomectr.h"
#include "pages/video/categorylistctr.h"
#include "pages/video/history/historyctr.h"
#include "player/videoplay/videoplayctr.h"
#include "support/testregistry.h"
#include "support/videoplayrig.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

// The program signed in to a fake Emby whose movie grid holds "Arrival" (the fake's full movie)
// and two more, its media on a loopback nginx; the video and history tabs on the home page.
struct NewUserRoadRig : VideoPlayRig
{
    HomeCtr *home = nullptr;

    bool prepareRoad(QString *error)
    {
        emby.setPageItems(QJsonArray{
            QJsonObject{
                {u"Id"_s, u"m1"_s}, {u"Name"_s, u"Arrival"_s}, {u"Type"_s, u"Movie"_s}, {u"ProductionYear"_s, 2016}},
            QJsonObject{{u"Id"_s, u"i1"_s}, {u"Name"_s, u"Item 1"_s}, {u"Type"_s, u"Movie"_s}},
            QJsonObject{{u"Id"_s, u"i2"_s}, {u"Name"_s, u"Item 2"_s}, {u"Type"_s, u"Movie"_s}}});
        if (!prepare(error))
            return false;
        auto *settings = registry.lookup<SettingService>();
        settings->saveAutoPlay(false);
        showVideoTabOnly(true);
        if (!showActive(error))
            return false;
        QQuickItem *page = waitForPage(u"homePage"_s);
        home = page ? qobject_cast<HomeCtr *>(page->property("controller").value<QObject *>()) : nullptr;
        if (!home) {
            *error = u"no home page"_s;
            return false;
        }
        home->loadHomeTabs();
        registry.lookup<LibraryStore>()->refreshLibraries();
        return true;
    }
};

} // namespace

// The road a new user takes, by keys: the video tab's movie grid, a card's detail page, play,
// Back to the detail and home, and the history page then lists the movie just watched.
class VideoNewUserRoadTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void gridDetailPlayBackHistory()
    {
        NewUserRoadRig rig;
        QString error;
        QVERIFY2(rig.prepareRoad(&error), qPrintable(error));
        auto *vod = rig.registry.lookup<VodHomeCtr>();
        QVERIFY(vod);
        QTRY_VERIFY_WITH_TIMEOUT(vod->categoryList().size() > 1, 20000);
        QCOMPARE(vod->categoryList().at(1).id, u"v-movies"_s);

        // The category bar: Right to "Movies", Enter shows its grid.
        QQuickItem *firstTab = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((firstTab = sceneItem(rig.window(), u"tab0"_s)), 20000);
        firstTab->forceActiveFocus();
        rig.key(Qt::Key_Right);
        rig.key(Qt::Key_Return);
        const QString tag = CategoryListCtr::tagFor(rig.library.idValue(), u"v-movies"_s);
        CategoryListCtr *grid = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((grid = rig.registry.lookup<CategoryListCtr>(tag)), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(grid->items()->count(), 3, 20000);

        // Back to the first tab and again to "Movies": Down while its page still slides in goes
        // down into the grid, to the "Arrival" card below the tab. Enter opens its detail.
        QTRY_VERIFY_WITH_TIMEOUT(rig.visibleNamed(u"videoCard"_s, u"Arrival"_s), 20000);
        QCOMPARE(rig.focusedName(), u"Movies"_s);
        rig.key(Qt::Key_Left);
        rig.key(Qt::Key_Return);
        QQuickItem *tabs = rig.focused();
        while (tabs && !tabs->property("pageView").isValid())
            tabs = tabs->parentItem();
        QVERIFY(tabs);
        QObject *tabState = tabs->property("controller").value<QObject *>();
        QVERIFY(tabState);
        // The first tab's page has slid in all the way before "Movies" is chosen again.
        QTRY_VERIFY(tabState->property("index").toInt() == 0 && !tabState->property("animating").toBool()
                    && tabState->property("offset").toDouble() == 0.0);
        rig.key(Qt::Key_Right);
        QCOMPARE(rig.focusedName(), u"Movies"_s);
        rig.key(Qt::Key_Return);
        QVERIFY(tabState->property("animating").toBool());
        rig.key(Qt::Key_Down);
        QCOMPARE(rig.focusedObject(), u"videoCard"_s);
        QCOMPARE(rig.focusedName(), u"Arrival"_s);
        rig.key(Qt::Key_Return);
        QVERIFY(rig.waitForPage(u"videoDetailPage"_s));
        QTRY_COMPARE_WITH_TIMEOUT(rig.focusedObject(), u"detailPlayButton"_s, 20000);

        // Enter on play: the player page plays the clip with real libmpv.
        rig.key(Qt::Key_Return);
        QVERIFY(rig.waitForPage(u"videoPlayPage"_s));
        VideoPlayCtr *player = rig.shownController();
        QVERIFY(player);
        QTRY_VERIFY_WITH_TIMEOUT(player->player()->value().position() > std::chrono::milliseconds(1500), 30000);

        // Back to the detail page, Back again home.
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"videoDetailPage"_s));
        QTRY_VERIFY_WITH_TIMEOUT(rig.focused() && rig.focused() != rig.window()->contentItem(), 10000);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));

        // The side bar's history tab; it read its rows when the home page was made, so the
        // home bar's refresh reads them again. Then it lists the movie and its library.
        QQuickItem *side = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((side = sceneItem(rig.window(), u"sideItem_history"_s)), 10000);
        side->forceActiveFocus();
        rig.key(Qt::Key_Return);
        HistoryCtr *ctr = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((ctr = qobject_cast<HistoryCtr *>(rig.home->tabController(1))), 10000);
        QQuickItem *refresh = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((refresh = sceneItem(rig.window(), u"libraryRefreshButton"_s)), 10000);
        refresh->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(rig.visibleNamed(u"historyRow"_s, u"Arrival"_s), 20000);
        QCOMPARE(ctr->rows()->count(), 1);
        QCOMPARE(ctr->rows()->rows().at(0).history.videoId, u"m1"_s);
        QCOMPARE(ctr->rows()->rows().at(0).history.libraryId, rig.library.idValue());
        // The server's resume point (600 s) lies past the 20 s clip's end: no row keeps it.
        QVERIFY(ctr->rows()->rows().at(0).history.position <= 20);
        QVERIFY(grabSettled(rig.window()).save(shotPath(u"newuser_history_row.png"_s)));
    }
};

TEST_CLASS_XVFB(VideoNewUserRoadTest);

#include "tst_videonewuserroad.moc"
