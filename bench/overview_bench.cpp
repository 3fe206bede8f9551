// The library overview over the tests' fake Emby server with 30 categories, every answer 50 ms
// late, in the real shell under Xvfb (1280x720 window, basic render loop):
//  - time from a refresh to MAIN (every request answered), beside one latest-items request alone
//    through the facade (the floor), the 30 latest-items requests made one after another and the
//    same 30 made at once without the page;
//  - frame times while the random-picks carousel advances and while the page scrolls end to end
//    and back: the interval between swaps and the scene's own cost (beforeSynchronizing to
//    frameSwapped);
//  - the process's peak resident memory (VmHWM) after the runs.
// Times are medians (and bests) of the rounds after the first refresh.
//
// Usage: bench_overview [rounds=5] [refresh]: "refresh" runs only the refreshes (for a profiler).
// The basic render loop draws on the UI thread, where the frame times are taken; set
// QSG_RENDER_LOOP=threaded to run the refreshes with the program's own loop.
#include "framestats.h"
#include "procstatus.h"
#include "xvfbrun.h"

#include "app/embyhomerig.h"
#include "app/shellrig.h"
#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"
#include "pages/home/homectr.h"
#include "pages/home/vod/libraryhomectr.h"
#include "pages/home/vod/vodhomectr.h"
#include "support/fakemediabrowserserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>

#include <clocale>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kOverviewCategories = 30;
constexpr int kOverviewLatencyMs = 50;
constexpr double kOverviewScrollPx = 16;

struct OverviewFrames
{
    std::vector<double> cost;
    std::vector<double> interval;
};

void printFrames(const char *name, const OverviewFrames &f)
{
    std::printf("  %s: %zu frames, interval median %.2f p95 %.2f max %.2f, cost median %.2f p95 %.2f (ms)\n", name,
                f.interval.size(), benchPercentile(f.interval, 0.5), benchPercentile(f.interval, 0.95),
                benchPercentile(f.interval, 1.0), benchPercentile(f.cost, 0.5), benchPercentile(f.cost, 0.95));
}

double elapsedMs(const QElapsedTimer &t)
{
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

int runOverviewBench(int rounds, bool refreshOnly)
{
    WindowRig rig;
    FakeMediaBrowserServer emby{FakeMediaBrowserServer::Flavor::Emby};
    if (!emby.start()) {
        std::fprintf(stderr, "the fake server does not listen\n");
        return 1;
    }
    emby.addUser(u"bench"_s, u"pw"_s, u"u-bench"_s, u"tok"_s);
    emby.setServesImages(true);
    QJsonArray views;
    for (int i = 0; i < kOverviewCategories; ++i)
        views.append(QJsonObject{{u"Id"_s, u"v%1"_s.arg(i)},
                                 {u"Name"_s, u"分类 %1"_s.arg(i + 1)},
                                 {u"CollectionType"_s, u"movies"_s},
                                 {u"ImageTags"_s, QJsonObject{{u"Primary"_s, u"vt%1"_s.arg(i)}}}});
    emby.setViews(views);
    QJsonArray random;
    for (int i = 0; i < 10; ++i)
        random.append(QJsonObject{{u"Id"_s, u"r%1"_s.arg(i)},
                                  {u"Name"_s, u"Pick %1"_s.arg(i)},
                                  {u"Type"_s, u"Movie"_s},
                                  {u"Overview"_s, u"A linguist is recruited to talk with visitors. "_s.repeated(3)},
                                  {u"CommunityRating"_s, 7.5},
                                  {u"Genres"_s, QJsonArray{u"Drama"_s, u"Science Fiction"_s}},
                                  {u"ImageTags"_s, QJsonObject{{u"Primary"_s, u"pr%1"_s.arg(i)}}},
                                  {u"BackdropImageTags"_s, QJsonArray{u"br%1"_s.arg(i)}}});
    emby.setRandomItems(random);
    if (!rig.startAndShow()) {
        std::fprintf(stderr, "the shell did not start\n");
        return 1;
    }
    QQuickWindow *window = rig.window();
    window->resize(1280, 720);
    HomeSettingBean home;
    home.show_trend = false;
    home.show_live = false;
    home.show_music = false;
    home.show_folder = false;
    home.show_audiobook = false;
    rig.registry.lookup<SettingService>()->saveHomeSetting(home);
    const auto shown = showSignedInEmbyHome(rig, emby.baseUrl(), u"bench"_s, u"pw"_s, u"Emby"_s);
    if (!shown) {
        std::fprintf(stderr, "the library did not sign in, or no home page\n");
        return 1;
    }
    const LibraryBean library = shown->library;
    auto *drivers = rig.registry.lookup<DriverManager>();
    emby.setLatency(kOverviewLatencyMs);
    VodHomeCtr *vod = nullptr;
    LibraryHomeCtr *ctr = nullptr;
    const QString tag = LibraryHomeCtr::tagFor(library.idValue());
    if (!runEventsUntil(
            [&] {
                vod = rig.registry.lookup<VodHomeCtr>();
                ctr = rig.registry.lookup<LibraryHomeCtr>(tag);
                return ctr && !ctr->refreshing() && ctr->state().status == KStatusType::MAIN;
            },
            60000)) {
        std::fprintf(stderr, "the overview did not load\n");
        return 2;
    }

    // Time to MAIN after a refresh.
    std::vector<double> refreshMs;
    for (int r = 0; r < rounds; ++r) {
        bool done = false;
        const auto c = QObject::connect(ctr, &LibraryHomeCtr::refreshed, ctr, [&] { done = true; });
        QElapsedTimer t;
        t.start();
        ctr->refresh();
        runEventsUntil([&] { return done; }, 60000);
        refreshMs.push_back(elapsedMs(t));
        QObject::disconnect(c);
    }
    const int rows = ctr->latestRows()->count();
    if (refreshOnly) {
        std::printf("bench_overview: %d refreshes, median %.1f best %.1f ms (%d latest rows)\n", rounds,
                    benchPercentile(refreshMs, 0.5), benchPercentile(refreshMs, 0), rows);
        return 0;
    }

    // The floor: one latest request alone; and the 30 made one after another.
    QList<CategoryBean> categories;
    for (const CategoryBean &c : vod->categoryList())
        if (c.id != u"home"_s && c.id != u"trend"_s)
            categories << c;
    std::vector<double> oneMs, serialMs;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        QCoro::waitFor(VideoFacade(*drivers, library).getLatestVideos(categories.first()));
        oneMs.push_back(elapsedMs(t));
    }
    for (int r = 0; r < std::min(rounds, 3); ++r) {
        QElapsedTimer t;
        t.start();
        for (const CategoryBean &c : std::as_const(categories))
            QCoro::waitFor(VideoFacade(*drivers, library).getLatestVideos(c));
        serialMs.push_back(elapsedMs(t));
    }
    // The same requests all at once, as the refresh makes them, without the page.
    std::vector<double> parallelMs;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        int left = static_cast<int>(categories.size());
        std::vector<std::unique_ptr<VideoFacade>> facades;
        for (const CategoryBean &c : std::as_const(categories)) {
            facades.push_back(std::make_unique<VideoFacade>(*drivers, library));
            QCoro::connect(facades.back()->getLatestVideos(c), ctr, [&left](const auto &) { --left; });
        }
        runEventsUntil([&] { return left == 0; }, 60000);
        parallelMs.push_back(elapsedMs(t));
    }
    emby.setLatency(0);

    // Frames.
    OverviewFrames carousel, scroll;
    OverviewFrames *current = nullptr;
    QElapsedTimer clock;
    clock.start();
    double syncAt = -1, lastSwap = -1;
    QObject::connect(
        window, &QQuickWindow::beforeSynchronizing, window, [&] { syncAt = elapsedMs(clock); }, Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            const double now = elapsedMs(clock);
            if (current && syncAt >= 0) {
                current->cost.push_back(now - syncAt);
                if (lastSwap >= 0)
                    current->interval.push_back(now - lastSwap);
            }
            lastSwap = now;
            syncAt = -1;
        },
        Qt::DirectConnection);
    QQuickItem *list = sceneItem(window, u"overviewRefreshList"_s);
    QQuickItem *banner = sceneItem(window, u"randomPicksCarousel"_s);
    if (!list || !banner) {
        std::fprintf(stderr, "the overview's list or carousel is not on screen\n");
        return 3;
    }
    QTest::qWait(500);
    // The carousel steps on, one slide after another (each a 300 ms move), the page at rest.
    lastSwap = -1;
    current = &carousel;
    for (int step = 0; step < 10; ++step) {
        QMetaObject::invokeMethod(banner, "next");
        QTest::qWait(400);
    }
    current = nullptr;
    // The page scrolls to the end and back at a fixed speed, one step a frame.
    bool down = true, scrolled = false;
    const auto stepper = QObject::connect(window, &QQuickWindow::frameSwapped, list, [&] {
        const double y = list->property("contentY").toDouble();
        const double maxY = list->property("contentHeight").toDouble() - list->height();
        if (down && y >= maxY)
            down = false;
        else if (!down && y <= 0)
            scrolled = true;
        if (!scrolled)
            list->setProperty("contentY", std::clamp(y + (down ? kOverviewScrollPx : -kOverviewScrollPx), 0.0,
                                                     std::max(0.0, maxY)));
        window->update();
    });
    lastSwap = -1;
    current = &scroll;
    window->update();
    runEventsUntil([&] { return scrolled; }, 120000);
    current = nullptr;
    QObject::disconnect(stepper);
    const qint64 peak = procStatusKiB("VmHWM:");

    std::printf("bench_overview: fake Emby, %d categories, %d ms per answer, %d rounds; 1280x720 under Xvfb\n",
                kOverviewCategories, kOverviewLatencyMs, rounds);
    std::printf("  refresh to MAIN: median %.1f best %.1f ms (%d latest rows)\n", benchPercentile(refreshMs, 0.5),
                benchPercentile(refreshMs, 0), rows);
    std::printf("  floor, one latest request alone: median %.1f best %.1f ms\n", benchPercentile(oneMs, 0.5),
                benchPercentile(oneMs, 0));
    std::printf("  %d latest requests one after another: median %.1f best %.1f ms\n",
                static_cast<int>(categories.size()), benchPercentile(serialMs, 0.5), benchPercentile(serialMs, 0));
    std::printf("  the same %d requests at once, without the page: median %.1f best %.1f ms\n",
                static_cast<int>(categories.size()), benchPercentile(parallelMs, 0.5), benchPercentile(parallelMs, 0));
    printFrames("carousel advancing", carousel);
    printFrames("page scrolling    ", scroll);
    std::printf("  peak memory (VmHWM): %.1f MiB\n", static_cast<double>(peak) / 1024.0);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> code = rerunUnderXvfb(argc, argv))
        return *code;
    if (!qEnvironmentVariableIsSet("QSG_RENDER_LOOP"))
        qputenv("QSG_RENDER_LOOP", "basic");
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"tavolen-bench"_s);
    std::setlocale(LC_NUMERIC, "C");
    const QStringList arguments = QCoreApplication::arguments();
    const int rounds = arguments.size() > 1 ? std::max(1, arguments[1].toInt()) : 5;
    return runOverviewBench(rounds, arguments.size() > 2 && arguments[2] == u"refresh"_s);
}
