#include "embyhomerig.h"
#include "shellrig.h"
#include "core/db/databaseservice.h"
#include "core/db/videohistoryrepository.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/progress/playprogressreporter.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"
#include "pages/home/homectr.h"
#include "pages/home/vod/vodhomectr.h"
#include "pages/video/categorylistctr.h"
#include "pages/video/history/historyctr.h"
#include "support/fakemediabrowserserver.h"
#include "support/testregistry.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

// The real shell with an Emby library on the fake server, driven by keys.
struct GridUiRig : WindowRig
{
    FakeMediaBrowserServer emby{FakeMediaBrowserServer::Flavor::Emby};
    LibraryBean library;
    qint64 libraryId = 0;

    bool prepare(const HomeSettingBean &home)
    {
        if (!emby.start())
            return false;
        emby.addUser(u"alice"_s, u"pw"_s, u"u-alice"_s, u"tok-a"_s);
        if (!startAndShow())
            return false;
        registry.lookup<SettingService>()->saveHomeSetting(home);
        const auto shown = showSignedInEmbyHome(*this, emby.baseUrl(), u"alice"_s, u"pw"_s, u"Emby 影院"_s);
        if (!shown)
            return false;
        library = shown->library;
        libraryId = shown->library.idValue();
        home_ = shown->home;
        return true;
    }

    HomeCtr *home() const { return home_; }
    QQuickItem *focused() const { return window()->activeFocusItem(); }
    QString focusedObject() const { return focused() ? focused()->objectName() : QString(); }

    HomeCtr *home_ = nullptr;
};

QList<FixtureRequest> gridPages(FakeMediaBrowserServer &emby)
{
    return emby.requestsTo(u"/Users/u-alice/Items"_s);
}

} // namespace

// The category grid with its filter sheet and the history page, in the real window.
class VideoGridUiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void gridAndFilterSheetByKeys()
    {
        GridUiRig rig;
        HomeSettingBean home;
        home.show_trend = false;
        home.show_live = false;
        home.show_music = false;
        home.show_folder = false;
        home.show_audiobook = false;
        QVERIFY(rig.prepare(home));
        auto *vod = rig.registry.lookup<VodHomeCtr>();
        QVERIFY(vod);
        QTRY_VERIFY_WITH_TIMEOUT(vod->categoryList().size() > 1, 20000);
        QCOMPARE(vod->categoryList().at(1).id, u"v-movies"_s);

        // The category bar: Right from the first tab to "Movies", Enter shows its grid.
        QQuickItem *firstTab = nullptr;
        QTRY_VERIFY((firstTab = sceneItem(rig.window(), u"tab0"_s)));
        firstTab->forceActiveFocus();
        rig.key(Qt::Key_Right);
        rig.key(Qt::Key_Return);
        const QString tag = CategoryListCtr::tagFor(rig.libraryId, u"v-movies"_s);
        CategoryListCtr *ctr = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((ctr = rig.registry.lookup<CategoryListCtr>(tag)), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(ctr->items()->count(), 30, 20000);
        QTRY_VERIFY(sceneItem(rig.window(), u"videoCard"_s));
        QCOMPARE(sceneItem(rig.window(), u"totalText"_s)->property("text").toString(), u"共45个资源"_s);

        // From the first card the arrows walk the grid.
        QQuickItem *first = nullptr;
        for (QQuickItem *c : sceneItems(rig.window(), u"videoCard"_s))
            if (c->property("accessibleName").toString() == u"Item 0"_s)
                first = c;
        QVERIFY(first);
        first->forceActiveFocus();
        rig.key(Qt::Key_Right);
        QCOMPARE(rig.focusedName(), u"Item 1"_s);
        rig.key(Qt::Key_Down);
        const QString below = rig.focusedName();
        QVERIFY2(below != u"Item 1"_s && below.startsWith(u"Item "_s), qPrintable(below));
        rig.key(Qt::Key_Up);
        QCOMPARE(rig.focusedName(), u"Item 1"_s);
        // Enter opens the card's video: its detail is asked for (the fake knows none of these).
        const auto details = rig.emby.requestsTo(u"/Users/u-alice/Items/i1"_s).size();
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(rig.emby.requestsTo(u"/Users/u-alice/Items/i1"_s).size(), details + 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.toasts.contains(u"视频详情获取失败"_s), 20000);
        QCOMPARE(rig.currentPage()->objectName(), u"homePage"_s);
        QTRY_VERIFY(rig.focused() && rig.focused()->objectName() == u"videoCard"_s);
        // Down to the last row and on: the list scrolls and the load-more control is reached.
        for (int n = 0; n < 12 && rig.focusedObject() != u"loadMoreButton"_s; ++n)
            rig.key(Qt::Key_Down);
        QCOMPARE(rig.focusedObject(), u"loadMoreButton"_s);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(ctr->items()->count(), 45, 20000);
        QCOMPARE(gridPages(rig.emby).constLast().queryValue(u"StartIndex"_s), u"30"_s);
        first->forceActiveFocus();
        rig.shot(u"videogrid-grid.png"_s);

        // The filter button opens the sheet.
        sceneItem(rig.window(), u"filterButton"_s)->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(sceneItem(rig.window(), u"videoFilterSheet"_s));
        // The first row's "all" chip has focus; Right and Enter choose the first genre.
        QTRY_COMPARE(rig.focusedName(), u"全部"_s);
        const auto asked = gridPages(rig.emby).size();
        rig.key(Qt::Key_Right);
        QCOMPARE(rig.focusedName(), u"Drama"_s);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(gridPages(rig.emby).size(), asked + 1, 20000);
        QCOMPARE(gridPages(rig.emby).constLast().queryValue(u"GenreIds"_s), u"g1"_s);
        QCOMPARE(gridPages(rig.emby).constLast().queryValue(u"StartIndex"_s), u"0"_s);
        QVERIFY(sceneItem(rig.window(), u"videoFilterSheet"_s));
        // Down reaches the next row.
        rig.key(Qt::Key_Down);
        QTRY_VERIFY(rig.focusedName() == u"全部"_s || rig.focusedName() == u"2019"_s);
        QTRY_COMPARE_WITH_TIMEOUT(ctr->loading(), false, 20000);
        rig.shot(u"videogrid-filter-sheet.png"_s);
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(rig.window(), u"videoFilterSheet"_s));

        // Back on the home page leaves it in place: the grid reloads from the start.
        const auto before = gridPages(rig.emby).size();
        rig.key(Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(gridPages(rig.emby).size(), before + 1, 20000);
        QCOMPARE(gridPages(rig.emby).constLast().queryValue(u"StartIndex"_s), u"0"_s);
        QVERIFY(rig.waitForPage(u"homePage"_s));

        // Another library: the grid's controller goes with its page.
        vod->loadLibraries();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.registry.lookup<CategoryListCtr>(tag) || vod->categoryList().size() > 1, 20000);
        vod->clearLibraries();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.registry.lookup<CategoryListCtr>(tag), 20000);
    }

    void historyInEditModeByKeys()
    {
        GridUiRig rig;
        HomeSettingBean home;
        home.show_vod = false;
        home.show_live = false;
        home.show_music = false;
        home.show_folder = false;
        home.show_audiobook = false;
        home.show_history = true;
        QVERIFY(rig.prepare(home));
        const VideoHistoryRepository repository(*rig.registry.lookup<DatabaseService>());
        for (int n = 0; n < 3; ++n) {
            VideoHistoryRow row;
            row.libraryId = rig.libraryId;
            row.libraryName = u"Emby 影院"_s;
            row.videoId = n == 0 ? u"m1"_s : u"i%1"_s.arg(n);
            row.name = n == 0 ? u"Arrival"_s : u"Item %1"_s.arg(n);
            row.overview = u"Linguist meets heptapods. A long overview that goes on to fill the lines."_s;
            row.groupName = u"Season 1"_s;
            row.indexName = u"Episode %1"_s.arg(n + 1);
            row.position = 3725 + n;
            row.duration = 7000;
            QVERIFY(QCoro::waitFor(repository.save(row)).ok());
        }
        QCOMPARE(rig.home()->tabNames(), QStringList{u"history"_s});
        HistoryCtr *ctr = nullptr;
        QTRY_VERIFY((ctr = qobject_cast<HistoryCtr *>(rig.home()->tabController(0))));
        // The refresh button of the home bar reads page 1 (the rows came after the first read).
        QQuickItem *refresh = nullptr;
        QTRY_VERIFY((refresh = sceneItem(rig.window(), u"libraryRefreshButton"_s)));
        refresh->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(ctr->rows()->count(), 3, 20000);
        QQuickItem *page = sceneItem(rig.window(), u"historyPage"_s);
        QVERIFY(page);
        QVERIFY(!page->property("header").value<QQuickItem *>()->isVisible());

        // Edit, then down to the rows: Enter selects instead of opening.
        QQuickItem *edit = nullptr;
        QTRY_VERIFY((edit = sceneItem(rig.window(), u"historyButton_edit"_s)));
        edit->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(ctr->editMode());
        QTRY_VERIFY(sceneItem(rig.window(), u"historyButton_exitEditing"_s));
        QTRY_VERIFY(sceneItem(rig.window(), u"historyButton_selectAll"_s)->hasActiveFocus());
        // Edit mode builds the rows again: once they are laid out, Down leads to the first one.
        QTRY_COMPARE(rig.objectBelowFocus(), u"historyRow"_s);
        rig.key(Qt::Key_Down);
        QTRY_COMPARE(rig.focusedObject(), u"historyRow"_s);
        // A person's second press comes after the list has scrolled the first row in.
        QTRY_VERIFY(rig.focusInView());
        rig.key(Qt::Key_Down);
        QCOMPARE(rig.focusedObject(), u"historyRow"_s);
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(ctr->rows()->rows().at(1).selected);
        QVERIFY(!ctr->rows()->rows().at(0).selected);
        QCOMPARE(rig.currentPage()->objectName(), u"homePage"_s);
        QCOMPARE(sceneItem(rig.window(), u"positionText"_s)->property("text").toString().size(), 8);
        rig.shot(u"history-edit.png"_s);

        // Up to the buttons: delete removes the selected row.
        rig.key(Qt::Key_Up);
        rig.key(Qt::Key_Up);
        QTRY_VERIFY(rig.focusedObject().startsWith(u"historyButton_"_s));
        QQuickItem *del = sceneItem(rig.window(), u"historyButton_delete"_s);
        del->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(ctr->rows()->count(), 2, 20000);
        QTRY_VERIFY(rig.toasts.contains(u"删除成功"_s));

        // Out of edit mode Enter on a row opens its video's detail page.
        sceneItem(rig.window(), u"historyButton_exitEditing"_s)->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(!ctr->editMode());
        QQuickItem *arrival = nullptr;
        for (QQuickItem *r : sceneItems(rig.window(), u"historyRow"_s))
            if (r->property("accessibleName").toString() == u"Arrival"_s)
                arrival = r;
        QVERIFY(arrival);
        arrival->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QVERIFY(rig.waitForPage(u"videoDetailPage"_s));
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));

        // The "/history" route shows the same rows with a title bar; Back leaves it.
        rig.router()->push(u"/history"_s);
        QQuickItem *routed = rig.waitForPage(u"historyPage"_s);
        QVERIFY(routed);
        QVERIFY(routed->property("header").value<QQuickItem *>()->isVisible());
        QCOMPARE(routed->property("controller").value<QObject *>(), ctr);
        rig.shot(u"history-route.png"_s);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));
        QTest::qWait(50); // the home tab keeps its controller: no release follows
        QCOMPARE(rig.home()->tabController(0), ctr);

        // A video that played meanwhile comes first: the reporter's write reads the tab again.
        VideoBean played;
        played.id = u"m9"_s;
        played.name = u"Played"_s;
        rig.registry.lookup<PlayProgressReporter>()->updateHistory(rig.library, std::chrono::seconds(7000),
                                                                   PlaybackEvent::Kind::Stop, 0, 0, true,
                                                                   std::chrono::seconds(60), 0, played);
        QTRY_COMPARE(ctr->rows()->count(), 3);
        QCOMPARE(ctr->rows()->rows().constFirst().history.videoId, u"m9"_s);
    }
};

TEST_CLASS_XVFB(VideoGridUiTest);

#include "tst_videogridui.moc"
