/*
 * Runs pages of the program with its window hidden and then shown, to prove that their start steps
 * wait for the first drawn frame. The page tests open a view while the window is hidden, wait a
 * fixed time, check that nothing has happened, then show the window and poll for the effect. The
 * order matters: hiding after the page opens could let a frame through and spoil the negative
 * check. Settings and libraries are stored through the rig's registry before the view that reads
 * them is opened. A first test, without hiding, checks that the side bar and the home controller
 * stay in step.
 */
#include "shellrig.h"
#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"
#include "pages/home/homectr.h"
#include "pages/search/searchctr.h"
#include "player/liveplay/liveplayerctr.h"
#include "player/liveplay/liveplayeropener.h"
#include "support/fakesubsonicserver.h"
#include "support/fixtureserver.h"
#include "support/testregistry.h"
#include "support/videoplayrig.h"
#include "ui/shell/fullscreenmanager.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace pagestarts_test {

// The steps a view runs after its first frame must wait for it: a window that is hidden draws no
// frame, so while it stays hidden none of them may have run, however long the wait.
constexpr int kHiddenWaitMs = 700;

// Hides the program's window; answers whether it is hidden.
bool hideWindow(ShellRig &rig)
{
    rig.window()->hide();
    return !rig.window()->isVisible();
}

// Shows the program's window again and waits until it is drawn.
bool showWindow(ShellRig &rig)
{
    rig.window()->show();
    // Key presses and active focus need an active window, and showing it alone does not promise
    // that.
    rig.window()->requestActivate();
    // False when the window is not exposed within Qt's default time, so callers wrap the call in
    // QVERIFY.
    return QTest::qWaitForWindowExposed(rig.window());
}

// Whether the visible delegate of `list` named `accessibleName` lies wholly inside the list.
bool rowInView(QQuickWindow *window, QQuickItem *list, const QString &accessibleName)
{
    // A null list reads as "not in view", which would also satisfy a negated check, so the caller
    // verifies the list first.
    if (!list)
        return false;
    for (QQuickItem *row : sceneItems(window, u"chooserRow"_s)) {
        if (!row->isVisible() || row->property("accessibleName").toString() != accessibleName)
            continue;
        // Mapped into the list's own box, not its scrolled content, so the result changes as the
        // list scrolls.
        const QRectF r = row->mapRectToItem(list, QRectF(0, 0, row->width(), row->height()));
        // One pixel of slack at each edge absorbs fractional positions. In a list 400 high, a row
        // from 360 to 400.5 counts as inside and one from 360 to 402 does not.
        return r.top() >= -1 && r.bottom() <= list->height() + 1;
    }
    // A row for which the list has no visible delegate also ends here, so a far row needs no case
    // of its own.
    return false;
}

// Inserts a library through the repository and blocks until the coroutine is done. The returned
// bean is the one the repository hands back, which carries the id. A failed insert gives a default
// bean, so callers that need the library check its id. The account is the same one the search test
// adds to its fake server.
LibraryBean storedLibrary(ShellRig &rig, int type, const QString &name, const QString &url)
{
    LibraryBean l;
    l.type = type;
    l.name = name;
    l.url = url;
    l.account = u"alice"_s;
    l.password = u"pw"_s;
    LibraryRepository repository(*rig.registry.lookup<DatabaseService>(), rig.registry.lookup<SettingService>());
    const auto added = QCoro::waitFor(repository.insertLibrary(l));
    return added.ok() ? added.value() : LibraryBean{};
}

} // namespace pagestarts_test

using namespace pagestarts_test;

// The browsing views' start: the home side bar and its pages follow each other, the library
// chooser and the search page wait for their first frame.
class BrowsingStartUiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Five tabs: the side bar walked to the fourth by keys opens tab 3; a jump of the controller
    // to tab 2 selects the third side-bar entry.
    void sideBarAndTabsFollowEachOther()
    {
        WindowRig rig;
        QVERIFY(rig.startAndShow());
        // Saved before the reload, so that the controller fetched next is built with these five
        // tabs.
        rig.registry.lookup<SettingService>()->saveHomeSetting(homeTabsOnly({u"vod", u"live", u"music", u"folder",
                                                                             u"history"}));
        HomeCtr *home = rig.reloadHome();
        QVERIFY(home);
        QCOMPARE(home->tabNames().size(), 5);
        QQuickItem *body = nullptr;
        // QTRY_VERIFY evaluates its expression again on each try, so the assignment inside repeats
        // the lookup until the item exists.
        QTRY_VERIFY((body = sceneItem(rig.window(), u"homeDesktopBody"_s)));
        // Finds the entry by tab name at each call instead of keeping a pointer, so an entry that
        // is created anew is still found. The index is the tab's place in tabNames().
        const auto sideItem = [&](int index) {
            return sceneItem(rig.window(), u"sideItem_"_s + home->tabNames().at(index));
        };
        // Index 4 is the last of the five entries; keys are pressed only once it is there.
        QTRY_VERIFY(sideItem(4));
        sideItem(0)->forceActiveFocus();
        // Three presses take the focus from entry 0 over 1 and 2 to 3.
        for (int i = 0; i < 3; ++i)
            QVERIFY(keyMovesFocus(rig.window(), Qt::Key_Down));
        QCOMPARE(rig.focused(), sideItem(3));
        // Moving the focus selects nothing; Enter does.
        QCOMPARE(home->currentIndex(), 0);
        rig.key(Qt::Key_Return);
        // The selection is then read in three places that must agree: the controller's current
        // index, its page index and the body's own property.
        QTRY_COMPARE(home->currentIndex(), 3);
        QCOMPARE(home->pageIndex(), 3);
        QCOMPARE(body->property("selectedIndex").toInt(), 3);

        // The opposite direction: the controller changes first and the view must follow. The entry
        // chosen before is checked too, since two selected entries would otherwise go unnoticed.
        home->jumpToTab(2);
        QTRY_COMPARE(body->property("selectedIndex").toInt(), 2);
        QVERIFY(sideItem(2)->property("selected").toBool());
        QVERIFY(!sideItem(3)->property("selected").toBool());
        QCOMPARE(home->currentIndex(), 2);
        rig.shot(u"start-home-side-bar.png"_s);
    }

    // Forty libraries, the 35th current: the chooser opens on "all" with every library, and the
    // 35th row comes into view (with the focus) only once the chooser has been drawn.
    void chooserRevealsTheCurrentLibraryAfterItsFirstFrame()
    {
        WindowRig rig;
        QVERIFY(rig.startAndShow());
        rig.registry.lookup<SettingService>()->saveHomeSetting(homeTabsOnly({u"vod"}));
        QList<LibraryBean> libraries;
        // Numbering starts at 1 while the list starts at 0, so libraries.at(34) is the one named
        // with 35.
        for (int i = 1; i <= 40; ++i)
            libraries << storedLibrary(rig, LibraryType::Emby, u"资源库 %1"_s.arg(i),
                                       u"http://127.0.0.1:9/%1"_s.arg(i));
        HomeCtr *home = rig.reloadHome();
        QVERIFY(home);
        QObject *vod = nullptr;
        // Waiting for a library name as well as the controller means that a first library is
        // already current, so the switch to number 35 below is a change made by selectLibrary.
        QTRY_VERIFY((vod = home->currentTabController()) && !vod->property("currentLibraryName").toString().isEmpty());
        // The controller is held as a plain QObject, so the method is called by name. invokeMethod
        // answers false when no method matches the name and argument type.
        QVERIFY(QMetaObject::invokeMethod(vod, "selectLibrary", Q_ARG(qint64, libraries.at(34).idValue())));
        QTRY_COMPARE(vod->property("currentLibraryName").toString(), u"资源库 35"_s);
        QQuickItem *button = nullptr;
        // A width above zero shows that the button has content before its chooser is opened.
        QTRY_VERIFY((button = sceneItem(rig.window(), u"librarySwitchButton"_s)) && button->implicitWidth() > 0);

        QVERIFY(hideWindow(rig));
        QVERIFY(QMetaObject::invokeMethod(button, "openChooser"));
        QQuickItem *chooser = nullptr;
        for (QQuickItem *c : sceneItems(rig.window(), u"libraryChooser"_s))
            chooser = c;
        QVERIFY(chooser);
        QCOMPARE(chooser->property("selectedType").toMap().value(u"value"_s).toString(), u"0"_s);
        QCOMPARE(chooser->property("shownLibraries").toList().size(), 40);
        auto *list = chooser->property("listView").value<QQuickItem *>();
        QVERIFY(list);
        // A fixed wait, not a QTRY macro: that would succeed on its first look, while absence has
        // to hold for the whole time.
        QTest::qWait(kHiddenWaitMs);
        QVERIFY(!rowInView(rig.window(), list, u"资源库 35"_s));
        // The list still stands at its very start. A ListView's origin need not be 0, so the
        // position is compared with originY.
        QCOMPARE(list->property("contentY").toReal(), list->property("originY").toReal());

        QVERIFY(showWindow(rig));
        QTRY_VERIFY(rowInView(rig.window(), list, u"资源库 35"_s));
        QTRY_COMPARE(rig.focusedName(), u"资源库 35"_s);
        // Still the same type as before the reveal, so the row did not come into view through a
        // narrower filter.
        QCOMPARE(chooser->property("selectedType").toMap().value(u"value"_s).toString(), u"0"_s);
        rig.shot(u"start-library-chooser.png"_s);
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(rig.window(), u"libraryChooser"_s));
    }

    // "/search" for music "x": nothing is searched before the page's first frame, then one
    // search for "x"; a second push shares the controller and searches for its own keyword.
    void searchStartsAfterTheFirstFrame()
    {
        FakeSubsonicServer subsonic{FakeSubsonicServer::Flavor::Subsonic};
        QVERIFY(subsonic.start());
        subsonic.addUser(u"alice"_s, u"pw"_s, u"u-alice"_s, u"sub-a"_s);
        // The result is an empty song list; the test counts requests and needs no hits.
        subsonic.setSearchResult(QJsonObject{{u"song"_s, QJsonArray{}}});
        WindowRig rig;
        QVERIFY(rig.startAndShow());
        QVERIFY(rig.waitForPage(u"homePage"_s));
        // No suggestions: they would be asked of a server on the Internet.
        rig.registry.lookup<SettingService>()->saveSuggestVideoUrl(QString());
        rig.registry.lookup<SettingService>()->saveSuggestMusicUrl(QString());
        // Without a stored library the search would have no server to ask, so a failed insert must
        // stop the test here.
        QVERIFY(storedLibrary(rig, LibraryType::Subsonic, u"Subsonic"_s, subsonic.baseUrl()).id);
        // Counts the recorded requests whose query equals the keyword, each match adding 1. After
        // both pushes it gives 1 for "x" and 1 for "y", which keeps the two searches apart.
        const auto searchesFor = [&subsonic](const QString &keyword) {
            int n = 0;
            for (const FixtureRequest &r : subsonic.requestsTo(u"/rest/search2"_s))
                n += r.queryValue(u"query"_s) == keyword;
            return n;
        };

        QVERIFY(hideWindow(rig));
        QVERIFY(rig.router()->push(u"/search"_s, {{u"searchType"_s, u"music"_s}, {u"searchKey"_s, u"x"_s}}));
        QQuickItem *page = rig.currentPage();
        QVERIFY(page && page->objectName() == u"searchPage"_s);
        // A QPointer turns null if the controller is destroyed, so the later comparisons with the
        // second page's controller cannot use a dangling address.
        QPointer<SearchCtr> ctr = qobject_cast<SearchCtr *>(page->property("controller").value<QObject *>());
        QVERIFY(ctr);
        QTest::qWait(kHiddenWaitMs);
        // The keyword was passed with the route but must not have reached the controller yet.
        QVERIFY(ctr->text().isEmpty());
        QCOMPARE(searchesFor(u"x"_s), 0);

        QVERIFY(showWindow(rig));
        // This passes as soon as the count is 1 and would miss a repeat that comes later; the last
        // check for "x" below covers that.
        QTRY_COMPARE_WITH_TIMEOUT(searchesFor(u"x"_s), 1, 10000);
        QCOMPARE(ctr->currentType(), u"music"_s);
        QCOMPARE(ctr->text(), u"x"_s);
        QVERIFY(rig.waitForPage(u"searchPage"_s));

        QVERIFY(rig.router()->push(u"/search"_s, {{u"searchType"_s, u"music"_s}, {u"searchKey"_s, u"y"_s}}));
        QQuickItem *second = rig.waitForPage(u"searchPage"_s);
        // A new page item, yet the same controller behind it, which is also the one the registry
        // returns.
        QVERIFY(second && second != page);
        QCOMPARE(second->property("controller").value<QObject *>(), ctr.data());
        QCOMPARE(rig.registry.lookup<SearchCtr>(), ctr.data());
        QTRY_COMPARE_WITH_TIMEOUT(searchesFor(u"y"_s), 1, 10000);
        // The page's own start after its first frame asks for the same search: still one.
        auto *start = second->findChild<QObject *>(u"searchStart"_s);
        QVERIFY(start);
        // The count is final only after the page's start has fired. Checked earlier, it could pass
        // before a second request had been made.
        QTRY_VERIFY(start->property("fired").toBool());
        QCOMPARE(searchesFor(u"y"_s), 1);
        QCOMPARE(searchesFor(u"x"_s), 1);
        rig.shot(u"start-search-second.png"_s);
    }
};

// The players' start: half a second after the first frame the window goes full screen when the
// setting asks for it; the video page then plays the controller's episode.
class PlayerStartUiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row runs the test once, with its own rig. The column name must match the one in QFETCH.
    void videoPageStart_data()
    {
        QTest::addColumn<bool>("autoFullScreen");
        QTest::newRow("is_auto_full_screen on") << true;
        QTest::newRow("is_auto_full_screen off") << false;
    }
    void videoPageStart()
    {
        QFETCH(bool, autoFullScreen);
        VideoPlayRig rig;
        QTemporaryDir noMedia;
        QString error;
        QVERIFY2(rig.prepare(&error, noMedia.path()), qPrintable(error));
        QVERIFY(showWindow(rig));
        QVERIFY(rig.waitForPage(u"homePage"_s));
        rig.registry.lookup<SettingService>()->saveAutoFullScreen(autoFullScreen);
        auto *fullScreen = rig.registry.lookup<FullScreenManager>();
        // Starting outside full screen makes a later signal a real change of state.
        QVERIFY(fullScreen && !fullScreen->isFullScreen());

        // A series of three episodes opened at the third.
        VideoBean series = rig.movie();
        QList<VideoPlayBean> episodes;
        // Ids count from 0 and names from 1, so index 2 is "ep2", named "Episode 3".
        for (int i = 0; i < 3; ++i) {
            VideoPlayBean e;
            e.id = u"ep%1"_s.arg(i);
            e.name = u"Episode %1"_s.arg(i + 1);
            episodes << e;
        }
        (*series.groups)[0].episodes = episodes;
        QVERIFY(hideWindow(rig));
        auto *opener = rig.registry.lookup<VideoPlayOpener>();
        // Both positions count from 0: the first group and its third episode. waitFor blocks until
        // the opener's coroutine has finished.
        QVERIFY(opener && QCoro::waitFor(opener->openVideoPlayPage(0, 2, series)));
        QQuickItem *page = rig.currentPage();
        QVERIFY(page && page->objectName() == u"videoPlayPage"_s);
        QPointer<VideoPlayCtr> ctr = qobject_cast<VideoPlayCtr *>(page->property("controller").value<QObject *>());
        QVERIFY(ctr);
        QCOMPARE(ctr->episodeIndex(), 2);
        // Both signals write to one list, so it records which came first, something two separate
        // spies would not show. It is connected before the window is shown again, so that no start
        // step is missed.
        QStringList order;
        QObject::connect(fullScreen, &FullScreenManager::fullScreenChanged, ctr,
                         [&order](bool on) { order << (on ? u"full screen"_s : u"window"_s); });
        QObject::connect(ctr, &VideoPlayCtr::episodeRequested, ctr, [&order](int source, int episode, bool) {
            order << u"play %1 %2"_s.arg(source).arg(episode);
        });
        QTest::qWait(kHiddenWaitMs);
        QCOMPARE(order, QStringList{});

        QVERIFY(showWindow(rig));
        auto *start = page->findChild<QObject *>(u"playStart"_s);
        QVERIFY(start);
        QTRY_VERIFY_WITH_TIMEOUT(start->property("fired").toBool(), 10000);
        // With the setting on, the full screen entry can stand alone in the list for a moment, so
        // the wait is for a play entry at its end.
        QTRY_VERIFY(!order.isEmpty() && order.last().startsWith(u"play"_s));
        // The whole list is compared, so a second play request or a return to the window by then
        // would fail as well.
        if (autoFullScreen)
            QCOMPARE(order, (QStringList{u"full screen"_s, u"play 0 2"_s}));
        else
            QCOMPARE(order, QStringList{u"play 0 2"_s});
        QCOMPARE(fullScreen->isFullScreen(), autoFullScreen);
        fullScreen->exitFullScreen();
    }

    void livePageStart_data()
    {
        QTest::addColumn<bool>("autoFullScreen");
        QTest::newRow("is_auto_full_screen on") << true;
        QTest::newRow("is_auto_full_screen off") << false;
    }
    void livePageStart()
    {
        QFETCH(bool, autoFullScreen);
        FixtureServer server;
        // The channel's stream answers 404, so going full screen is tested without any playback.
        server.route("GET", u"/live/gone.ts"_s, FixtureResponse::empty(404));
        QVERIFY(server.listen());
        // The lambda is called on the spot to fill the options. The null audio output lets mpv run
        // on a machine without a sound device.
        ShellRig rig([] {
            AppShell::Options o;
            o.playerMpvOptions = {{"ao", "null"}};
            return o;
        }());
        QVERIFY(rig.start());
        QVERIFY(showWindow(rig));
        QVERIFY(rig.waitForPage(u"homePage"_s));
        rig.registry.lookup<SettingService>()->saveAutoFullScreen(autoFullScreen);
        auto *fullScreen = rig.registry.lookup<FullScreenManager>();
        QVERIFY(fullScreen && !fullScreen->isFullScreen());
        const LibraryBean library = storedLibrary(rig, LibraryType::Iptv, u"Live"_s, server.baseUrl() + u"/list.m3u"_s);
        QVERIFY(library.id);
        LiveChannelBean channel;
        channel.name = u"停播台"_s;
        channel.urls = QStringList{server.baseUrl() + u"/live/gone.ts"_s};
        LiveGroupBean group;
        group.groupName = u"央视"_s;
        group.channels = QList<LiveChannelBean>{channel};
        LiveListBean list;
        // Ties the hand-made list to the stored library, so the list itself is passed to the
        // opener and not fetched.
        list.libraryId = library.idValue();
        list.groups = QList<LiveGroupBean>{group};

        QVERIFY(hideWindow(rig));
        auto *opener = rig.registry.lookup<LivePlayerOpener>();
        QVERIFY(opener && opener->openLivePlayer(0, 0, list));
        QQuickItem *page = rig.currentPage();
        QVERIFY(page && page->objectName() == u"livePlayerPage"_s);
        // Counts changes, which the end state alone would hide: going full screen, back and in
        // again would give 3, not 1.
        QSignalSpy changed(fullScreen, &FullScreenManager::fullScreenChanged);
        QTest::qWait(kHiddenWaitMs);
        QCOMPARE(changed.size(), 0);

        QVERIFY(showWindow(rig));
        auto *start = page->findChild<QObject *>(u"fullScreenStart"_s);
        QVERIFY(start);
        QTRY_VERIFY_WITH_TIMEOUT(start->property("fired").toBool(), 10000);
        QCOMPARE(fullScreen->isFullScreen(), autoFullScreen);
        QCOMPARE(changed.size(), autoFullScreen ? 1 : 0);
        fullScreen->exitFullScreen();
    }
};

TEST_CLASS_XVFB(BrowsingStartUiTest);
// The include below brings in the meta-object code for the Q_OBJECT classes declared in this
// source file; without it they would not link.
TEST_CLASS_XVFB(PlayerStartUiTest);

#include "tst_pagestartsui.moc"
