/*
 * Drives the home page in a real window with key presses and checks the result by controller
 * state, by named items in the scene and by grabbed pictures. The tests build their own rig, show
 * the window, and change settings, tabs, language or theme through services of the rig's registry
 * or through the pages themselves. They then wait until the scene has followed. The two rigs
 * differ in content: one writes library rows straight into the database, the other can sign in to
 * a fake media server. The focus ring test compares two pictures of one button, with and without
 * focus, by counting changed pixels.
 */
#include "embyhomerig.h"
#include "shellrig.h"
#include "core/db/databaseservice.h"
#include "core/i18n/languageservice.h"
#include "core/i18n/translate.h"
#include "core/settings/settingservice.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"
#include "pages/home/homectr.h"
#include "pages/home/vod/vodhomectr.h"
#include "pages/video/categorylistctr.h"
#include "support/fakemediabrowserserver.h"
#include "support/testregistry.h"
#include "ui/theme/themeservice.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

// Adds to the shell rig what a keyboard test needs: an active window, library rows, key presses
// and the name of the focused control.
struct HomeUiRig : ShellRig
{
    // Being exposed is not enough here: the window must be active, since an item has active focus
    // only in an active window and the tests read that focus after their keys.
    bool startAndShow()
    {
        if (!start())
            return false;
        window()->requestActivate();
        return QTest::qWaitForWindowActive(window());
    }

    // Writes the row through a repository of its own, past LibraryStore, so the caller must call
    // refreshLibraries() afterwards for the program to see it. A failed insert marks the running
    // test as failed but returns only from this helper.
    void add(int type, const QString &name)
    {
        LibraryBean l;
        l.type = type;
        l.name = name;
        l.url = u"http://127.0.0.1:9"_s;
        LibraryRepository repository(*registry.lookup<DatabaseService>(), registry.lookup<SettingService>());
        QVERIFY(QCoro::waitFor(repository.insertLibrary(l)).ok());
    }

    void shot(const QString &name) { grabSettled(window()).save(shotPath(name)); }

    void key(int k) { QTest::keyClick(window(), Qt::Key(k)); }

    // Empty when no item has the focus and also when the focused item has no accessibleName, so a
    // comparison with a label fails in both cases without a null access.
    QString focusedName() const
    {
        QQuickItem *f = window()->activeFocusItem();
        return f ? f->property("accessibleName").toString() : QString();
    }
};

// How many pixels inside `region` differ clearly between the two pictures: one channel by more
// than 48 of 255 (a fade or an edge's smoothing differs by less).
int clearlyChangedPixels(const QImage &a, const QImage &b, const QRect &region)
{
    // One pixel format for both pictures, so that the channels compare alike whatever the grabs
    // delivered.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    // Cut to what both pictures cover, so pixel() is never asked outside them. If nothing is left,
    // the loops do not run and the result is 0.
    const QRect r = region & x.rect() & y.rect();
    int changed = 0;
    for (int row = r.top(); row <= r.bottom(); ++row) {
        for (int col = r.left(); col <= r.right(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            // The largest channel difference decides, not the sum: 20 in each of the three
            // channels stays uncounted although it adds up to 60. Grey 34 against 82 differs by
            // exactly 48 and is not counted; against 83 it is.
            if (std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))})
                > 48)
                ++changed;
        }
    }
    return changed;
}

} // namespace

// The home page in the real window: both frames, driven by the keyboard alone.
class HomePageUiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // One rig serves the whole walk, so each block starts from the tab, focus and settings the
    // block before it left. Blocks that switch tabs go back to index 0 before the next one begins.
    void desktopAndTvFramesByKeyboard()
    {
        HomeUiRig rig;
        QVERIFY(rig.startAndShow());
        QQuickItem *page = rig.waitForPage(u"homePage"_s);
        QVERIFY(page);
        auto *home = qobject_cast<HomeCtr *>(page->property("controller").value<QObject *>());
        QVERIFY(home);
        auto *settings = rig.registry.lookup<SettingService>();
        rig.add(LibraryType::Emby, u"Emby 影院"_s);
        rig.add(LibraryType::Webdav, u"WebDAV 盘"_s);
        HomeSettingBean only;
        only.show_live = false;
        only.show_music = false;
        settings->saveHomeSetting(only);
        // The tabs are built from the saved setting, so loadHomeTabs() follows each save in this
        // test. With live and music off, vod is index 0 and folder index 1, the numbers used
        // below.
        home->loadHomeTabs();
        rig.registry.lookup<LibraryStore>()->refreshLibraries();
        QCOMPARE(home->tabNames(), (QStringList{u"vod"_s, u"folder"_s}));
        QTRY_VERIFY(sceneItem(rig.window(), u"sideItem_vod"_s));
        QVERIFY(sceneItem(rig.window(), u"sideItem_folder"_s));
        QVERIFY(!sceneItem(rig.window(), u"sideItem_live"_s));
        // The refresh reaches the video tab's controller later, hence the wait. The same name is
        // expected on the type button further down.
        QTRY_COMPARE(rig.registry.lookup<VodHomeCtr>()->currentLibraryName(), u"Emby 影院"_s);
        rig.shot(u"home-desktop-collapsed.png"_s);

        // Side bar: Down and Enter select the folder tab, the pages follow.
        sceneItem(rig.window(), u"sideItem_vod"_s)->forceActiveFocus();
        QCOMPARE(rig.focusedName(), u"点播"_s);
        rig.key(Qt::Key_Down);
        QCOMPARE(rig.focusedName(), u"文件"_s);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(home->currentIndex(), 1);
        rig.key(Qt::Key_Up);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(home->currentIndex(), 0);
        // A jump from elsewhere moves the side bar's selection.
        home->jumpToTab(1);
        // Waits for the body's own selectedIndex, not the controller's index, since the point is
        // that the view follows a change it did not start.
        QTRY_COMPARE(sceneItem(rig.window(), u"homeDesktopBody"_s)->property("selectedIndex").toInt(), 1);
        home->jumpToTab(0);

        // The toggle extends the bar.
        sceneItem(rig.window(), u"homeSideToggle"_s)->forceActiveFocus();
        rig.key(Qt::Key_Return);
        // Waiting for the exact end width also keeps the picture from being taken while the bar is
        // still changing.
        QTRY_COMPARE(sceneItem(rig.window(), u"homeSideBar"_s)->width(), 130.0);
        rig.shot(u"home-desktop-extended.png"_s);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(sceneItem(rig.window(), u"homeSideBar"_s)->width(), 80.0);

        // Side bar to the content and back: Right reaches the search box, which opens "/search".
        sceneItem(rig.window(), u"sideItem_vod"_s)->forceActiveFocus();
        rig.key(Qt::Key_Right);
        QCOMPARE(rig.focusedName(), u"全库搜索"_s);
        rig.key(Qt::Key_Left);
        QCOMPARE(rig.focusedName(), u"点播"_s);
        rig.key(Qt::Key_Right);
        rig.key(Qt::Key_Return);
        QQuickItem *search = nullptr;
        // The assignment is repeated on each try, so `search` ends up as the page that met the
        // condition. The null check comes first because there may be no current page during a
        // change.
        QTRY_VERIFY((search = rig.currentPage()) && search->property("routeName").toString() == u"/search"_s);
        QCOMPARE(search->property("args").toMap().value(u"searchType"_s).toString(), u"vod"_s);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));

        // The type button opens the chooser; Back closes it.
        sceneItem(rig.window(), u"homeSearchBox"_s)->forceActiveFocus();
        rig.key(Qt::Key_Right);
        QCOMPARE(rig.focusedName(), u"Emby 影院"_s);
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(sceneItem(rig.window(), u"libraryChooser"_s));
        rig.shot(u"home-library-chooser.png"_s);
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(rig.window(), u"libraryChooser"_s));

        // An empty tab: the audiobook tab without a library offers "add_library".
        only.show_audiobook = true;
        settings->saveHomeSetting(only);
        home->loadHomeTabs();
        // With the audiobook tab switched on, index 1 is that tab and no longer the folder tab,
        // which the name check confirms.
        home->jumpToTab(1);
        QCOMPARE(home->currentTabName(), u"audiobook"_s);
        QTRY_VERIFY(sceneItem(rig.window(), u"emptyTabButton"_s));
        rig.shot(u"home-empty-tab.png"_s);
        only.show_audiobook = false;
        settings->saveHomeSetting(only);
        // Leaves the audiobook tab before the list is rebuilt without it, so the selected index
        // belongs to a tab that stays.
        home->jumpToTab(0);
        home->loadHomeTabs();

        // TV frame: no side bar, the same two chips; Left and Right walk them.
        settings->setTvMode(true);
        // The frame changes with the TV setting while the controller remains the same, so the
        // index checks below still go through `home`.
        home->loadHomeTabs();
        QTRY_VERIFY(sceneItem(rig.window(), u"homeTvBody"_s));
        QVERIFY(!sceneItem(rig.window(), u"homeSideBar"_s));
        QTRY_VERIFY(sceneItem(rig.window(), u"tabChip_vod"_s));
        QVERIFY(sceneItem(rig.window(), u"tabChip_folder"_s));
        QVERIFY(!sceneItem(rig.window(), u"tabChip_live"_s));
        sceneItem(rig.window(), u"tabChip_vod"_s)->forceActiveFocus();
        rig.key(Qt::Key_Right);
        QCOMPARE(rig.focusedName(), u"文件"_s);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(home->currentIndex(), 1);
        rig.key(Qt::Key_Left);
        QCOMPARE(rig.focusedName(), u"点播"_s);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(home->currentIndex(), 0);
        rig.shot(u"home-tv.png"_s);
        settings->setTvMode(false);
    }

    // English chosen on the settings page: the home page behind it speaks English at once, the
    // video tab's own tabs and the grid's total included; a grid holding every item of its
    // category offers no "load more".
    void languageSwitchReachesTheHomePage()
    {
        FakeMediaBrowserServer emby(FakeMediaBrowserServer::Flavor::Emby);
        QVERIFY(emby.start());
        emby.addUser(u"alice"_s, u"pw"_s, u"u-alice"_s, u"tok-a"_s);
        QJsonArray three;
        for (int n = 0; n < 3; ++n)
            three.append(QJsonObject{{u"Id"_s, u"i%1"_s.arg(n)},
                                     {u"Name"_s, u"Item %1"_s.arg(n)},
                                     {u"Type"_s, u"Movie"_s}});
        // Three items in total, so the first load already holds everything and the grid must
        // report its end.
        emby.setPageItems(three);
        WindowRig rig;
        QVERIFY(rig.startAndShow());
        HomeSettingBean only;
        only.show_live = false;
        only.show_music = false;
        only.show_folder = false;
        only.show_audiobook = false;
        // Saved before the home page is brought up with its library, and with only the video tab
        // left among the tabs switched here.
        rig.registry.lookup<SettingService>()->saveHomeSetting(only);
        const auto shown = showSignedInEmbyHome(rig, emby.baseUrl(), u"alice"_s, u"pw"_s, u"Emby"_s);
        QVERIFY(shown);
        auto *vod = rig.registry.lookup<VodHomeCtr>();
        QVERIFY(vod);
        // More than two, because index 2 is read next: the first two tabs are the fixed ones
        // checked below, and the movies category follows them as "tab2".
        QTRY_VERIFY_WITH_TIMEOUT(vod->categoryList().size() > 2, 20000);
        QCOMPARE(vod->categoryList().at(2).id, u"v-movies"_s);
        // Looks the tab up anew on each call, so it can be polled while tabs are rebuilt. A
        // missing tab gives an empty string instead of a crash.
        const auto tabText = [&rig](int i) {
            QQuickItem *tab = sceneItem(rig.window(), u"tab"_s + QString::number(i));
            return tab ? tab->property("accessibleName").toString() : QString();
        };
        QTRY_COMPARE(tabText(0), u"推荐"_s);
        QCOMPARE(tabText(1), u"首页"_s);

        // The movies grid by keys: its three items, its total, and no "load more" under them.
        QVERIFY(arrowFocusTo(rig.window(), u"tab2"_s));
        rig.key(Qt::Key_Return);
        CategoryListCtr *grid = nullptr;
        // Grid controllers are registered under a tag made from library and category, so the
        // lookup needs the same pair. It is null until the grid has been opened, which the wait
        // below allows for.
        const QString tag = CategoryListCtr::tagFor(shown->library.idValue(), u"v-movies"_s);
        QTRY_VERIFY_WITH_TIMEOUT((grid = rig.registry.lookup<CategoryListCtr>(tag)) && grid->items()->count() == 3,
                                 20000);
        QQuickItem *total = nullptr;
        QTRY_VERIFY((total = sceneItem(rig.window(), u"totalText"_s)));
        QTRY_COMPARE(total->property("text").toString(), u"共3个资源"_s);
        // The controller's end state and the two items under the grid are checked separately, so a
        // view that ignores atEnd() is caught too.
        QVERIFY(grid->atEnd());
        QTRY_VERIFY(!sceneItem(rig.window(), u"loadMoreButton"_s));
        QVERIFY(sceneItem(rig.window(), u"noMoreText"_s));
        rig.shot(u"home-complete-grid.png"_s);

        // English by keys: settings, the language row, English; the dialog closes on the choice.
        QVERIFY(openSettingPageByKeyboard(rig));
        QTRY_COMPARE(rig.focusedName(), u"外观"_s);
        rig.key(Qt::Key_Down);
        QTRY_COMPARE(rig.focusedName(), u"语言"_s);
        rig.key(Qt::Key_Return);
        // Existing is not enough: an item still at y 0 may not have been placed yet. English
        // stands below another row, so its y is above 0 once the list is laid out.
        QTRY_VERIFY(sceneItem(rig.window(), u"language_en_US"_s)
                    && sceneItem(rig.window(), u"language_en_US"_s)->y() > 0);
        rig.key(Qt::Key_Down);
        QTRY_COMPARE(rig.focusedName(), u"English"_s);
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(!sceneItem(rig.window(), u"languageChooseDialog"_s));
        // Focus must return to the row that opened the dialog, and that row must already carry its
        // new label.
        QTRY_COMPARE(rig.focusedName(), u"Language"_s);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));
        QTRY_COMPARE(tabText(0), u"Trend"_s);
        QCOMPARE(tabText(1), u"Home"_s);
        QTRY_COMPARE(sceneItem(rig.window(), u"totalText"_s)->property("text").toString(), u"3 resources"_s);
        // Compared with translate() rather than a fixed word, so the check is that the side bar
        // agrees with the language now in force.
        QCOMPARE(sceneItem(rig.window(), u"sideItem_vod"_s)->property("accessibleName").toString(),
                 translate(u"vod"_s));
        rig.shot(u"home-english.png"_s);
        // This time the language changes through the service with no settings page involved, and
        // the tabs must follow just the same.
        rig.registry.lookup<LanguageService>()->setLanguage(u"zh_CN"_s);
        QTRY_COMPARE(tabText(0), u"推荐"_s);
    }
};

// The focus ring of the filled buttons, where the program shows them.
class FocusRingUiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Keyboard focus shows on the buttons filled with the primary colour, in both themes: the
    // focused picture differs from the unfocused one along at least a one-pixel line all round.
    void focusRingShowsOnFilledButtons_data()
    {
        QTest::addColumn<int>("themeMode");
        QTest::addColumn<QString>("kind");
        // Two themes by five buttons give ten rows, named like "dark sureButton". The mode numbers
        // are passed on to setThemeMode() unchanged.
        for (const auto &[mode, theme] : {std::pair{1, "light"}, std::pair{2, "dark"}}) {
            for (const char *kind : {"emptyTabButton", "sideItem_vod", "sureButton", "retryButton", "themeSegment"})
                QTest::addRow("%s %s", theme, kind) << mode << QString::fromLatin1(kind);
        }
    }

    void focusRingShowsOnFilledButtons()
    {
        QFETCH(int, themeMode);
        QFETCH(QString, kind);
        WindowRig rig;
        QVERIFY(rig.startAndShow());
        rig.registry.lookup<ThemeService>()->setThemeMode(themeMode);
        QVERIFY(rig.waitForPage(u"homePage"_s));
        QString name = kind;
        // Brings up the screen that holds the button. The first two kinds need no branch, as they
        // are on the home page, whose tab is empty because no library was added.
        if (kind == u"sureButton"_s) {
            QVERIFY(rig.router()->push(u"/libraryEdit"_s, {{u"libraryType"_s, int(LibraryType::Emby)}}));
            QVERIFY(rig.waitForPage(u"libraryEditPage"_s));
        } else if (kind == u"retryButton"_s) {
            rig.usePage(u"/library"_s, "states_page.qml");
            QVERIFY(rig.router()->push(u"/library"_s));
            // Depth 2 is the home page plus this one. The stack must also be idle, or the arrow
            // keys would start during the page change.
            QTRY_VERIFY(rig.router()->depth() == 2 && rig.stackIdle());
        } else if (kind == u"themeSegment"_s) {
            QVERIFY(openSettingPageByKeyboard(rig));
            // The segment of the theme in force, for example "themeSegment_2" in the dark rows.
            name = u"themeSegment_"_s + QString::number(themeMode);
        }
        // Walked to by arrows, as a remote does.
        QVERIFY2(arrowFocusTo(rig.window(), name), qPrintable(rig.focusedObject()));
        QQuickItem *button = sceneItem(rig.window(), name);
        QVERIFY(button);
        QTRY_VERIFY(rig.focusInView());
        // Taken only once the button is in view, since the walk may have scrolled the page. Both
        // pictures must show the button at the same place to be comparable.
        const QImage focused = grabSettled(rig.window());
        // Out of the focus: its scope keeps the focus without a control holding it.
        button->setFocus(false);
        QTRY_VERIFY(!button->hasActiveFocus());
        const QImage plain = grabSettled(rig.window());

        // Scene coordinates serve directly as picture pixels, which holds at a device pixel ratio
        // of 1. Fractional edges are rounded outwards so that no part of the button is lost.
        const QRect area = button->mapRectToScene(QRectF(0, 0, button->width(), button->height())).toAlignedRect();
        // Four pixels more on each side, to take in a ring drawn outside the button's own edge.
        const QRect around = area.adjusted(-4, -4, 4, 4);
        const QString stem = u"focusring-%1-%2"_s.arg(themeMode == 1 ? u"light"_s : u"dark"_s, kind);
        focused.copy(around).scaled(around.size() * 3).save(shotPath(stem + u"-focused.png"_s));
        plain.copy(around).scaled(around.size() * 3).save(shotPath(stem + u"-plain.png"_s));
        const int changed = clearlyChangedPixels(focused, plain, around);
        // The button's perimeter is the least that must change. A button of 100 x 40 needs 2 *
        // (100 + 40) = 280 changed pixels among the 108 x 48 = 5184 looked at, so a mark on one
        // side alone, at most 100 pixels for a one-pixel line, fails.
        const int ring = 2 * (area.width() + area.height());
        QVERIFY2(changed >= ring, qPrintable(u"%1 pixels changed of %2 around %3 x %4"_s.arg(changed)
                                                 .arg(around.width() * around.height())
                                                 .arg(area.width())
                                                 .arg(area.height())));
    }
};

TEST_CLASS_XVFB(HomePageUiTest);
TEST_CLASS_XVFB(FocusRingUiTest);

#include "tst_homepageui.moc"
