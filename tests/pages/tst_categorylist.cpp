#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/i18n/languageservice.h"
#include "core/registry/serviceregistry.h"
#include "core/settings/settingservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "library/driver/drivermanager.h"
#include "library/driver/operationsets.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "pages/home/vod/vodhomectr.h"
#include "pages/video/categorylistctr.h"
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

using namespace Qt::StringLiterals;

namespace {

// Page numbers and filters a page-numbered source was asked for, and how it answers.
struct PagedSourceLog
{
    QList<int> pages;
    QList<FilterMap> filters;
    int failNext = 0;
    int itemCount = 50; // answered 20 a page
};
PagedSourceLog *g_pagedSource = nullptr;

// A catalogue paged by 1-based page numbers (as the VOD catalogue APIs are), 20 items a page,
// answering on a later turn of the event loop.
class PagedCatalogueDriver : public BaseDriver, public VideoDriver
{
public:
    using BaseDriver::BaseDriver;
    QString driverName() const override { return u"PagedCatalogueDriver"_s; }
    QCoro::Task<DriverResult<QList<FilterGroupBean>>> getFilters(CategoryBean) override
    {
        FilterGroupBean kind;
        kind.key = u"class"_s;
        kind.title = u"Kind"_s;
        kind.options = {OptionBean{QString(), u"All"_s}, OptionBean{u"action"_s, u"Action"_s}};
        co_return DriverResult<QList<FilterGroupBean>>::ok({kind});
    }
    QCoro::Task<DriverResult<VideoPageBean>> getVideoList(CategoryBean, int page, FilterMap filter) override
    {
        PagedSourceLog *log = g_pagedSource;
        log->pages << page;
        log->filters << filter;
        QTimer turn;
        turn.setSingleShot(true);
        turn.start(0);
        co_await turn;
        if (log->failNext > 0) {
            --log->failNext;
            co_return DriverResult<VideoPageBean>::fail(u"busy"_s);
        }
        VideoPageBean out;
        out.total = log->itemCount;
        for (int n = (page - 1) * 20; n < std::min(page * 20, log->itemCount); ++n) {
            VideoBean v;
            v.id = u"c%1"_s.arg(n);
            v.name = u"Title %1"_s.arg(n);
            out.items << v;
        }
        co_return DriverResult<VideoPageBean>::ok(out);
    }
};

// Settings, the database, the built-in drivers (and the paged catalogue as Apple-CMS), the fake
// Emby server with one signed-in user, and the registry the grid controllers go into.
struct GridRig
{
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
    PagedSourceLog paged;
    QList<QPair<qint64, QString>> opened;

    GridRig()
    {
        QCoro::waitFor(settings.init());
        QCoro::waitFor(database.init());
        registerBuiltinDrivers(drivers, DriverServices{&http, &settings, &ua, &mbua});
        drivers.registerDriver(LibraryType::AppleCms,
                               [](DriverContext c) { return std::make_shared<PagedCatalogueDriver>(std::move(c)); });
        g_pagedSource = &paged;
        emby.start();
        emby.addUser(u"alice"_s, u"pw"_s, u"u-alice"_s, u"tok-a"_s);
    }
    ~GridRig() { g_pagedSource = nullptr; }

    qint64 add(int type)
    {
        LibraryBean l;
        l.type = type;
        l.name = type == LibraryType::Emby ? u"emby"_s : u"catalogue"_s;
        l.url = type == LibraryType::Emby ? emby.baseUrl() : u"http://127.0.0.1:9"_s;
        if (type == LibraryType::Emby) {
            l.account = u"alice"_s;
            l.password = u"pw"_s;
            l.extend = mediaBrowserSignedIn(u"u-alice"_s, u"tok-a"_s);
        }
        LibraryRepository repository(database, &settings);
        const LibraryBean stored = QCoro::waitFor(repository.insertLibrary(l)).value();
        // The fake accepts the stored token once it has handed it out.
        if (type == LibraryType::Emby)
            QCoro::waitFor(VideoFacade(drivers, stored).login());
        return stored.idValue();
    }

    CategoryListCtr::Deps deps()
    {
        CategoryListCtr::Deps d;
        d.database = &database;
        d.settings = &settings;
        d.drivers = &drivers;
        d.openVideo = [this](qint64 library, const QString &video) { opened << qMakePair(library, video); };
        return d;
    }

    static CategoryBean movies() { return CategoryBean{u"v-movies"_s, u"Movies"_s, std::nullopt, u"movies"_s}; }

    // A registered controller after its first page (the registry starts it).
    CategoryListCtr *open(qint64 libraryId, const CategoryBean &category = movies())
    {
        CategoryListCtr *ctr = registerCategoryList(registry, deps(), libraryId, category);
        QSignalSpy loaded(ctr, &CategoryListCtr::itemsLoaded);
        if (!loaded.wait(15000))
            return nullptr;
        return ctr;
    }

    // The StartIndex of every Emby page query so far.
    QList<int> embyOffsets() const
    {
        QList<int> out;
        for (const FixtureRequest &r : const_cast<FakeMediaBrowserServer &>(emby).requestsTo(u"/Users/u-alice/Items"_s))
            out << r.queryValue(u"StartIndex"_s).toInt();
        return out;
    }
    FixtureRequest lastEmbyPage() const
    {
        return const_cast<FakeMediaBrowserServer &>(emby).requestsTo(u"/Users/u-alice/Items"_s).constLast();
    }
};

// Runs one page request and waits for its answer.
bool gridLoadAndWait(CategoryListCtr &ctr, bool refresh)
{
    QSignalSpy loaded(&ctr, &CategoryListCtr::itemsLoaded);
    ctr.loadItems(refresh);
    return loaded.wait(15000);
}

int gridGroupOf(const CategoryListCtr &ctr, const QString &key)
{
    for (int i = 0; i < ctr.filterGroups().size(); ++i)
        if (ctr.filterGroups().at(i).key == key)
            return i;
    return -1;
}

} // namespace

// The category grid's controller over the fake Emby server and a page-numbered catalogue.
class CategoryListTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void embyPagesByOffsetUntilAnEmptyPage()
    {
        GridRig rig;
        const qint64 id = rig.add(LibraryType::Emby);
        CategoryListCtr *ctr = rig.open(id);
        QVERIFY(ctr);
        QCOMPARE(rig.registry.lookup<CategoryListCtr>(QString::number(id) + u"&v-movies"_s), ctr);
        QCOMPARE(ctr->state().status, KStatusType::MAIN);
        QCOMPARE(ctr->items()->count(), 30);
        QCOMPARE(ctr->total(), qint64(45));
        QCOMPARE(ctr->totalText(), u"共45个资源"_s);
        QAbstractItemModelTester tester(ctr->items(), QAbstractItemModelTester::FailureReportingMode::QtTest);

        QVERIFY(gridLoadAndWait(*ctr, false));
        QCOMPARE(ctr->items()->count(), 45);
        QCOMPARE(rig.embyOffsets(), (QList<int>{0, 30}));

        // A page without items, whose total says 0: the end, and the total stays.
        rig.emby.server().route("GET", u"/emby/Users/u-alice/Items"_s,
                                FixtureResponse::json(R"({"Items":[],"TotalRecordCount":0})"));
        QVERIFY(gridLoadAndWait(*ctr, false));
        QCOMPARE(rig.embyOffsets(), (QList<int>{0, 30, 45}));
        QVERIFY(ctr->atEnd());
        QCOMPARE(ctr->total(), qint64(45));
        QCOMPARE(ctr->items()->count(), 45);
        QCOMPARE(ctr->state().status, KStatusType::MAIN);

        // The same on a refresh empties the grid and shows the empty view.
        QVERIFY(gridLoadAndWait(*ctr, true));
        QCOMPARE(rig.embyOffsets().constLast(), 0);
        QVERIFY(ctr->atEnd());
        QCOMPARE(ctr->items()->count(), 0);
        QCOMPARE(ctr->total(), qint64(45));
        QCOMPARE(ctr->state().status, KStatusType::EMPTY);

        ctr->openItem(0);
        QVERIFY(rig.opened.isEmpty());
    }

    void pageNumberedSourceAsksOneTwoThree()
    {
        GridRig rig;
        const qint64 id = rig.add(LibraryType::AppleCms);
        CategoryListCtr *ctr = rig.open(id, CategoryBean{u"5"_s, u"Films"_s, std::nullopt, std::nullopt});
        QVERIFY(ctr);
        QAbstractItemModelTester tester(ctr->items(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(gridLoadAndWait(*ctr, false));
        QVERIFY(gridLoadAndWait(*ctr, false));
        QCOMPARE(rig.paged.pages, (QList<int>{1, 2, 3}));
        QCOMPARE(ctr->items()->count(), 50);
        // All 50 the source counts are here: the end.
        QVERIFY(ctr->atEnd());
        // Asked all the same, the next page answers nothing and the end stays.
        QVERIFY(gridLoadAndWait(*ctr, false));
        QCOMPARE(rig.paged.pages.constLast(), 4);
        QVERIFY(ctr->atEnd());
        QCOMPARE(ctr->items()->count(), 50);
        QVERIFY(gridLoadAndWait(*ctr, true));
        QCOMPARE(rig.paged.pages.constLast(), 1);
        QCOMPARE(ctr->items()->count(), 20);

        ctr->openItem(3);
        QCOMPARE(rig.opened, (QList<QPair<qint64, QString>>{{id, u"c3"_s}}));
    }

    // A first page that holds every item the source counts ends the list: nothing offers to load
    // more (3 of 3). One item short of the total, the list goes on.
    void pageReachingTheTotalEndsTheList_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("atEnd");
        QTest::newRow("emby, 3 of 3") << int(LibraryType::Emby) << 3 << true;
        QTest::newRow("emby, 30 of 31") << int(LibraryType::Emby) << 31 << false;
        QTest::newRow("page numbers, 20 of 20") << int(LibraryType::AppleCms) << 20 << true;
        QTest::newRow("page numbers, 20 of 21") << int(LibraryType::AppleCms) << 21 << false;
    }
    void pageReachingTheTotalEndsTheList()
    {
        QFETCH(int, type);
        QFETCH(int, items);
        QFETCH(bool, atEnd);
        GridRig rig;
        QJsonArray page;
        for (int n = 0; n < items; ++n)
            page.append(QJsonObject{{u"Id"_s, u"i%1"_s.arg(n)},
                                    {u"Name"_s, u"Item %1"_s.arg(n)},
                                    {u"Type"_s, u"Movie"_s}});
        rig.emby.setPageItems(page);
        rig.paged.itemCount = items;
        CategoryListCtr *ctr = rig.open(rig.add(type));
        QVERIFY(ctr);
        QCOMPARE(ctr->total(), qint64(items));
        QCOMPARE(ctr->items()->count(), std::min(items, type == LibraryType::Emby ? 30 : 20));
        QCOMPARE(ctr->atEnd(), atEnd);
    }

    // A failed load-more keeps the grid as it was, and the next load-more asks that page again.
    void failedLoadMoreIsAskedAgain_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<int>>("asked");
        QTest::newRow("emby offsets") << int(LibraryType::Emby) << QList<int>{0, 30, 30};
        QTest::newRow("page numbers") << int(LibraryType::AppleCms) << QList<int>{1, 2, 2};
    }
    void failedLoadMoreIsAskedAgain()
    {
        QFETCH(int, type);
        QFETCH(QList<int>, asked);
        GridRig rig;
        const qint64 id = rig.add(type);
        CategoryListCtr *ctr = rig.open(id);
        QVERIFY(ctr);
        const int first = ctr->items()->count();
        rig.emby.failItemPages(1);
        rig.paged.failNext = 1;
        QVERIFY(gridLoadAndWait(*ctr, false));
        QCOMPARE(ctr->state().status, KStatusType::MAIN);
        QVERIFY(!ctr->atEnd());
        QVERIFY(!ctr->loading());
        QCOMPARE(ctr->items()->count(), first);
        QVERIFY(gridLoadAndWait(*ctr, false));
        const QList<int> pages = type == LibraryType::Emby ? rig.embyOffsets() : rig.paged.pages;
        QCOMPARE(pages, asked);
        QVERIFY(ctr->items()->count() > first);

        // A failed refresh shows the error view over the items it keeps.
        rig.emby.failItemPages(1);
        rig.paged.failNext = 1;
        QVERIFY(gridLoadAndWait(*ctr, true));
        QCOMPARE(ctr->state().status, KStatusType::ERROR);
        QVERIFY(ctr->items()->count() > first);
    }

    void filtersGoOutWithoutTheAllOption()
    {
        GridRig rig;
        const qint64 id = rig.add(LibraryType::Emby);
        CategoryListCtr *ctr = rig.open(id);
        QVERIFY(ctr);
        const int genres = gridGroupOf(*ctr, u"GenreIds"_s);
        const int years = gridGroupOf(*ctr, u"Years"_s);
        QVERIFY(genres >= 0 && years >= 0);
        // The first page: no row of "all" options goes out.
        QVERIFY(!rig.lastEmbyPage().query.hasQueryItem(u"GenreIds"_s));
        QVERIFY(!rig.lastEmbyPage().query.hasQueryItem(u"Years"_s));
        QVERIFY(gridLoadAndWait(*ctr, false));

        QSignalSpy loaded(ctr, &CategoryListCtr::itemsLoaded);
        ctr->selectFilter(genres, 1);
        QVERIFY(loaded.wait(15000));
        QCOMPARE(rig.lastEmbyPage().queryValue(u"StartIndex"_s), u"0"_s);
        QCOMPARE(rig.lastEmbyPage().queryValue(u"GenreIds"_s), u"g1"_s);
        QCOMPARE(ctr->items()->count(), 30);
        ctr->selectFilter(years, 1);
        QVERIFY(loaded.wait(15000));
        QCOMPARE(rig.lastEmbyPage().queryValue(u"Years"_s), u"2019"_s);
        QCOMPARE(rig.lastEmbyPage().queryValue(u"GenreIds"_s), u"g1"_s);
        // Back to "all": the key is left out again.
        ctr->selectFilter(genres, 0);
        QVERIFY(loaded.wait(15000));
        QVERIFY(!rig.lastEmbyPage().query.hasQueryItem(u"GenreIds"_s));
        QCOMPARE(rig.lastEmbyPage().queryValue(u"Years"_s), u"2019"_s);
    }

    // A filter chosen while a page is read is applied when that read ends.
    void filterChosenMidRequestReloadsAfterIt_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("emby") << int(LibraryType::Emby);
        QTest::newRow("page numbers") << int(LibraryType::AppleCms);
    }
    void filterChosenMidRequestReloadsAfterIt()
    {
        QFETCH(int, type);
        GridRig rig;
        const qint64 id = rig.add(type);
        CategoryListCtr *ctr = rig.open(id);
        QVERIFY(ctr);
        QSignalSpy loaded(ctr, &CategoryListCtr::itemsLoaded);
        ctr->loadItems(false);
        QVERIFY(ctr->loading());
        const int group = type == LibraryType::Emby ? gridGroupOf(*ctr, u"GenreIds"_s) : 0;
        ctr->selectFilter(group, 1);
        QCOMPARE(ctr->filterGroups().at(group).selectedIndex, 1);
        // A pull while the read runs is still dropped.
        ctr->loadItems(true);
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 2, 15000);
        if (type == LibraryType::Emby) {
            QCOMPARE(rig.embyOffsets(), (QList<int>{0, 30, 0}));
            QCOMPARE(rig.lastEmbyPage().queryValue(u"GenreIds"_s), u"g1"_s);
            QCOMPARE(ctr->items()->count(), 30);
        } else {
            QCOMPARE(rig.paged.pages, (QList<int>{1, 2, 1}));
            QCOMPARE(rig.paged.filters.constLast().value(u"class"_s), u"action"_s);
            QVERIFY(!rig.paged.filters.constFirst().contains(u"class"_s));
            QCOMPARE(ctr->items()->count(), 20);
        }
        QTest::qWait(50); // no third load follows
        QCOMPARE(loaded.size(), 2);
    }

    void missingLibraryShowsTheError()
    {
        GridRig rig;
        CategoryListCtr *ctr = registerCategoryList(rig.registry, rig.deps(), 999, GridRig::movies());
        QSignalSpy state(ctr, &CategoryListCtr::stateChanged);
        QVERIFY(state.wait(15000));
        QCOMPARE(ctr->state().status, KStatusType::ERROR);
        QCOMPARE(ctr->state().errorMessage, std::optional<QString>(u"查询资源库失败"_s));
        // Its retry has no facade and changes nothing.
        ctr->loadItems(true);
        QVERIFY(!ctr->loading());
        QCOMPARE(ctr->state().status, KStatusType::ERROR);
    }

    // The video tab registers one controller per category page under "<library id>&<category
    // id>" and removes it once the last page attached to it has gone.
    void categoryPagesRegisterAndRemoveTheirControllers()
    {
        GridRig rig;
        const qint64 id = rig.add(LibraryType::Emby);
        HomeTabDeps deps{&rig.database, &rig.settings, &rig.drivers, &rig.registry, {}, {}, {}};
        VodHomeCtr vod(deps);
        QSignalSpy content(&vod, &HomeTabCtr::contentLoaded);
        vod.loadLibraries();
        QVERIFY(content.wait(15000));
        const QList<CategoryBean> &categories = vod.categoryList();
        int movies = -1;
        for (int i = 0; i < categories.size(); ++i) {
            // The overview and the trend rows have no grid.
            if (categories.at(i).id == u"home"_s || categories.at(i).id == u"trend"_s)
                QVERIFY(!vod.attachCategoryList(i));
            if (categories.at(i).id == u"v-movies"_s)
                movies = i;
        }
        QVERIFY(movies > 0);
        const QString tag = QString::number(id) + u"&v-movies"_s;
        auto *ctr = qobject_cast<CategoryListCtr *>(vod.attachCategoryList(movies));
        QVERIFY(ctr);
        QCOMPARE(ctr->tag(), tag);
        QCOMPARE(rig.registry.lookup<CategoryListCtr>(tag), ctr);
        // A second page of the same tag shares it; the first going keeps it.
        QCOMPARE(vod.attachCategoryList(movies), ctr);
        vod.detachCategoryList(tag);
        QTest::qWait(20); // a removal would come on a later turn
        QCOMPARE(rig.registry.lookup<CategoryListCtr>(tag), ctr);
        // The last going removes it; a page made again before that keeps it.
        vod.detachCategoryList(tag);
        QCOMPARE(vod.attachCategoryList(movies), ctr);
        QTest::qWait(20); // the removal the last detach asked for must not come
        QCOMPARE(rig.registry.lookup<CategoryListCtr>(tag), ctr);
        vod.detachCategoryList(tag);
        QTRY_VERIFY(!rig.registry.lookup<CategoryListCtr>(tag));
    }
};

TEST_CLASS(CategoryListTest);

#include "tst_categorylist.moc"
