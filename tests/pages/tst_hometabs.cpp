/*
 * Checks the home screen in four steps: which tabs the stored settings give, which libraries a tab
 * lists and chooses, which categories the video tab builds from a server's answer, and whether a
 * late answer can replace a newer choice. A test fills a HomeRig with settings and libraries, then
 * builds HomeCtr or a single tab controller from it. Loading has two stages that are waited for
 * separately: librariesLoaded reports the list and the choice, contentLoaded what the chosen
 * library's driver answered. The last tests hold one answer back, switch library and then let the
 * old answer in.
 */
#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/registry/serviceregistry.h"
#include "core/settings/settingservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "library/driver/drivermanager.h"
#include "library/driver/operationsets.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"
#include "pages/home/audiobook/audiobooktabctr.h"
#include "pages/home/files/filehomectr.h"
#include "pages/home/homectr.h"
#include "pages/home/live/livehomectr.h"
#include "pages/home/music/musichomectr.h"
#include "pages/home/vod/vodhomectr.h"
#include "homerig.h"
#include "support/fakeaudiobookshelfserver.h"
#include "support/fakemediabrowserserver.h"
#include "support/fixtureserver.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Ids in the order the tab lists them, so comparisons check the order too. The cast is there only
// to call libraries() on a const controller; nothing is changed through it.
QList<qint64> idsOf(const HomeTabCtr &ctr)
{
    QList<qint64> ids;
    for (const LibraryBean &l : const_cast<HomeTabCtr &>(ctr).libraries()->libraries())
        ids << l.idValue();
    return ids;
}

// Loads the tab's libraries and waits for the list and the choice.
bool loadTab(HomeTabCtr &ctr)
{
    // Connected before loading starts so that an early signal is counted. This waits for the
    // libraries only; the chosen library's content may still be on its way when loadTab returns.
    QSignalSpy loaded(&ctr, &HomeTabCtr::librariesLoaded);
    ctr.loadLibraries();
    // The library table may answer before the call returns.
    return !loaded.isEmpty() || loaded.wait(10000);
}

// A view's id is the prefix plus its name: "v-" with A and B gives v-A and v-B. No names give an
// empty Items array, which is a valid answer without views.
QByteArray viewsBody(const QStringList &names, const QString &prefix)
{
    QJsonArray items;
    for (const QString &n : names)
        items.append(QJsonObject{{u"Id"_s, prefix + n}, {u"Name"_s, n}, {u"CollectionType"_s, u"movies"_s}});
    return QJsonDocument(QJsonObject{{u"Items"_s, items}}).toJson(QJsonDocument::Compact);
}

// Keeps the list order, so the tests also pin where the built-in entries stand among the server's
// views.
QStringList categoryIds(const VodHomeCtr &ctr)
{
    QStringList ids;
    for (const CategoryBean &c : ctr.categoryList())
        ids << c.id;
    return ids;
}

// Holds the music views of the libraries whose address it names until release(); the others
// answer on the next turn. One gate for the whole test, reset by the fixture.
class HeldMusicViews : public QObject
{
    Q_OBJECT
public:
    // Compared with a library's whole address, so "/slow" alone would hold nothing.
    QStringList heldUrls;
    // Calls that have been held so far. It never goes down, so a test reads it as "the request has
    // got this far" and not as the number still waiting.
    int waiting = 0;
    // Counts held and unheld calls alike, just before each one answers.
    int answered = 0;
    // Wakes only the calls already waiting on the signal; a held address asked again afterwards
    // waits for another release().
    void release() { Q_EMIT released(); }
Q_SIGNALS:
    void released();
};
// The drivers are made by a factory that receives only a DriverContext, so they find the gate
// through this pointer. It must point to a living gate whenever a HeldMusicDriver is asked for its
// views.
HeldMusicViews *g_heldMusicViews = nullptr;

// A music library whose one view is named after its address.
class HeldMusicDriver : public BaseDriver, public MusicDriver
{
public:
    using BaseDriver::BaseDriver;
    QString driverName() const override { return u"HeldMusicDriver"_s; }
    QCoro::Task<DriverResult<QList<CategoryBean>>> getMusicLibraries() override
    {
        const QString url = library().urlText();
        // Read once into a local, so the coroutine goes on with the same gate after it resumes,
        // whatever the global pointer holds by then.
        HeldMusicViews *gate = g_heldMusicViews;
        if (gate->heldUrls.contains(url)) {
            // Raised before the suspension, so a test that sees the count knows that the call has
            // arrived and not yet been answered.
            ++gate->waiting;
            co_await qCoro(gate, &HeldMusicViews::released);
        } else {
            // Even an unheld answer is given only after a trip through the event loop, as a
            // server's would be, so callers never get it within their own call.
            QTimer turn;
            turn.setSingleShot(true);
            turn.start(0);
            co_await turn;
        }
        ++gate->answered;
        co_return DriverResult<QList<CategoryBean>>::ok({CategoryBean{u"view-"_s + QUrl(url).path().mid(1), url,
                                                                      std::nullopt, std::nullopt}});
    }
};

// The answer of a server with a single book library, enough to tell by its id which server a tab
// is showing.
QByteArray absLibrariesBody(const QString &id, const QString &name)
{
    const QJsonArray libraries{QJsonObject{{u"id"_s, id}, {u"name"_s, name}, {u"mediaType"_s, u"book"_s}}};
    return QJsonDocument(QJsonObject{{u"libraries"_s, libraries}}).toJson(QJsonDocument::Compact);
}

// Group names in list order, for comparison with the group-title values of the test playlists.
QStringList groupNames(const LiveHomeCtr &ctr)
{
    QStringList names;
    for (const CategoryBean &c : ctr.groupList())
        names << c.name;
    return names;
}

} // namespace

// The tab list, the current index across reloads and the tab controllers' registration.

// A complete home-settings record with the named switches on and every other one off.
QString homeRecord(const QStringList &on)
{
    QJsonObject o;
    // Writes all eight keys, true or false, since a key left out would read as on. With only
    // show_vod given, the record has show_vod true and the other seven false.
    for (const QString &key : {u"show_trend"_s, u"show_vod"_s, u"show_live"_s, u"show_folder"_s, u"show_music"_s,
                               u"show_history"_s, u"show_library"_s, u"show_audiobook"_s})
        o.insert(key, on.contains(key));
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Each test stores a home-settings record before HomeCtr is built, since the tabs are first set up
// from it. Tests that change the tabs later store a new record and call loadHomeTabs() to have it
// read.
class HomeTabsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tabListFollowsTheHomeSettings_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("tabs");
        // A stored record names every key: an absent key reads as on.
        QTest::newRow("vod and folder") << QVariant(homeRecord({u"show_vod"_s, u"show_folder"_s}))
                                        << QStringList{u"vod"_s, u"folder"_s};
        // Switches set in another order still give the fixed order.
        QTest::newRow("history and library too")
            << QVariant(homeRecord({u"show_library"_s, u"show_history"_s, u"show_folder"_s, u"show_vod"_s}))
            << QStringList{u"vod"_s, u"folder"_s, u"history"_s, u"library"_s};
        // Gives seven tabs from eight switches: show_trend has no tab of its own and only affects
        // the video tab's categories.
        QTest::newRow("empty record: every key absent reads on")
            << QVariant(u"{}"_s)
            << QStringList{u"vod"_s, u"live"_s, u"music"_s, u"audiobook"_s, u"folder"_s, u"history"_s, u"library"_s};
        // Differs from the empty record above: with no record at all the defaults apply, and these
        // leave out audiobook, history and library.
        QTest::newRow("nothing stored: defaults")
            << QVariant() << QStringList{u"vod"_s, u"live"_s, u"music"_s, u"folder"_s};
        // No tabs is a valid result; the search entry below must still name a search type.
        QTest::newRow("every tab off") << QVariant(homeRecord({})) << QStringList{};
    }
    void tabListFollowsTheHomeSettings()
    {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, tabs);
        HomeRig rig;
        rig.storeHome(stored);
        // Must exist before HomeCtr is built and registered, because the expected lines are logged
        // during that step.
        LogCapture log;
        auto *home = rig.registry.registerService(std::make_unique<HomeCtr>(rig.homeDeps()));
        QCOMPARE(home->tabNames(), tabs);
        QVERIFY(log.contains(u"首页设置 "_s));
        // The line carries the number of tabs and the index: two tabs give "2 => 0".
        QVERIFY(log.contains(u"首页tab "_s + QString::number(tabs.size()) + u" => 0"_s));
        // A search entry without a current tab names "vod".
        home->openSearchPage(home->currentTabName(), QString());
        QCOMPARE(rig.pushed.constLast().first, u"/search"_s);
        QCOMPARE(rig.pushed.constLast().second.value(u"searchType"_s).toString(),
                 tabs.isEmpty() ? u"vod"_s : tabs.constFirst());
    }

    void currentIndexAfterAReload_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("jumps");
        // Three tabs have 2 as their last index, so 4 is pulled back to 2. Indexes 1 and 0 still
        // fit and stay, and then no page change may be announced.
        QTest::newRow("index 4, three tabs left") << 4 << 2 << true;
        QTest::newRow("index 1, three tabs left") << 1 << 1 << false;
        QTest::newRow("index 0, three tabs left") << 0 << 0 << false;
    }
    void currentIndexAfterAReload()
    {
        QFETCH(int, index);
        QFETCH(int, expected);
        QFETCH(bool, jumps);
        HomeRig rig;
        // The empty record gives seven tabs, so index 4 is valid before the reload.
        rig.storeHome(u"{}"_s);
        auto *home = rig.registry.registerService(std::make_unique<HomeCtr>(rig.homeDeps()));
        home->jumpToTab(index);
        QCOMPARE(home->currentIndex(), index);
        // Created after the first jump, so only a page change caused by the reload is counted.
        QSignalSpy pager(home, &HomeCtr::pageIndexChanged);
        rig.storeHome(homeRecord({u"show_vod"_s, u"show_folder"_s, u"show_history"_s}));
        home->loadHomeTabs();
        QCOMPARE(home->tabNames().size(), 3);
        QCOMPARE(home->currentIndex(), expected);
        QCOMPARE(home->pageIndex(), expected);
        // Compared as a yes or no: how often the signal comes during a jump is left open.
        QCOMPARE(pager.size() > 0, jumps);
        QCOMPARE(home->currentTabName(), home->tabNames().at(expected));
    }

    void tabControllersAreRegisteredOnce()
    {
        HomeRig rig;
        rig.storeHome(homeRecord({u"show_vod"_s, u"show_folder"_s}));
        auto *home = rig.registry.registerService(std::make_unique<HomeCtr>(rig.homeDeps()));
        auto *vod = rig.registry.lookup<VodHomeCtr>();
        QVERIFY(vod);
        QVERIFY(rig.registry.lookup<FileHomeCtr>());
        QVERIFY(!rig.registry.lookup<LiveHomeCtr>());
        // Counted after the first tab load, so the final check shows how many controllers the two
        // reloads added.
        const qsizetype size = rig.registry.size();

        // Turns the video tab off and the live tab on, while the folder tab stays.
        rig.storeHome(homeRecord({u"show_live"_s, u"show_folder"_s}));
        home->loadHomeTabs();
        // A switched-off tab keeps its controller.
        QCOMPARE(rig.registry.lookup<VodHomeCtr>(), vod);
        QVERIFY(rig.registry.lookup<LiveHomeCtr>());
        rig.storeHome(homeRecord({u"show_vod"_s, u"show_live"_s, u"show_folder"_s}));
        home->loadHomeTabs();
        QCOMPARE(rig.registry.lookup<VodHomeCtr>(), vod);
        // Only the live tab's controller is new. The video tab was switched off and on again
        // without a second registration.
        QCOMPARE(rig.registry.size(), size + 1);
        QCOMPARE(home->tabController(0), vod);
    }

    // Only the video and file tabs have controllers here. A change in the library store must
    // reload those and pass over the live, music and audiobook tabs without failing.
    void libraryChangeReloadsRegisteredTabsAndSkipsTheOthers()
    {
        HomeRig rig;
        LibraryStore store(LibraryStore::Deps{&rig.database, &rig.settings, &rig.drivers});
        rig.storeHome(homeRecord({u"show_vod"_s, u"show_folder"_s}));
        HomeCtr::Deps deps = rig.homeDeps();
        deps.store = &store;
        rig.registry.registerService(std::make_unique<HomeCtr>(std::move(deps)));
        auto *vod = rig.registry.lookup<VodHomeCtr>();
        // Waits until the first load has ended with no library. Otherwise its librariesLoaded
        // could be taken for the reload that the store sets off below.
        QVERIFY(QTest::qWaitFor([&] { return vod->state().status == KStatusType::EMPTY; }, 10000));
        rig.add(LibraryType::Emby, u"added"_s);
        LogCapture log;
        // Connected after the library is added and before the store refreshes, so the signal
        // counted belongs to the refresh.
        QSignalSpy reloaded(vod, &HomeTabCtr::librariesLoaded);
        store.refreshLibraries();
        QVERIFY(!reloaded.isEmpty() || reloaded.wait(10000));
        QCOMPARE(vod->currentLibraryName(), u"added"_s);
        QVERIFY(log.contains(u"LiveHomeCtr 未注册"_s));
        QVERIFY(log.contains(u"MusicHomeCtr 未注册"_s));
        QVERIFY(log.contains(u"AudiobookTabCtr 未注册"_s));
        // The file tab does have a controller, so it must not be among those logged as not
        // registered.
        QVERIFY(!log.contains(u"FileHomeCtr 未注册"_s));
    }
};

// Which libraries each tab lists and which one it chooses, over the encrypted library table.
class HomeLibraryChoiceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The saved choice wins while its library exists. Once that library is gone, the first one in
    // the list is chosen and saved in its place.
    void savedChoiceAndItsFallback()
    {
        HomeRig rig;
        const LibraryBean a = rig.add(LibraryType::Emby, u"a"_s);
        const LibraryBean b = rig.add(LibraryType::Emby, u"b"_s);
        const LibraryBean c = rig.add(LibraryType::Emby, u"c"_s);
        // Saves the second of three, so neither "take the first" nor "take the last" would pass by
        // luck.
        rig.settings.saveLibraryVodChoose(static_cast<int>(b.idValue()));
        VodHomeCtr vod(rig.tabDeps());
        QVERIFY(loadTab(vod));
        QCOMPARE(idsOf(vod), (QList<qint64>{a.idValue(), b.idValue(), c.idValue()}));
        QCOMPARE(vod.currentLibrary().idValue(), b.idValue());
        QCOMPARE(rig.settings.getLibraryVodChoose(), int(b.idValue()));

        // Removes the very library the setting names, so the stored id now points to nothing in
        // the list.
        rig.remove(b);
        QVERIFY(loadTab(vod));
        QCOMPARE(vod.currentLibrary().idValue(), a.idValue());
        QCOMPARE(rig.settings.getLibraryVodChoose(), int(a.idValue()));
    }

    // Adds one library or more for each tab, loads all five tabs from the same table and compares
    // what each one lists.
    void eachTabListsItsTypesOnTheHomeScreen()
    {
        HomeRig rig;
        const LibraryBean emby = rig.add(LibraryType::Emby, u"emby"_s);
        const LibraryBean pro = rig.add(LibraryType::TavolenPro, u"pro"_s);
        // The 0 keeps this one off the home screen. It is an Emby library like the first, so its
        // absence from the video and music lists is due to that value alone.
        const LibraryBean offHome = rig.add(LibraryType::Emby, u"off home"_s, 0);
        const LibraryBean gd = rig.add(LibraryType::GdMusic, u"gd"_s);
        const LibraryBean navi = rig.add(LibraryType::Navidrom, u"navi"_s);
        const LibraryBean iptv = rig.add(LibraryType::Iptv, u"iptv"_s);
        const LibraryBean dav = rig.add(LibraryType::Webdav, u"dav"_s);
        const LibraryBean abs = rig.add(LibraryType::Audiobookshelf, u"abs"_s);
        // These two are added for the checks but their ids are never read: they must appear in
        // none of the lists below.
        Q_UNUSED(offHome)
        Q_UNUSED(gd)
        VodHomeCtr vod(rig.tabDeps());
        MusicHomeCtr music(rig.tabDeps());
        LiveHomeCtr live(rig.tabDeps());
        FileHomeCtr files(rig.tabDeps());
        AudiobookTabCtr books(rig.tabDeps());
        for (HomeTabCtr *t : std::initializer_list<HomeTabCtr *>{&vod, &music, &live, &files, &books})
            QVERIFY(loadTab(*t));
        // The Emby library shows up here and in the music list as well, while the TavolenPro one
        // is for the video tab only.
        QCOMPARE(idsOf(vod), (QList<qint64>{emby.idValue(), pro.idValue()}));
        QCOMPARE(idsOf(music), (QList<qint64>{emby.idValue(), navi.idValue()}));
        QCOMPARE(idsOf(live), (QList<qint64>{iptv.idValue()}));
        QCOMPARE(idsOf(files), (QList<qint64>{dav.idValue()}));
        QCOMPARE(idsOf(books), (QList<qint64>{abs.idValue()}));
        // Loading the file tab puts it at the root of the chosen library.
        QCOMPARE(files.lastPath(), u"/"_s);

        // One Emby library in the video and the music tab: two separate choices.
        vod.selectLibrary(pro.idValue());
        music.switchLibrary(navi.idValue());
        QCOMPARE(rig.settings.getLibraryVodChoose(), int(pro.idValue()));
        QCOMPARE(rig.settings.getLibraryMusicChoose(), int(navi.idValue()));
        // Choosing the shared Emby library for music must leave the video tab on the other one,
        // both in the settings and in the running controller.
        music.switchLibrary(emby.idValue());
        QCOMPARE(rig.settings.getLibraryVodChoose(), int(pro.idValue()));
        QCOMPARE(vod.currentLibrary().idValue(), pro.idValue());
    }

    void teenModeHidesAdultLibrariesAndTheirChoice()
    {
        HomeRig rig;
        const LibraryBean plain = rig.add(LibraryType::Emby, u"plain"_s);
        // The last 1 marks the library as adult; the one before it puts it on the home screen.
        const LibraryBean adult = rig.add(LibraryType::Emby, u"adult"_s, 1, 1);
        rig.settings.saveLibraryVodChoose(static_cast<int>(adult.idValue()));
        VodHomeCtr vod(rig.tabDeps());
        QVERIFY(loadTab(vod));
        // With teen mode off the saved adult library is chosen as usual, so the change further
        // down comes from the mode and not from the list.
        QCOMPARE(vod.currentLibrary().idValue(), adult.idValue());
        // Takes effect at the next load: the adult library drops out of the list, the choice falls
        // to the remaining one, and the saved id is overwritten with it.
        rig.settings.saveTeenMode(true);
        QVERIFY(loadTab(vod));
        QCOMPARE(idsOf(vod), (QList<qint64>{plain.idValue()}));
        QCOMPARE(vod.currentLibrary().idValue(), plain.idValue());
        QCOMPARE(rig.settings.getLibraryVodChoose(), int(plain.idValue()));
    }

    // A library exists, but not of this tab's type. The tab must show its empty view, and the
    // current library's name is then an empty string.
    void noLibraryOfTheTabShowsTheEmptyView()
    {
        HomeRig rig;
        rig.add(LibraryType::Emby, u"emby"_s);
        AudiobookTabCtr books(rig.tabDeps());
        QVERIFY(loadTab(books));
        QCOMPARE(books.state().status, KStatusType::EMPTY);
        QCOMPARE(books.currentLibraryName(), QString());
    }
};

// The video tab's categories through a fake Emby server.
class VodCategoriesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Covers three outcomes: categories with a good answer, the built-in entries alone when the
    // server has no views, and nothing at all when the answer fails.
    void categoriesOfTheViews_data()
    {
        QTest::addColumn<FixtureResponse>("views");
        QTest::addColumn<bool>("trend");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QVariant>("error");
        const FixtureResponse two = FixtureResponse::json(viewsBody({u"A"_s, u"B"_s}, u"v-"_s));
        // The entries trend and home come before the server's views, which keep their own order;
        // trend appears only when its setting is on.
        QTest::newRow("views with trend") << two << true << int(KStatusType::MAIN)
                                          << QStringList{u"trend"_s, u"home"_s, u"v-A"_s, u"v-B"_s} << QVariant();
        QTest::newRow("views without trend")
            << two << false << int(KStatusType::MAIN) << QStringList{u"home"_s, u"v-A"_s, u"v-B"_s} << QVariant();
        // A readable answer without views keeps trend and home, but still counts as an error that
        // says there is no data.
        QTest::newRow("no views") << FixtureResponse::json(viewsBody({}, u"v-"_s)) << true << int(KStatusType::ERROR)
                                  << QStringList{u"trend"_s, u"home"_s} << QVariant(u"query_no_data"_s);
        // A failure says its cause (the texts are the keys here: no translation is loaded).
        QTest::newRow("failed query") << FixtureResponse::text("boom", 500) << true << int(KStatusType::ERROR)
                                      << QStringList{} << QVariant(u"server_error"_s);
        // An HTML page where JSON is expected gets its own cause, apart from the one for a failed
        // status.
        QTest::newRow("html answer") << FixtureResponse::text("<html>hi</html>") << true << int(KStatusType::ERROR)
                                     << QStringList{} << QVariant(u"server_answer_unreadable"_s);
    }
    void categoriesOfTheViews()
    {
        QFETCH(FixtureResponse, views);
        QFETCH(bool, trend);
        QFETCH(int, status);
        QFETCH(QStringList, ids);
        QFETCH(QVariant, error);
        HomeRig rig(true);
        FakeMediaBrowserServer fake(FakeMediaBrowserServer::Flavor::Emby);
        QVERIFY(fake.start());
        fake.addUser(u"alice"_s, u"pw"_s, u"u-alice"_s, u"tok-a"_s);
        // The route belongs to user u-alice. The library added below carries the same user id and
        // token, so its request for views goes to this path.
        fake.server().route("GET", u"/emby/Users/u-alice/Views"_s, views);
        HomeSettingBean home;
        home.show_trend = trend;
        rig.settings.saveHomeSetting(home);
        rig.add(LibraryType::Emby, u"emby"_s, 1, 0, fake.baseUrl(), u"alice"_s, u"pw"_s,
                mediaBrowserSignedIn(u"u-alice"_s, u"tok-a"_s));
        VodHomeCtr vod(rig.tabDeps());
        // Watches contentLoaded and not librariesLoaded: the categories are known only after the
        // server's answer, which comes after the libraries have been listed.
        QSignalSpy content(&vod, &HomeTabCtr::contentLoaded);
        vod.loadLibraries();
        QVERIFY(content.wait(15000));
        QCOMPARE(int(vod.state().status), status);
        QCOMPARE(categoryIds(vod), ids);
        // A good answer is expected to leave an invalid QVariant here, and the two failures and
        // the empty answer each leave their own key.
        QCOMPARE(vod.state().errorMessageValue(), error);
    }

    // Two users of one server stand for two libraries. Alice's views are delayed and Bob's are
    // not, and since each user has a path of their own, the delay hits only the first library.
    void aLaterChoiceOvertakesADelayedAnswer()
    {
        HomeRig rig(true);
        FakeMediaBrowserServer fake(FakeMediaBrowserServer::Flavor::Emby);
        QVERIFY(fake.start());
        fake.addUser(u"alice"_s, u"pw"_s, u"u-alice"_s, u"tok-a"_s);
        fake.addUser(u"bob"_s, u"pw"_s, u"u-bob"_s, u"tok-b"_s);
        // How long the first answer is held, in milliseconds. The wait near the end lasts 600 +
        // 400 = 1000 and starts after the slow request has reached the server, so it outlasts the
        // hold.
        constexpr int kDelayMs = 600;
        fake.server().route("GET", u"/emby/Users/u-alice/Views"_s,
                            FixtureResponse::json(viewsBody({u"Slow"_s}, u"a-"_s)).withDelay(kDelayMs));
        fake.server().route("GET", u"/emby/Users/u-bob/Views"_s,
                            FixtureResponse::json(viewsBody({u"Fast"_s}, u"b-"_s)));
        rig.settings.saveHomeSetting(HomeSettingBean{});
        const LibraryBean first = rig.add(LibraryType::Emby, u"alice"_s, 1, 0, fake.baseUrl(), u"alice"_s, u"pw"_s,
                                          mediaBrowserSignedIn(u"u-alice"_s, u"tok-a"_s));
        const LibraryBean second = rig.add(LibraryType::Emby, u"bob"_s, 1, 0, fake.baseUrl(), u"bob"_s, u"pw"_s,
                                           mediaBrowserSignedIn(u"u-bob"_s, u"tok-b"_s));
        // Makes the slow library the one that the tab loads by itself, so its request is already
        // under way when the second is chosen.
        rig.settings.saveLibraryVodChoose(static_cast<int>(first.idValue()));
        VodHomeCtr vod(rig.tabDeps());
        QVERIFY(loadTab(vod));
        QCOMPARE(vod.currentLibrary().idValue(), first.idValue());
        // The first library's views are asked for and held back by the server.
        QVERIFY(QTest::qWaitFor([&] { return !fake.server().requestsTo(u"/emby/Users/u-alice/Views"_s).isEmpty(); },
                                10000));
        // Created while the first answer is still held, so the one signal counted should come from
        // the second library.
        QSignalSpy content(&vod, &HomeTabCtr::contentLoaded);
        vod.selectLibrary(second.idValue());
        QVERIFY(content.wait(10000));
        QCOMPARE(categoryIds(vod), (QStringList{u"trend"_s, u"home"_s, u"b-Fast"_s}));
        // Let the held answer arrive: it changes nothing.
        QTest::qWait(kDelayMs + 400);
        // Still one: a late answer that was dropped must not announce content either, even if the
        // list had stayed right.
        QCOMPARE(content.size(), 1);
        QCOMPARE(categoryIds(vod), (QStringList{u"trend"_s, u"home"_s, u"b-Fast"_s}));
        QCOMPARE(vod.currentLibrary().idValue(), second.idValue());
    }
};

// Each content tab, like the video tab: a second choice made while the first library's answer is
// held back shows only the second library's content, also once the held answer arrives.
class HomeTabStaleAnswerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void liveGroupsOfALaterChoice()
    {
        HomeRig rig(true);
        FixtureServer server;
        QVERIFY(server.listen());
        constexpr int kDelayMs = 600;
        // A playlist with one channel in the group "Slow". The other playlist has one in "Fast",
        // so the group names tell whose list is shown.
        server.route("GET", u"/slow.m3u"_s,
                     FixtureResponse::text("#EXTM3U\n#EXTINF:-1 group-title=\"Slow\",S\nhttp://127.0.0.1:9/s\n")
                         .withDelay(kDelayMs));
        server.route("GET", u"/fast.m3u"_s,
                     FixtureResponse::text("#EXTM3U\n#EXTINF:-1 group-title=\"Fast\",F\nhttp://127.0.0.1:9/f\n"));
        const LibraryBean first = rig.add(LibraryType::Iptv, u"slow"_s, 1, 0, server.url(u"/slow.m3u"_s).toString());
        const LibraryBean second = rig.add(LibraryType::Iptv, u"fast"_s, 1, 0, server.url(u"/fast.m3u"_s).toString());
        rig.settings.saveLibraryLiveChoose(static_cast<int>(first.idValue()));
        LiveHomeCtr live(rig.tabDeps());
        QVERIFY(loadTab(live));
        QCOMPARE(live.currentLibrary().idValue(), first.idValue());
        // Goes on only when the slow playlist has been asked for. Switching earlier might mean
        // that no request was ever held, and the test would prove nothing.
        QVERIFY(QTest::qWaitFor([&] { return !server.requestsTo(u"/slow.m3u"_s).isEmpty(); }, 10000));
        QSignalSpy content(&live, &HomeTabCtr::contentLoaded);
        live.selectLibrary(second.idValue());
        QVERIFY(content.wait(10000));
        QCOMPARE(groupNames(live), QStringList{u"Fast"_s});
        // The first library's driver keeps the held list once it arrives: by then its answer
        // has been handed back.
        auto slowDriver = std::dynamic_pointer_cast<LiveChannelDriver>(rig.drivers.getDriver(first));
        // The cast gives null if the library's driver offers no live channels, and the polling
        // below would then have nothing to call.
        QVERIFY(slowDriver);
        QVERIFY(QTest::qWaitFor([&] { return QCoro::waitFor(slowDriver->getLiveGroup(0)).success; }, kDelayMs + 10000));
        // Lets work that is already queued run, so that a wrong late update would show up before
        // the checks.
        QCoreApplication::processEvents();
        QCOMPARE(content.size(), 1);
        QCOMPARE(groupNames(live), QStringList{u"Fast"_s});
        QCOMPARE(live.currentLibrary().idValue(), second.idValue());
        QCOMPARE(live.state().status, KStatusType::MAIN);
    }

    void musicViewOfALaterChoice()
    {
        HomeRig rig;
        HeldMusicViews gate;
        g_heldMusicViews = &gate;
        // Declared after the gate, so it runs before the gate is destroyed, also when a failed
        // check returns early. No pointer to a dead gate is left for the next test.
        const auto unset = qScopeGuard([] { g_heldMusicViews = nullptr; });
        // Registered before the tab loads, so both Navidrom libraries are served by
        // HeldMusicDriver and no server is needed.
        rig.drivers.registerDriver(LibraryType::Navidrom,
                                   [](DriverContext c) { return std::make_shared<HeldMusicDriver>(std::move(c)); });
        // Names the first library only, so the second one answers on the next turn of the event
        // loop.
        gate.heldUrls << u"http://127.0.0.1:9/slow"_s;
        const LibraryBean first = rig.add(LibraryType::Navidrom, u"slow"_s, 1, 0, u"http://127.0.0.1:9/slow"_s);
        const LibraryBean second = rig.add(LibraryType::Navidrom, u"fast"_s, 1, 0, u"http://127.0.0.1:9/fast"_s);
        rig.settings.saveLibraryMusicChoose(static_cast<int>(first.idValue()));
        MusicHomeCtr music(rig.tabDeps());
        QVERIFY(loadTab(music));
        QCOMPARE(music.currentLibrary().idValue(), first.idValue());
        // The first library's call is now suspended at the gate. From here the order of the
        // answers is set by release() and not by a delay.
        QVERIFY(QTest::qWaitFor([&] { return gate.waiting == 1; }, 10000));
        QSignalSpy content(&music, &HomeTabCtr::contentLoaded);
        music.switchLibrary(second.idValue());
        QVERIFY(content.wait(10000));
        QCOMPARE(music.currentMusicViewId(), u"view-fast"_s);
        // The held answer arrives after the later one.
        gate.release();
        // Two answers are the second library's and then the held one. Reaching 2 shows that the
        // old call has resumed, so the checks that follow really come after it.
        QVERIFY(QTest::qWaitFor([&] { return gate.answered == 2; }, 10000));
        QCoreApplication::processEvents();
        QCOMPARE(content.size(), 1);
        QCOMPARE(music.currentMusicViewId(), u"view-fast"_s);
        QCOMPARE(music.currentLibrary().idValue(), second.idValue());
        QCOMPARE(music.state().status, KStatusType::MAIN);
    }

    // Two servers are used because both libraries are asked for the same path, so the delay has to
    // be set on one server and not on a path.
    void audiobookLibrariesOfALaterChoice()
    {
        HomeRig rig(true);
        FakeAudiobookshelfServer slow;
        FakeAudiobookshelfServer fast;
        QVERIFY(slow.start());
        QVERIFY(fast.start());
        // The library lists alone, answered to any caller; the first one held back.
        constexpr int kDelayMs = 600;
        slow.server().route("GET", u"/api/libraries"_s,
                            FixtureResponse::json(absLibrariesBody(u"lib-slow"_s, u"Slow"_s)).withDelay(kDelayMs));
        fast.server().route("GET", u"/api/libraries"_s,
                            FixtureResponse::json(absLibrariesBody(u"lib-fast"_s, u"Fast"_s)));
        // The token is stored with the library as JSON; the fake routes answer whatever caller
        // they get, so it only has to be there.
        const LibraryBean first = rig.add(LibraryType::Audiobookshelf, u"slow"_s, 1, 0, slow.baseUrl(), u"alice"_s,
                                          u"pw"_s, u"{\"token\":\"tok-a\"}"_s);
        const LibraryBean second = rig.add(LibraryType::Audiobookshelf, u"fast"_s, 1, 0, fast.baseUrl(), u"bob"_s,
                                           u"pw"_s, u"{\"token\":\"tok-b\"}"_s);
        rig.settings.saveLibraryAudiobookChoose(static_cast<int>(first.idValue()));
        AudiobookTabCtr books(rig.tabDeps());
        QVERIFY(loadTab(books));
        QCOMPARE(books.currentLibrary().idValue(), first.idValue());
        QVERIFY(QTest::qWaitFor([&] { return !slow.requestsTo(u"/api/libraries"_s).isEmpty(); }, 10000));
        // Connected once the slow request has been seen, so it counts what the second choice
        // brings and would also count a late signal from the first.
        QSignalSpy content(&books, &HomeTabCtr::contentLoaded);
        books.selectLibrary(second.idValue());
        QVERIFY(content.wait(10000));
        QCOMPARE(books.serverLibraryList().size(), 1);
        QCOMPARE(books.serverLibraryList().constFirst().id, u"lib-fast"_s);
        // Let the held answer arrive: it changes nothing.
        QTest::qWait(kDelayMs + 400);
        // The count, the list and the current library are all checked again, since a late answer
        // could spoil one of them and leave the others right.
        QCOMPARE(content.size(), 1);
        QCOMPARE(books.serverLibraryList().size(), 1);
        QCOMPARE(books.serverLibraryList().constFirst().id, u"lib-fast"_s);
        QCOMPARE(books.currentLibrary().idValue(), second.idValue());
    }
};

TEST_CLASS(HomeTabsTest);
TEST_CLASS(HomeLibraryChoiceTest);
TEST_CLASS(VodCategoriesTest);
TEST_CLASS(HomeTabStaleAnswerTest);

#include "tst_hometabs.moc"
