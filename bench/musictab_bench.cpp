// The music tab and the music search answers:
// - the tab's load: the eight requests of its rows and summary answered by an in-process music
//   driver after 50, 150, ... 750 ms (50 items a list), timed from switchLibrary to the first MAIN
//   and to the last row filled, beside the slowest request (750 ms) awaited alone through the same
//   facade: the floor, as the requests run together. Median of 7 runs.
// - the filled tab on screen (MusicHomePage over the fake Navidrome, 50 items a list): frame
//   intervals (frameSwapped) while its list scrolls from the top to the end and back, 20 px a
//   frame, three times, beside a Flickable of the same size and content height holding plain
//   rectangles scrolled the same way (target p99 <= 1.5x). Median of 3 runs of each.
// - a music search answered by 20 Emby libraries on the tests' fake server (30 artists, 30 albums
//   and 100 songs each, the artists after 50, 100, ... 1,000 ms) into the search page's music
//   view: from the last answer to the last frame before the window rests (no swap for 300 ms),
//   the rise of the peak resident memory over the search, and the result pages built (only the
//   shown library's). Medians of 5 rounds after a warm-up.
// Runs under Xvfb by itself when there is no display.
#include "benchwindow.h"
#include "embysearchfleet.h"
#include "framestats.h"
#include "frameswaps.h"
#include "procstatus.h"
#include "searchctrinit.h"
#include "xvfbrun.h"

#include "core/settings/settingservice.h"
#include "library/driver/basedriver.h"
#include "library/driver/drivermanager.h"
#include "library/driver/operationsets.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "pages/home/music/musichomectr.h"
#include "pages/search/searchctr.h"
#include "support/fakesubsonicserver.h"
#include "ui/images/coverimageprovider.h"
#include "ui/images/imagecacheservice.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kItems = 50;

// Answers every list after its own delay.
class DelayedMusicDriver : public BaseDriver, public MusicDriver
{
public:
    using BaseDriver::BaseDriver;
    QString driverName() const override { return u"DelayedMusicDriver"_s; }

    QCoro::Task<DriverResult<ServerInfoBean>> getServerSummary() override
    {
        co_await after(50);
        ServerInfoBean info;
        info.serverName = u"Bench"_s;
        co_return DriverResult<ServerInfoBean>::ok(info);
    }
    QCoro::Task<DriverResult<QList<CategoryBean>>> getMusicLibraries() override
    {
        co_return DriverResult<QList<CategoryBean>>::ok({});
    }
    QCoro::Task<DriverResult<QList<MusicBean>>> getMusicListByDate(std::optional<QString>, int, int) override
    {
        co_await after(150);
        co_return songs();
    }
    QCoro::Task<DriverResult<QList<MusicBean>>> getRandomPlayList() override
    {
        co_await after(250);
        co_return songs();
    }
    QCoro::Task<DriverResult<QList<MusicBean>>> getRecentlyPlayed(std::optional<QString>, int, int) override
    {
        co_await after(350);
        co_return songs();
    }
    QCoro::Task<DriverResult<QList<AlbumBean>>> getRandomAlbums(std::optional<QString>, int, int) override
    {
        co_await after(450);
        co_return rows<AlbumBean>();
    }
    QCoro::Task<DriverResult<QList<ArtistBean>>> getRandomArtists(std::optional<QString>, int, int) override
    {
        co_await after(550);
        co_return rows<ArtistBean>();
    }
    QCoro::Task<DriverResult<QList<MusicBean>>> getMusicList(QString, int, int, QString, QString, MusicQuery) override
    {
        co_await after(650);
        co_return songs();
    }
    QCoro::Task<DriverResult<QList<PlaylistBean>>> getPlaylists(int, int) override
    {
        co_await after(750);
        co_return rows<PlaylistBean>();
    }

private:
    static QCoro::Task<> after(int ms)
    {
        QTimer t;
        t.setSingleShot(true);
        t.start(ms);
        co_await t;
    }
    template<typename Record>
    static DriverResult<QList<Record>> rows()
    {
        QList<Record> out;
        for (int i = 0; i < kItems; ++i) {
            Record r;
            r.id = QString::number(i);
            r.name = u"Item "_s + QString::number(i);
            out << r;
        }
        return DriverResult<QList<Record>>::ok(out);
    }
    static DriverResult<QList<MusicBean>> songs() { return rows<MusicBean>(); }
};

// The tab with its library list given directly (no library table).
class BenchTab : public MusicHomeCtr
{
public:
    using MusicHomeCtr::MusicHomeCtr;
    void give(const QList<LibraryBean> &all) { applyLibraries(all); }
};

const char *verdict(bool met)
{
    return met ? "met" : "MISSED";
}

// Runs the events of a real loop (no spinning) until `done` holds, checked every 10 ms, or
// `timeoutMs` passed; answers whether it held.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer check;
    check.setInterval(10);
    check.callOnTimeout(&loop, [&] {
        if (done() || t.elapsed() > timeoutMs)
            loop.quit();
    });
    check.start();
    if (!done())
        loop.exec();
    return done();
}

// Waits until the window has not swapped a frame for `quietMs` (it rests), at most `timeoutMs`.
void waitForRest(QQuickWindow *window, const FrameSwapRecorder &swaps, int quietMs = 300, int timeoutMs = 15000)
{
    window->update();
    waitUntil([&] { return swaps.frames() > 0 && swaps.nowMs() - swaps.lastSwapMs() >= quietMs; }, timeoutMs);
}

// Frame intervals while `flick` scrolls from its top to its end and back, `sweeps` times,
// `step` px a frame: each frame swapped moves it one step.
std::vector<double> scrollFrames(QQuickWindow *window, QQuickItem *flick, int sweeps, double step)
{
    const double top = flick->property("originY").toDouble();
    const double distance = std::max(0.0, flick->property("contentHeight").toDouble() - flick->height());
    QList<double> stops;
    for (int sweep = 0; sweep < sweeps; ++sweep) {
        for (double y = step; y < distance; y += step)
            stops << y;
        stops << distance;
        for (double y = distance - step; y > 0; y -= step)
            stops << y;
        stops << 0;
    }
    flick->setProperty("contentY", top);
    {
        const FrameSwapRecorder rest(window);
        waitForRest(window, rest, 200);
    }
    const FrameSwapRecorder swaps(window);
    qsizetype next = 0;
    QEventLoop loop;
    auto move = [&] {
        if (next >= stops.size()) {
            loop.quit();
            return;
        }
        flick->setProperty("contentY", top + stops.at(next++));
        window->update();
    };
    // Queued from the render thread: the next step follows the frame that showed this one.
    const auto c = QObject::connect(window, &QQuickWindow::frameSwapped, &loop, move, Qt::QueuedConnection);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    move();
    loop.exec();
    QObject::disconnect(c);
    return swaps.intervals();
}

void collectNamed(QQuickItem *item, const QString &name, int *count)
{
    if (item->objectName() == name)
        ++*count;
    for (QQuickItem *child : item->childItems())
        collectNamed(child, name, count);
}

// The items of the window named `name`.
int countNamed(QQuickWindow *window, const QString &name)
{
    int n = 0;
    collectNamed(window->contentItem(), name, &n);
    return n;
}

QJsonObject mbNamed(const QString &id, const QString &name)
{
    return QJsonObject{{u"Id"_s, id}, {u"Name"_s, name}};
}

// The music answers of fleet library `library`: 30 artists, 30 albums and 100 songs.
QByteArray embyMusicAnswer(int library, const QString &kind)
{
    QJsonArray items;
    const int count = kind == u"Audio"_s ? 100 : 30;
    for (int n = 0; n < count; ++n) {
        const QString tag = u"l%1-%2"_s.arg(library).arg(n);
        const QJsonArray by{mbNamed(u"ar-"_s + tag, u"Artist %1"_s.arg(n))};
        QJsonObject o = mbNamed(kind + u'-' + tag, u"Arrival %1 %2"_s.arg(kind).arg(n));
        o.insert(u"ImageTags"_s, QJsonObject{{u"Primary"_s, u"t"_s + tag}});
        if (kind == u"MusicAlbum"_s) {
            o.insert(u"Type"_s, kind);
            o.insert(u"ArtistItems"_s, by);
        } else if (kind == u"Audio"_s) {
            o.insert(u"Type"_s, kind);
            o.insert(u"RunTimeTicks"_s, qint64(2'000'000'000) + n);
            o.insert(u"ArtistItems"_s, by);
            o.insert(u"Album"_s, u"Album %1"_s.arg(n / 10));
            o.insert(u"AlbumId"_s, u"al-%1-%2"_s.arg(library).arg(n / 10));
            o.insert(u"MediaSources"_s, QJsonArray{QJsonObject{{u"Id"_s, u"src-"_s + tag},
                                                               {u"Container"_s, u"flac"_s},
                                                               {u"MediaStreams"_s, QJsonArray()}}});
        }
        items.append(o);
    }
    return QJsonDocument(QJsonObject{{u"Items"_s, items}, {u"TotalRecordCount"_s, count}})
        .toJson(QJsonDocument::Compact);
}

// The filled tab over the fake Navidrome scrolling beside the plain Flickable.
void runScroll(QQmlEngine &engine, EmbySearchFleet &fleet)
{
    FakeSubsonicServer navidrome{FakeSubsonicServer::Flavor::Navidrome};
    if (!navidrome.start()) {
        std::fprintf(stderr, "the fake Navidrome does not listen\n");
        return;
    }
    navidrome.addUser(u"alice"_s, u"secret"_s, u"u-alice"_s, u"nd.jwt.bench"_s);
    for (const QString &resource : {u"song"_s, u"album"_s, u"artist"_s})
        navidrome.setNativeTotal(resource, kItems);
    // The fake knows one playlist: the tab's playlist row gets as many as the others.
    QJsonArray playlists;
    for (int i = 0; i < kItems; ++i)
        playlists.append(QJsonObject{{u"id"_s, u"pl%1"_s.arg(i)},
                                     {u"name"_s, u"Mix %1"_s.arg(i)},
                                     {u"songCount"_s, 2}});
    const QJsonObject answer{
        {u"subsonic-response"_s, QJsonObject{{u"status"_s, u"ok"_s},
                                             {u"version"_s, u"1.16.1"_s},
                                             {u"playlists"_s, QJsonObject{{u"playlist"_s, playlists}}}}}};
    navidrome.server().route("GET", u"/rest/getPlaylists"_s,
                             FixtureResponse::json(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
    LibraryBean library;
    library.id = 1;
    library.type = LibraryType::Navidrom;
    library.isMain = 1;
    library.name = u"Navidrome"_s;
    library.url = navidrome.baseUrl();
    library.account = u"alice"_s;
    library.password = u"secret"_s;
    const auto signedIn = QCoro::waitFor(MusicFacade(fleet.drivers, library).login());
    if (!signedIn.success || !signedIn.data) {
        std::fprintf(stderr, "the fake Navidrome refused the sign-in\n");
        return;
    }
    HomeTabDeps deps;
    deps.drivers = &fleet.drivers;
    BenchTab tab(deps);
    {
        QEventLoop loop;
        QObject::connect(&tab, &MusicHomeCtr::sectionsLoaded, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        tab.give({*signedIn.data});
        tab.switchLibrary(1);
        loop.exec();
    }
    std::printf("filled music tab (fake Navidrome): %lld latest, %lld shuffle, %lld recent, %lld songs, %lld albums, "
                "%lld artists, %lld playlists\n",
                qlonglong(tab.latestMusic()->count()), qlonglong(tab.shufflePlay()->count()),
                qlonglong(tab.recentPlay()->count()), qlonglong(tab.songs()->count()), qlonglong(tab.albums()->count()),
                qlonglong(tab.artists()->count()), qlonglong(tab.playlists()->count()));

    constexpr int kSweeps = 3;
    constexpr double kStep = 20;
    QList<double> ourP50, ourP99, plainP50, plainP99;
    double height = 0;
    double contentHeight = 0;
    int frames[2] = {0, 0};
    for (int run = 0; run < 3; ++run) {
        for (const bool plain : {false, true}) {
            auto window = openBenchWindow(engine, "musictab_view.qml",
                                          {{u"tabCtr"_s, QVariant::fromValue<QObject *>(&tab)},
                                           {u"plain"_s, plain},
                                           {u"plainHeight"_s, height},
                                           {u"plainContentHeight"_s, contentHeight}});
            if (!window)
                return;
            {
                // The covers asked of the fake answer no picture; the page rests after them.
                const FrameSwapRecorder rest(window.get());
                waitForRest(window.get(), rest, 500);
            }
            auto *flick = window->property("flick").value<QQuickItem *>();
            if (!flick)
                return;
            if (!plain) {
                height = flick->height();
                contentHeight = flick->property("contentHeight").toDouble();
            }
            const std::vector<double> intervals = scrollFrames(window.get(), flick, kSweeps, kStep);
            frames[plain] = int(intervals.size());
            (plain ? plainP50 : ourP50) << benchPercentile(intervals, 0.5);
            (plain ? plainP99 : ourP99) << benchPercentile(intervals, 0.99);
        }
    }
    const double ratio = benchMedian(plainP99) > 0 ? benchMedian(ourP99) / benchMedian(plainP99) : -1;
    std::printf("scroll of the filled tab, %.0f px of content in a %.0f px list, top to end and back x%d, %.0f px a "
                "frame (median of 3)\n",
                contentHeight, height, kSweeps, kStep);
    std::printf("  frame interval p50           tab %7.2f ms   plain %7.2f ms\n", benchMedian(ourP50),
                benchMedian(plainP50));
    std::printf("  frame interval p99           tab %7.2f ms   plain %7.2f ms   (%d / %d frames)\n",
                benchMedian(ourP99), benchMedian(plainP99), frames[0], frames[1]);
    std::printf("  p99 ratio                    %7.2f   (target <= 1.5: %s)\n", ratio,
                verdict(ratio > 0 && ratio <= 1.5));
}

// The fleet's libraries answer music searches: artists after the library's latency, then albums
// and songs at once; other item queries get the fleet's video answer.
void serveMusicSearches(EmbySearchFleet &fleet)
{
    int i = 0;
    for (FakeMediaBrowserServer &server : fleet.servers) {
        const int latency = 50 * (i + 1);
        server.server().route("GET", u"/emby/Artists"_s,
                              FixtureResponse::json(embyMusicAnswer(i, u"MusicArtist"_s)).withDelay(latency));
        const QByteArray albums = embyMusicAnswer(i, u"MusicAlbum"_s);
        const QByteArray songs = embyMusicAnswer(i, u"Audio"_s);
        const QByteArray videos = EmbySearchFleet::answerOf(i);
        server.server().route("GET", u"/emby/Users/u-bench/Items"_s, [=](const FixtureRequest &r) {
            const QString kind = r.queryValue(u"IncludeItemTypes"_s);
            return FixtureResponse::json(kind == u"MusicAlbum"_s ? albums : kind == u"Audio"_s ? songs : videos);
        });
        ++i;
    }
}

// The search of the fleet's 20 libraries into the search page's music view.
void runSearch(QQmlEngine &engine, EmbySearchFleet &fleet)
{
    serveMusicSearches(fleet);
    SearchCtr::Deps deps;
    deps.database = &fleet.database;
    deps.settings = &fleet.settings;
    deps.drivers = &fleet.drivers;
    SearchCtr ctr(deps);
    initSearchCtr(ctr);
    auto window = openBenchWindow(engine, "musictab_search.qml", {{u"ctr"_s, QVariant::fromValue<QObject *>(&ctr)}});
    if (!window)
        return;
    struct Round
    {
        double settleMs = -1;
        double riseMiB = -1;
        int pages = 0;
        int sections = 0;
        int songRows = 0;
        int answered = 0;
    };
    auto round = [&](int n) {
        Round r;
        const FrameSwapRecorder swaps(window.get());
        double lastAnswer = -1;
        const auto answers = QObject::connect(ctr.musicResults(), &SearchResultListModel::countChanged, &ctr,
                                              [&] { lastAnswer = swaps.nowMs(); });
        bool finished = false;
        const auto done = QObject::connect(&ctr, &SearchCtr::searchFinished, &ctr, [&] { finished = true; });
        resetPeakRss();
        const qint64 before = procStatusKiB("VmRSS:");
        ctr.startSearch(u"Arrival %1"_s.arg(n), u"music"_s);
        waitUntil([&] { return finished; }, 30000);
        waitForRest(window.get(), swaps);
        r.riseMiB = double(procStatusKiB("VmHWM:") - before) / 1024.0;
        r.settleMs = swaps.lastSwapMs() - lastAnswer;
        r.pages = countNamed(window.get(), u"musicResultPage"_s);
        r.sections = countNamed(window.get(), u"musicArtistSection"_s)
                     + countNamed(window.get(), u"musicAlbumSection"_s)
                     + countNamed(window.get(), u"musicSongSection"_s);
        r.songRows = countNamed(window.get(), u"songRow"_s);
        r.answered = ctr.musicResults()->count();
        QObject::disconnect(answers);
        QObject::disconnect(done);
        return r;
    };
    round(0); // warm-up: connections open, components compiled
    QList<double> settles, rises;
    Round last;
    int pages = 0;
    for (int n = 1; n <= 5; ++n) {
        last = round(n);
        settles << last.settleMs;
        rises << last.riseMiB;
        pages = std::max(pages, last.pages);
    }
    const int answered = last.answered;
    std::printf("music search of %d Emby libraries (30 artists, 30 albums, 100 songs each; artists after 50..1000 ms), "
                "median of 5\n",
                EmbySearchFleet::kLibraries);
    std::printf("  libraries answered:          %d\n", answered);
    std::printf("  last answer -> settled frame %8.1f ms   (worst %.1f ms)\n", benchMedian(settles),
                *std::max_element(settles.begin(), settles.end()));
    std::printf("  peak RSS rise over a search  %8.1f MiB  (worst %.1f MiB)\n", benchMedian(rises),
                *std::max_element(rises.begin(), rises.end()));
    std::printf("  result pages built:          %d of %d   (target 1, only the shown library's: %s)\n", pages, answered,
                verdict(pages == 1));
    std::printf("  in it: sections %d, song rows %d (every row of its songs: not virtualised)\n", last.sections,
                last.songRows);
    fleet.http.closeAllAndSettle();
}

} // namespace

int main(int argc, char **argv)
{
    if (const std::optional<int> rerun = rerunUnderXvfb(argc, argv))
        return *rerun;
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"tavolen-bench"_s);
    std::setlocale(LC_NUMERIC, "C");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    std::printf("load averages: %s\n", loadAverages().constData());
    DriverManager drivers;
    drivers.registerDriver(LibraryType::Navidrom,
                           [](DriverContext c) { return std::make_shared<DelayedMusicDriver>(std::move(c)); });
    LibraryBean library;
    library.id = 1;
    library.type = LibraryType::Navidrom;
    library.isMain = 1;
    library.name = u"bench"_s;
    library.url = u"http://127.0.0.1:9"_s;

    QList<double> toMain;
    QList<double> toFilled;
    QList<double> floor;
    for (int run = 0; run < 7; ++run) {
        HomeTabDeps deps;
        deps.drivers = &drivers;
        BenchTab tab(deps);
        QElapsedTimer clock;
        double mainAt = -1;
        QEventLoop loop;
        QObject::connect(&tab, &HomeTabCtr::stateChanged, &tab, [&] {
            if (mainAt < 0 && tab.state().status == KStatusType::MAIN)
                mainAt = double(clock.nsecsElapsed()) / 1e6;
        });
        QObject::connect(&tab, &MusicHomeCtr::sectionsLoaded, &loop, &QEventLoop::quit);
        tab.give({library});
        clock.start();
        tab.switchLibrary(1);
        loop.exec();
        toFilled << double(clock.nsecsElapsed()) / 1e6;
        toMain << mainAt;
        if (tab.playlists()->count() != kItems)
            std::fprintf(stderr, "the playlists did not fill\n");

        QElapsedTimer alone;
        alone.start();
        QCoro::waitFor(MusicFacade(drivers, library).getPlaylists(1, kItems));
        floor << double(alone.nsecsElapsed()) / 1e6;
    }
    std::printf("music tab load, 8 requests held 50..750 ms, %d items each (median of 7)\n", kItems);
    std::printf("  switchLibrary -> MAIN:              %8.1f ms\n", benchMedian(toMain));
    std::printf("  switchLibrary -> last row filled:   %8.1f ms\n", benchMedian(toFilled));
    std::printf("  slowest request alone (floor):      %8.1f ms\n", benchMedian(floor));
    const double over = benchMedian(toFilled) - benchMedian(floor);
    std::printf("  over the floor:                     %8.1f ms (target <= 50: %s)\n", over, verdict(over <= 50));

    EmbySearchFleet fleet;
    if (!fleet.start())
        return 1;
    ImageCacheService images{&fleet.http};
    QQmlEngine engine;
    engine.addImportPath(u"qrc:/"_s);
    CoverImageProvider::install(engine, images);
    runScroll(engine, fleet);
    runSearch(engine, fleet);
    std::printf("load averages: %s\n", loadAverages().constData());
    fleet.http.closeAllAndSettle();
    return 0;
}
