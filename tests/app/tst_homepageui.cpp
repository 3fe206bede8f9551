#include "shellrig.h"
#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"
#include "pages/home/homectr.h"
#include "pages/home/vod/vodhomectr.h"
#include "support/testregistry.h"

using namespace Qt::StringLiterals;

namespace {

struct HomeUiRig : ShellRig
{
    bool startAndShow()
    {
        if (!start())
            return false;
        window()->requestActivate();
        return QTest::qWaitForWindowActive(window());
    }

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

    QString focusedName() const
    {
        QQuickItem *f = window()->activeFocusItem();
        return f ? f->property("accessibleName").toString() : QString();
    }
};

} // namespace

// The home page in the real window: both frames, driven by the keyboard alone.
class HomePageUiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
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
        home->loadHomeTabs();
        rig.registry.lookup<LibraryStore>()->refreshLibraries();
        QCOMPARE(home->tabNames(), (QStringList{u"vod"_s, u"folder"_s}));
        QTRY_VERIFY(sceneItem(rig.window(), u"sideItem_vod"_s));
        QVERIFY(sceneItem(rig.window(), u"sideItem_folder"_s));
        QVERIFY(!sceneItem(rig.window(), u"sideItem_live"_s));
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
        QTRY_COMPARE(sceneItem(rig.window(), u"homeDesktopBody"_s)->property("selectedIndex").toInt(), 1);
        home->jumpToTab(0);

        // The toggle extends the bar.
        sceneItem(rig.window(), u"homeSideToggle"_s)->forceActiveFocus();
        rig.key(Qt::Key_Return);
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
        home->jumpToTab(1);
        QCOMPARE(home->currentTabName(), u"audiobook"_s);
        QTRY_VERIFY(sceneItem(rig.window(), u"emptyTabButton"_s));
        rig.shot(u"home-empty-tab.png"_s);
        only.show_audiobook = false;
        settings->saveHomeSetting(only);
        home->jumpToTab(0);
        home->loadHomeTabs();

        // TV frame: no side bar, the same two chips; Left and Right walk them.
        settings->setTvMode(true);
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
};

TEST_CLASS_XVFB(HomePageUiTest);

#include "tst_homepageui.moc"
