/*
 * Drives the controller of a video library's overview page against fake media servers and checks
 * which requests it sends, which state it reports and what a tap on its items does. The tests
 * build an OverviewRig, which prepares settings, a database, drivers and servers; openTab stores
 * and signs in a library and waits for its categories, and overview then attaches the page's
 * controller and waits for its first refresh. Server fixtures that should shape that first refresh
 * must be set before openTab. Category indexes tie the pieces together: two entries come before
 * the library's own categories, so its first category has index 2.
 */
#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/i18n/languageservice.h"
#include "core/registry/serviceregistry.h"
#include "core/settings/settingservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "library/driver/basedriver.h"
#include "library/driver/drivermanager.h"
#include "library/driver/libraryhomedriver.h"
#include "library/driver/operationsets.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "pages/home/vod/libraryhomectr.h"
#include "pages/home/vod/vodhomectr.h"
#include "support/fakeapplecmsserver.h"
#include "support/fakefeiniuserver.h"
#include "support/fakemediabrowserserver.h"
#include "support/keyringlessdatabase.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QAbstractItemModelTester>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// This value and the next are given both to the fake FeiNiu server and to the client settings, so
// the two sides agree; changing them in one place alone would break that.
const QString kOverviewFnSecret = u"Ov5ma45rA7ds3cyF8nb1t8781605348"_s;
const QString kOverviewFnAppKey = u"7A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D"_s;

// A video catalogue whose overview rows carry no library id (as items from outside the user's
// libraries do): one category, one latest item and one random pick.
class OutsideItemsDriver : public BaseDriver, public VideoDriver, public LibraryHomeDriver
{
public:
    using BaseDriver::BaseDriver;
    QString driverName() const override { return u"OutsideItemsDriver"_s; }
    QCoro::Task<DriverResult<QList<CategoryBean>>> getVideoLibraries() override
    {
        co_return DriverResult<QList<CategoryBean>>::ok({CategoryBean{u"c1"_s, u"Films"_s, std::nullopt,
                                                                      std::nullopt}});
    }
    QCoro::Task<DriverResult<QList<VideoBean>>> getLatestVideos(CategoryBean) override
    {
        // Just the id and the name are filled in. The library id stays unset, which is what later
        // sends a tap on this item to the search instead of the player.
        VideoBean v;
        v.id = u"tm-1"_s;
        v.name = u"Dune"_s;
        co_return DriverResult<QList<VideoBean>>::ok({v});
    }
    QCoro::Task<DriverResult<QList<VideoBean>>> getRandomVideos() override
    {
        // The random pick has a different name from the latest item, so the recorded searches show
        // which of the two was tapped.
        VideoBean v;
        v.id = u"tm-2"_s;
        v.name = u"Arrival"_s;
        co_return DriverResult<QList<VideoBean>>::ok({v});
    }
};

// Stands in for the category tab bar: records where it was asked to move.
class TabBarProbe : public QObject
{
    Q_OBJECT
public:
    QList<int> moves;
    // Appends instead of keeping the last index, so a test can see both a missing and a repeated
    // move.
    void animateTo(int index) { moves << index; }
};

// The video tab over the built-in drivers (and the outside catalogue as Apple-CMS when asked),
// with the fake Emby, FeiNiu and Apple-CMS servers, recording what the overview opens.
struct OverviewRig
{
    // Members are constructed in the order they are declared: the settings have to come before the
    // HTTP factory that takes their address. The registry comes after the database, settings and
    // drivers, so the controllers it owns are destroyed before the services they point to.
    TempXdg xdg;
    LanguageService language{nullptr};
    SettingService settings;
    DatabaseService database{keyringlessDatabase()};
    HttpClientFactory http{&settings};
    UserAgentService ua;
    MediaBrowserUserAgentService mbua;
    DriverManager drivers;
    ServiceRegistry registry;
    FakeMediaBrowserServer emby{FakeMediaBrowserServer::Flavor::Emby};
    FakeFeiNiuServer feiniu{kOverviewFnSecret, kOverviewFnAppKey};
    FakeAppleCmsServer cms;
    // Library id and video id of each request to open a video, in the order they came.
    QList<QPair<qint64, QString>> opened;
    // Search kind and keyword of each request to open the search page, in the order they came.
    QList<QPair<QString, QString>> searched;
    TabBarProbe tabBar;

    explicit OverviewRig(bool outsideCatalogue = false)
    {
        QCoro::waitFor(settings.init());
        QCoro::waitFor(database.init());
        language.setLanguage(u"zh_CN"_s);
        registerBuiltinDrivers(drivers, DriverServices{&http, &settings, &ua, &mbua});
        // Registered after the built-in drivers, under a type they also serve, so that an
        // Apple-CMS library gets this catalogue instead of the fake server's content.
        if (outsideCatalogue)
            drivers.registerDriver(LibraryType::AppleCms,
                                   [](DriverContext c) { return std::make_shared<OutsideItemsDriver>(std::move(c)); });
        // Saved before any tab exists, because the tab is built from these settings. The category
        // indexes the tests expect are those with this option on.
        HomeSettingBean home;
        home.show_trend = true;
        settings.saveHomeSetting(home);
        emby.start();
        emby.addUser(u"alice"_s, u"pw"_s, u"u-alice"_s, u"tok-a"_s);
        const auto view = [](const QString &id, const QString &name) {
            return QJsonObject{{u"Id"_s, id}, {u"Name"_s, name}, {u"CollectionType"_s, u"movies"_s}};
        };
        // These three views become categories 2, 3 and 4, the numbers the Emby tests expect as row
        // indexes.
        emby.setViews({view(u"v-a"_s, u"Films"_s), view(u"v-b"_s, u"Shows"_s), view(u"v-c"_s, u"Docs"_s)});
        settings.saveFeiNiuSignSecret(kOverviewFnSecret);
        settings.saveFeiNiuAppKey(kOverviewFnAppKey);
        feiniu.start();
        feiniu.addUser(u"alice"_s, u"fn-pw"_s, u"fn-tok"_s);
        cms.start();
        cms.addClass(u"1"_s, u"电影"_s);
        cms.addClass(u"6"_s, u"剧集"_s);
        // The one video belongs to class 6, so class 1 has nothing to show and its row is left out
        // of the overview.
        cms.addVideo(QJsonObject{{u"vod_id"_s, 11}, {u"type_id"_s, 6}, {u"vod_name"_s, u"Path"_s}});
    }

    // Stores the library, signs it in the way the add-library page does and makes the video tab
    // choose it; answers the tab once its categories are in.
    VodHomeCtr *openTab(int type)
    {
        LibraryBean l;
        l.type = type;
        l.name = u"lib"_s;
        if (type == LibraryType::Emby) {
            l.url = emby.baseUrl();
            l.account = u"alice"_s;
            l.password = u"pw"_s;
        } else if (type == LibraryType::FeiNiuMovie) {
            l.url = feiniu.baseUrl();
            l.account = u"alice"_s;
            l.password = u"fn-pw"_s;
        } else {
            // Any type other than the two above ends up here with an address and no account, and
            // skips the sign-in below.
            l.url = cms.rootUrl() + FakeAppleCmsServer::providePath();
        }
        LibraryRepository repository(database, &settings);
        // The later steps use the record returned by the insert, not the local one, since sign-in
        // and update have to refer to the stored library.
        LibraryBean stored = QCoro::waitFor(repository.insertLibrary(l)).value();
        if (type == LibraryType::Emby || type == LibraryType::FeiNiuMovie) {
            // The record returned by the login is written back before the tab is created, so the
            // tab reads a library that is already signed in. A failed login or update gives a null
            // result, which the caller's QVERIFY turns into a test failure.
            const auto login = QCoro::waitFor(VideoFacade(drivers, stored).login());
            if (!login.success || !login.data || !QCoro::waitFor(repository.updateLibrary(*login.data)).ok())
                return nullptr;
        }
        // The two callbacks record instead of opening anything. They capture the rig, so it has to
        // outlive the tab.
        HomeTabDeps deps{&database, &settings, &drivers, &registry, {}, {}, {}};
        deps.openVideo = [this](qint64 library, const QString &video) { opened << qMakePair(library, video); };
        deps.openSearchPage = [this](const QString &kind, const QString &key) { searched << qMakePair(kind, key); };
        // The registry takes ownership and the raw pointer is only borrowed. The overview
        // controller is later found in this same registry.
        auto *vod = registry.registerService(std::make_unique<VodHomeCtr>(deps));
        // A driver may answer before the first wait.
        if (!QTest::qWaitFor([vod] { return !vod->categoryList().isEmpty(); }, 15000))
            return nullptr;
        // Connected once the categories are in, so moves requested while the tab was loading are
        // not recorded.
        QObject::connect(vod, &VodHomeCtr::tabAnimationRequested, &tabBar, &TabBarProbe::animateTo);
        // Drops the login and category requests, so that the Emby counts in the tests start with
        // the overview's own traffic. The other two servers keep their full history.
        emby.server().clearRequests();
        return vod;
    }

    // The overview of the tab's library after its first refresh.
    LibraryHomeCtr *overview(VodHomeCtr *vod)
    {
        auto *ctr = qobject_cast<LibraryHomeCtr *>(vod->attachLibraryHome());
        if (!ctr)
            return nullptr;
        // The first refresh may already be over, and then its signal would never come and the wait
        // would run into the timeout. No events are processed between this check and the creation
        // of the spy, so a signal cannot slip through in between.
        if (ctr->refreshing()) {
            QSignalSpy done(ctr, &LibraryHomeCtr::refreshed);
            if (!done.wait(15000))
                return nullptr;
        }
        return ctr;
    }

    // Without a key every request to the path counts; with one, only those whose query has that
    // value. For example, "/Items" with SortBy and Random leaves out other queries to "/Items".
    int embyRequests(const QString &path, const QString &key = {}, const QString &value = {})
    {
        const QList<FixtureRequest> all = emby.requestsTo(path);
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const FixtureRequest &r) {
            return key.isEmpty() || r.queryValue(key) == value;
        }));
    }
};

// Sorted because rows are kept in the order their answers arrived, which varies between runs.
// Tests that care about arrival order read the model directly. The cast allows latestRows() to be
// called through a const reference.
QList<int> rowIndexes(const LibraryHomeCtr &ctr)
{
    QList<int> out;
    for (const LatestRowBean &row : const_cast<LibraryHomeCtr &>(ctr).latestRows()->rows())
        out << row.index;
    std::sort(out.begin(), out.end());
    return out;
}

QJsonObject overviewMovie(const QString &id, const QString &name)
{
    return QJsonObject{{u"Id"_s, id}, {u"Name"_s, name}, {u"Type"_s, u"Movie"_s}, {u"ProductionYear"_s, 2020}};
}

} // namespace

// The library overview's controller over the fake servers.
class LibraryHomeTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void embyOverviewAsksEachRowOnce()
    {
        OverviewRig rig;
        VodHomeCtr *vod = rig.openTab(LibraryType::Emby);
        QVERIFY(vod);
        // Two leading entries plus the three views of the fake server.
        QCOMPARE(vod->categoryList().size(), 5);
        LibraryHomeCtr *ctr = rig.overview(vod);
        QVERIFY(ctr);
        // A library with id 7, for instance, has the tag "7&home". The same string is the registry
        // key and the argument for detaching the page.
        const QString tag = QString::number(vod->currentLibrary().idValue()) + u"&home"_s;
        QCOMPARE(ctr->tag(), tag);
        QCOMPARE(rig.registry.lookup<LibraryHomeCtr>(tag), ctr);

        QCOMPARE(rig.embyRequests(u"/System/Info"_s), 1);
        QCOMPARE(rig.embyRequests(u"/Users/u-alice/Items/Resume"_s), 1);
        QCOMPARE(rig.embyRequests(u"/Items"_s, u"SortBy"_s, u"Random"_s), 1);
        // Emby's newest items are the page query sorted by creation date.
        const QString newest = u"DateCreated,SortName"_s;
        // The two counts work together: three requests ask for newest items, and three is also the
        // total for this path, so no other query was sent to it.
        QCOMPARE(rig.embyRequests(u"/Users/u-alice/Items"_s, u"SortBy"_s, newest), 3);
        QCOMPARE(rig.emby.requestsTo(u"/Users/u-alice/Items"_s).size(), 3);
        QStringList parents;
        for (const FixtureRequest &r : rig.emby.requestsTo(u"/Users/u-alice/Items"_s))
            parents << r.queryValue(u"ParentId"_s);
        // The three requests may reach the server in any order, so the parents are sorted before
        // comparing.
        parents.sort();
        QCOMPARE(parents, (QStringList{u"v-a"_s, u"v-b"_s, u"v-c"_s}));

        QCOMPARE(ctr->state().status, KStatusType::MAIN);
        QCOMPARE(rowIndexes(*ctr), (QList<int>{2, 3, 4}));
        for (const LatestRowBean &row : ctr->latestRows()->rows())
            QCOMPARE(row.title, vod->categoryList().at(row.index).name);
        QCOMPARE(ctr->resumeItems().size(), 2);
        QCOMPARE(ctr->randomPicks().size(), 2);
        QCOMPARE(ctr->serverSummary().serverName, u"Fake Emby"_s);
        QCOMPARE(ctr->serverSummary().episodeCount, 12);
        // The driver's token reaches the image requests.
        QVERIFY(ctr->imageHeaders().contains(u"X-Emby-Token"_s));
        // A refresh with the same headers does not tell every poster of the page to read them.
        {
            // The headers were already set by the first refresh. Waiting for the second one to end
            // before counting makes sure that a late notification would have been seen.
            QSignalSpy headersTold(ctr, &LibraryHomeCtr::imageHeadersChanged);
            QSignalSpy done(ctr, &LibraryHomeCtr::refreshed);
            ctr->refresh();
            QVERIFY(done.wait(15000));
            QCOMPARE(headersTold.size(), 0);
            QVERIFY(ctr->imageHeaders().contains(u"X-Emby-Token"_s));
        }

        // The page goes: its controller is removed on a later turn.
        vod->detachLibraryHome(tag);
        QTRY_VERIFY(!rig.registry.lookup<LibraryHomeCtr>(tag));
    }

    // Which rows the server fills decide the state; failures and odd answers only hide a section.
    void stateFollowsRows_data()
    {
        QTest::addColumn<bool>("latest");
        QTest::addColumn<bool>("resume");
        QTest::addColumn<bool>("resumeAnswersHtml");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("picks");
        QTest::addColumn<int>("entries");
        // Random picks do not count as content: two of them are there and the state is still
        // EMPTY.
        QTest::newRow("random picks alone") << false << false << false << int(KStatusType::EMPTY) << 2 << 0;
        // A single resume entry is enough for MAIN, even with no latest rows and no picks.
        QTest::newRow("resume entries alone") << false << true << false << int(KStatusType::MAIN) << 0 << 1;
        // The server is given a resume entry here too, but the HTML answer replaces it, so zero
        // entries are expected while the other sections stay filled.
        QTest::newRow("latest rows, resume answers HTML") << true << true << true << int(KStatusType::MAIN) << 2 << 0;
    }
    void stateFollowsRows()
    {
        QFETCH(bool, latest);
        QFETCH(bool, resume);
        QFETCH(bool, resumeAnswersHtml);
        QFETCH(int, status);
        QFETCH(int, picks);
        QFETCH(int, entries);
        OverviewRig rig;
        // All fixtures are changed before the tab opens, because attaching the overview already
        // starts the first refresh.
        if (!latest)
            for (const QString &view : {u"v-a"_s, u"v-b"_s, u"v-c"_s})
                rig.emby.setLatestItems(view, {});
        rig.emby.setResumeItems(resume ? QJsonArray{overviewMovie(u"m7"_s, u"Heat"_s)} : QJsonArray());
        // The expected number of picks also sets up the server: zero empties its random list,
        // while two relies on the fake's default items.
        if (picks == 0)
            rig.emby.setRandomItems({});
        // This route is set on the underlying server and needs the full path with "/emby", whereas
        // the request counts below use paths without that prefix.
        if (resumeAnswersHtml)
            rig.emby.server().route(
                "GET", u"/emby/Users/u-alice/Items/Resume"_s,
                FixtureResponse::text("<html><body>Bad gateway</body></html>").withHeader("Content-Type", "text/html"));
        VodHomeCtr *vod = rig.openTab(LibraryType::Emby);
        QVERIFY(vod);
        LibraryHomeCtr *ctr = rig.overview(vod);
        QVERIFY(ctr);
        QCOMPARE(int(ctr->state().status), status);
        QCOMPARE(ctr->randomPicks().size(), picks);
        QCOMPARE(ctr->resumeItems().size(), entries);
        QCOMPARE(ctr->latestRows()->count(), latest ? 3 : 0);

        // The retry of the empty view is a refresh: every row is asked again.
        QSignalSpy done(ctr, &LibraryHomeCtr::refreshed);
        ctr->refresh();
        // The state changes within the call itself, before any answer can arrive, so it can be
        // checked without waiting.
        QCOMPARE(ctr->state().status, KStatusType::LOADING);
        QVERIFY(done.wait(15000));
        QCOMPARE(int(ctr->state().status), status);
        // One request from the first load and one from the retry, as the log was not cleared in
        // between.
        QCOMPARE(rig.embyRequests(u"/Users/u-alice/Items/Resume"_s), 2);
        QCOMPARE(rig.embyRequests(u"/Items"_s, u"SortBy"_s, u"Random"_s), 2);
        QCOMPARE(ctr->randomPicks().size(), picks);
    }

    void feiNiuHasNoRandomPicks()
    {
        OverviewRig rig;
        VodHomeCtr *vod = rig.openTab(LibraryType::FeiNiuMovie);
        QVERIFY(vod);
        LibraryHomeCtr *ctr = rig.overview(vod);
        QVERIFY(ctr);
        // A section the library cannot fill does not keep the page from MAIN: latest rows and
        // resume entries are there, picks are not.
        QCOMPARE(ctr->state().status, KStatusType::MAIN);
        QCOMPARE(ctr->resumeItems().size(), 2);
        QCOMPARE(ctr->resumeItems().first().title, u"A Series"_s);
        QCOMPARE(ctr->latestRows()->count(), 3);
        QVERIFY(!ctr->serverSummary().serverName.isEmpty());
        QCOMPARE(ctr->serverSummary().movieCount, 12);
        QVERIFY(ctr->randomPicks().isEmpty());
        // The FeiNiu log is not cleared after sign-in, so this count covers everything since the
        // server started: the resume list was asked for once.
        QVERIFY(rig.feiniu.server().requestsTo(u"/v/api/v1/play/list"_s).size() == 1);
    }

    void appleCmsShowsLatestRowsOnly()
    {
        OverviewRig rig;
        VodHomeCtr *vod = rig.openTab(LibraryType::AppleCms);
        QVERIFY(vod);
        LibraryHomeCtr *ctr = rig.overview(vod);
        QVERIFY(ctr);
        // The one latest row carries the state, since resume entries, picks and server summary are
        // all empty for this type.
        QCOMPARE(ctr->state().status, KStatusType::MAIN);
        // Only the series class has an item.
        QCOMPARE(ctr->latestRows()->count(), 1);
        QCOMPARE(ctr->latestRows()->rows().first().title, u"剧集"_s);
        QVERIFY(ctr->resumeItems().isEmpty());
        QVERIFY(ctr->randomPicks().isEmpty());
        QVERIFY(ctr->serverSummary().serverName.isEmpty());
    }

    void activationsOpenOrSearchOrJump()
    {
        OverviewRig rig(true);
        VodHomeCtr *vod = rig.openTab(LibraryType::AppleCms);
        QVERIFY(vod);
        LibraryHomeCtr *ctr = rig.overview(vod);
        QVERIFY(ctr);
        // The catalogue's only category follows the two leading entries, hence index 2.
        QCOMPARE(rowIndexes(*ctr), (QList<int>{2}));
        // Items without a library id open the search for their name.
        ctr->openPick(0);
        // The first argument is the row's position in the model, not its category index: the row
        // for category 2 is at position 0.
        ctr->openLatestItem(0, 0);
        // The row has one item and there is one pick, so item 5 and pick 3 are out of range. They
        // must do nothing, which the exact two-entry comparison below confirms.
        ctr->openLatestItem(0, 5);
        ctr->openPick(3);
        QCOMPARE(rig.searched, (QList<QPair<QString, QString>>{{u"vod"_s, u"Arrival"_s}, {u"vod"_s, u"Dune"_s}}));
        QVERIFY(rig.opened.isEmpty());
        // "more" of the row and a strip tile move the tab bar to that category.
        vod->jumpToCategory(ctr->latestRows()->rows().first().index);
        QCOMPARE(rig.tabBar.moves, (QList<int>{2}));
    }

    void embyEntriesOpenTheirVideo()
    {
        OverviewRig rig;
        VodHomeCtr *vod = rig.openTab(LibraryType::Emby);
        QVERIFY(vod);
        LibraryHomeCtr *ctr = rig.overview(vod);
        QVERIFY(ctr);
        // Both entries must open with the id of the library the tab currently shows.
        const qint64 id = vod->currentLibrary().idValue();
        ctr->openResumeItem(0);
        ctr->openPick(0);
        QCOMPARE(rig.opened.size(), 2);
        // The episode's card opens its series.
        QCOMPARE(rig.opened.at(0), qMakePair(id, u"s1"_s));
        // Only the library is compared for the pick; which video it opens is left to the fake's
        // random items.
        QCOMPARE(rig.opened.at(1).first, id);
        QVERIFY(rig.searched.isEmpty());
    }

    // Rows are appended as their answers arrive, whatever the order of the categories: answers
    // that come back in reverse, a failing one and one that stalls while the others are in.
    void latestRowsFollowTheAnswers_data()
    {
        QTest::addColumn<QList<int>>("delays"); // per view v-a, v-b, v-c; -1 answers 500
        QTest::addColumn<QList<int>>("rows");   // category indexes in the final order
        QTest::addColumn<QList<int>>("before"); // rows while the slowest is still out
        // The first two views answer at 0 and 300 ms, giving rows 2 and 3 while the third is out
        // until 1500 ms; then row 4 is appended.
        QTest::newRow("in order") << QList<int>{0, 300, 1500} << QList<int>{2, 3, 4} << QList<int>{2, 3};
        QTest::newRow("reverse") << QList<int>{1500, 300, 0} << QList<int>{4, 3, 2} << QList<int>{4, 3};
        // The middle view fails and gets no row. Row 4 is in at once and row 2 follows at 1500 ms,
        // so the final order is 4, 2.
        QTest::newRow("one fails") << QList<int>{1500, -1, 0} << QList<int>{4, 2} << QList<int>{4};
        // The first view needs 3000 ms, so rows 3 and 4 show long before row 2 is appended at the
        // end.
        QTest::newRow("one stalls") << QList<int>{3000, 0, 300} << QList<int>{3, 4, 2} << QList<int>{3, 4};
    }
    void latestRowsFollowTheAnswers()
    {
        QFETCH(QList<int>, delays);
        QFETCH(QList<int>, rows);
        QFETCH(QList<int>, before);
        OverviewRig rig;
        // The position of a view in this list selects its delay and also goes into the names of
        // its items.
        const QStringList views{u"v-a"_s, u"v-b"_s, u"v-c"_s};
        VodHomeCtr *vod = rig.openTab(LibraryType::Emby);
        QVERIFY(vod);
        LibraryHomeCtr *ctr = rig.overview(vod);
        QVERIFY(ctr);
        // Each view's newest items answer after their own delay.
        rig.emby.server().route("GET", u"/emby/Users/u-alice/Items"_s, [&](const FixtureRequest &r) {
            // An unknown or missing parent gives -1 and is answered with a 500, just like a view
            // whose delay is negative. The first refresh was over before this route was set, so
            // the delays affect only the one started below.
            const int at = static_cast<int>(views.indexOf(r.queryValue(u"ParentId"_s)));
            if (at < 0 || delays.at(at) < 0)
                return FixtureResponse::empty(500);
            const QJsonArray items{overviewMovie(u"n-%1"_s.arg(at), u"New %1"_s.arg(at)),
                                   overviewMovie(u"o-%1"_s.arg(at), u"Old %1"_s.arg(at))};
            return FixtureResponse::json(
                       QJsonDocument(QJsonObject{{u"Items"_s, items}, {u"TotalRecordCount"_s, items.size()}}).toJson())
                .withDelay(delays.at(at));
        });
        // Watches the model's signals and contents during the clearing and appending of rows, and
        // reports a broken model contract as a failure of this test.
        QAbstractItemModelTester tester(ctr->latestRows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Unlike rowIndexes this keeps the model's order, which is the very thing being checked.
        const auto indexes = [ctr] {
            QList<int> out;
            for (const LatestRowBean &row : ctr->latestRows()->rows())
                out << row.index;
            return out;
        };
        QSignalSpy done(ctr, &LibraryHomeCtr::refreshed);
        ctr->refresh();
        // The old rows are gone as soon as the refresh is called, so whatever shows up next comes
        // from the new answers.
        QCOMPARE(ctr->latestRows()->count(), 0);
        // The rows that are in show before the slowest answer.
        QTRY_COMPARE(indexes(), before);
        // Rows can be visible while the state is still LOADING; it turns to MAIN once the slowest
        // answer is in.
        QCOMPARE(ctr->state().status, KStatusType::LOADING);
        QVERIFY(done.wait(15000));
        QCOMPARE(ctr->state().status, KStatusType::MAIN);
        QCOMPARE(indexes(), rows);
        for (const LatestRowBean &row : ctr->latestRows()->rows()) {
            QCOMPARE(row.title, vod->categoryList().at(row.index).name);
            // Subtracting the two leading entries gives the view's position: row 4 belongs to v-c
            // at position 2, so its items are "New 2" and "Old 2". This catches answers attached
            // to the wrong category.
            const int at = row.index - 2;
            QCOMPARE(row.items.size(), 2);
            QCOMPARE(row.items.at(0).name, u"New %1"_s.arg(at));
            QCOMPARE(row.items.at(1).name, u"Old %1"_s.arg(at));
        }
        QCOMPARE(ctr->resumeItems().size(), 2);
        QCOMPARE(ctr->randomPicks().size(), 2);
    }

    // A pull while a refresh runs: the older refresh's answers are dropped, one set of rows stays.
    void refreshDuringRefreshLeavesOneSet()
    {
        OverviewRig rig;
        // A short delay for the opening and first refresh, replaced by a longer one before the
        // overlapping pulls.
        rig.emby.setLatency(60);
        VodHomeCtr *vod = rig.openTab(LibraryType::Emby);
        QVERIFY(vod);
        LibraryHomeCtr *ctr = rig.overview(vod);
        QVERIFY(ctr);
        // Answers come late enough that the second pull always meets the first one running.
        rig.emby.setLatency(400);
        QAbstractItemModelTester tester(ctr->latestRows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy done(ctr, &LibraryHomeCtr::refreshed);
        // The baseline lets the test wait until the first pull has really sent something;
        // otherwise the second could replace it before any request was out.
        const qsizetype asked = rig.emby.server().requests().size();
        ctr->refresh();
        QTRY_VERIFY(rig.emby.server().requests().size() > asked);
        ctr->refresh();
        QVERIFY(done.wait(15000));
        // Two pulls give one signal: the refresh that was replaced ends without announcing itself.
        QCOMPARE(done.size(), 1);
        QCOMPARE(ctr->state().status, KStatusType::MAIN);
        // Were the older answers kept as well, there would be up to six rows here, with repeated
        // indexes.
        QCOMPARE(ctr->latestRows()->count(), 3);
        QCOMPARE(rowIndexes(*ctr), (QList<int>{2, 3, 4}));
        QCOMPARE(ctr->resumeItems().size(), 2);
        QCOMPARE(ctr->randomPicks().size(), 2);
        // Nothing late arrives afterwards.
        QTest::qWait(200);
        QCOMPARE(ctr->latestRows()->count(), 3);
        QCOMPARE(done.size(), 1);
    }
};

// The moc output is included below because classes with Q_OBJECT are defined in this source file
// and not in a header.
TEST_CLASS(LibraryHomeTest);

#include "tst_libraryhome.moc"
