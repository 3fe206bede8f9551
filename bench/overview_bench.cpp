// The library overview over the tests' fake Emby server with 30 categories, every answer 50 ms
// late, in the real shell under Xvfb (1280x720 window, basic render loop). The fake answers from
// a thread of its own, as a distant server does: work on the UI thread does not hold its answers
// back, and every side meets the same server.
//  - time from a refresh to MAIN (every request answered) beside the refresh's 33 calls (server
//    summary, continue watching, random picks and the 30 latest rows) made at once through one
//    facade without the page, one latest-items request alone and the 30 made one after another;
//    the sides take turns within each round, the order rotating from round to round;
//  - frame times while the random-picks carousel advances, and while the page scrolls end to end
//    and back beside the same latest rows as plain Images (same places, pictures and decode
//    width, made by the same rule), the two scrolls taking turns: the interval between swaps and
//    the scene's own cost (beforeSynchronizing to frameSwapped);
//  - the process's peak resident memory (VmHWM) after the runs.
// Times are medians (and bests) of the rounds after a first refresh and floor that are not
// counted. The ratios against the floors come last.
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
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QThread>

#include <clocale>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kOverviewCategories = 30;
constexpr int kOverviewLatencyMs = 50;
constexpr double kOverviewScrollPx = 16;
constexpr int kScrollRounds = 2;
constexpr double kRefreshTarget = 1.3;
constexpr double kScrollTarget = 1.2;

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

// The fake Emby server on a thread of its own; every call into it runs there.
class ServerThread
{
public:
    ServerThread()
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        run([this] { m_emby = std::make_unique<FakeMediaBrowserServer>(FakeMediaBrowserServer::Flavor::Emby); });
    }
    ~ServerThread()
    {
        run([this] { m_emby.reset(); });
        m_thread.quit();
        m_thread.wait();
    }
    ServerThread(const ServerThread &) = delete;
    ServerThread &operator=(const ServerThread &) = delete;

    // Runs `f` on the server's thread and waits for it.
    void run(const std::function<void()> &f) { QMetaObject::invokeMethod(&m_context, f, Qt::BlockingQueuedConnection); }
    void setLatency(int ms)
    {
        run([this, ms] { m_emby->setLatency(ms); });
    }
    FakeMediaBrowserServer &emby() { return *m_emby; }

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<FakeMediaBrowserServer> m_emby;
};

// Calls the refresh makes, all at once through one facade: the server summary, continue
// watching, random picks and one latest row per category; answers when every one has answered.
double callsAtOnce(DriverManager &drivers, const LibraryBean &library, const QList<CategoryBean> &categories,
                   QObject *context)
{
    QElapsedTimer t;
    t.start();
    VideoFacade facade(drivers, library);
    int left = 3 + static_cast<int>(categories.size());
    const auto answered = [&left](const auto &) { --left; };
    QCoro::connect(facade.getServerSummary(), context, answered);
    QCoro::connect(facade.getResumeList(), context, answered);
    QCoro::connect(facade.getRandomVideos(), context, answered);
    for (const CategoryBean &c : categories)
        QCoro::connect(facade.getLatestVideos(c), context, answered);
    runEventsUntil([&] { return left == 0; }, 60000);
    return elapsedMs(t);
}

double refreshToMain(LibraryHomeCtr *ctr)
{
    bool done = false;
    const auto c = QObject::connect(ctr, &LibraryHomeCtr::refreshed, ctr, [&] { done = true; });
    QElapsedTimer t;
    t.start();
    ctr->refresh();
    runEventsUntil([&] { return done; }, 60000);
    QObject::disconnect(c);
    return elapsedMs(t);
}

int runOverviewBench(int rounds, bool refreshOnly)
{
    WindowRig rig;
    ServerThread server;
    bool listening = false;
    server.run([&] {
        FakeMediaBrowserServer &emby = server.emby();
        listening = emby.start();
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
    });
    if (!listening) {
        std::fprintf(stderr, "the fake server does not listen\n");
        return 1;
    }
    const QString baseUrl = server.emby().baseUrl();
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
    const auto shown = showSignedInEmbyHome(rig, baseUrl, u"bench"_s, u"pw"_s, u"Emby"_s);
    if (!shown) {
        std::fprintf(stderr, "the library did not sign in, or no home page\n");
        return 1;
    }
    const LibraryBean library = shown->library;
    auto *drivers = rig.registry.lookup<DriverManager>();
    server.setLatency(kOverviewLatencyMs);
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
    const QByteArray loadBefore = loadAverages();
    QList<CategoryBean> categories;
    for (const CategoryBean &c : vod->categoryList())
        if (c.id != u"home"_s && c.id != u"trend"_s)
            categories << c;

    // Rounds: the refresh and its floors take turns, the order rotating, after one uncounted
    // pair that warms the connections and caches of both.
    std::vector<double> refreshMs, atOnceMs, oneMs, serialMs;
    refreshToMain(ctr);
    callsAtOnce(*drivers, library, categories, ctr);
    for (int r = 0; r < rounds; ++r) {
        const int sides = refreshOnly ? 1 : (r < 3 ? 4 : 3);
        for (int k = 0; k < sides; ++k) {
            switch ((k + r) % sides) {
            case 0:
                refreshMs.push_back(refreshToMain(ctr));
                break;
            case 1:
                atOnceMs.push_back(callsAtOnce(*drivers, library, categories, ctr));
                break;
            case 2: {
                QElapsedTimer t;
                t.start();
                QCoro::waitFor(VideoFacade(*drivers, library).getLatestVideos(categories.first()));
                oneMs.push_back(elapsedMs(t));
                break;
            }
            default: {
                QElapsedTimer t;
                t.start();
                for (const CategoryBean &c : std::as_const(categories))
                    QCoro::waitFor(VideoFacade(*drivers, library).getLatestVideos(c));
                serialMs.push_back(elapsedMs(t));
                break;
            }
            }
        }
    }
    const int rows = ctr->latestRows()->count();
    if (refreshOnly) {
        std::printf("bench_overview: %d refreshes, median %.1f best %.1f ms (%d latest rows); load %s\n", rounds,
                    benchPercentile(refreshMs, 0.5), benchPercentile(refreshMs, 0), rows, loadBefore.constData());
        return 0;
    }
    server.setLatency(0);

    // Frames.
    OverviewFrames carousel, scroll, plainScroll;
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
    QQuickItem *section = sceneItem(window, u"latestRowsSection"_s);
    if (!list || !banner || !section) {
        std::fprintf(stderr, "the overview's list, carousel or latest rows are not on screen\n");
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
    banner->setProperty("autoAdvance", false);

    // The floor page over the shell's content: the same latest rows as plain Images.
    QVariantList plainRows;
    for (const LatestRowBean &row : ctr->latestRows()->rows()) {
        QStringList covers;
        for (const VideoBean &v : row.items)
            covers << v.cover;
        plainRows << QVariantMap{{u"title"_s, row.title}, {u"covers"_s, covers}};
    }
    QQmlComponent plainComponent(qmlEngine(list),
                                 QUrl::fromLocalFile(QStringLiteral(BENCH_SOURCE_DIR "/overview_plain.qml")));
    auto *plain = qobject_cast<QQuickItem *>(plainComponent.create());
    if (!plain) {
        std::fprintf(stderr, "the plain rows do not load: %s\n", qPrintable(plainComponent.errorString()));
        return 3;
    }
    // In the list's place, the rest of the shell drawn as it is for the page.
    plain->setParentItem(window->contentItem());
    plain->setPosition(list->mapToItem(window->contentItem(), QPointF(0, 0)));
    plain->setSize(list->size());
    plain->setProperty("headers", ctr->imageHeaders());
    plain->setProperty("rowsTop",
                       section->mapToItem(list->property("contentItem").value<QQuickItem *>(), QPointF(0, 0)).y());
    plain->setProperty("pageHeight", list->property("contentHeight"));
    plain->setProperty("rows", plainRows);
    plain->setVisible(false);
    QQuickItem *plainList = plain->findChild<QQuickItem *>(u"plainRowsList"_s);

    // Scrolls `view` to the end and back at a fixed speed, one step a frame.
    const auto scrollThrough = [&](QQuickItem *view, OverviewFrames *frames) {
        view->setProperty("contentY", 0);
        QTest::qWait(300);
        bool down = true, scrolled = false;
        const auto stepper = QObject::connect(window, &QQuickWindow::frameSwapped, view, [&] {
            const double y = view->property("contentY").toDouble();
            const double maxY = view->property("contentHeight").toDouble() - view->height();
            if (down && y >= maxY)
                down = false;
            else if (!down && y <= 0)
                scrolled = true;
            if (!scrolled)
                view->setProperty("contentY", std::clamp(y + (down ? kOverviewScrollPx : -kOverviewScrollPx), 0.0,
                                                         std::max(0.0, maxY)));
            window->update();
        });
        lastSwap = -1;
        current = frames;
        window->update();
        runEventsUntil([&] { return scrolled; }, 120000);
        current = nullptr;
        QObject::disconnect(stepper);
    };
    for (int r = 0; r < kScrollRounds; ++r) {
        for (int k = 0; k < 2; ++k) {
            const bool page = (k + r) % 2 == 0;
            plain->setVisible(!page);
            list->setVisible(page);
            scrollThrough(page ? list : plainList, page ? &scroll : &plainScroll);
        }
    }
    plain->setVisible(false);
    list->setVisible(true);
    const qint64 peak = procStatusKiB("VmHWM:");

    const double refreshMedian = benchPercentile(refreshMs, 0.5);
    const double atOnceMedian = benchPercentile(atOnceMs, 0.5);
    const double scrollMedian = benchPercentile(scroll.interval, 0.5);
    const double plainMedian = benchPercentile(plainScroll.interval, 0.5);
    std::printf("bench_overview: fake Emby on its own thread, %d categories, %d ms per answer, %d rounds; 1280x720 "
                "under Xvfb; load %s before, %s after\n",
                kOverviewCategories, kOverviewLatencyMs, rounds, loadBefore.constData(), loadAverages().constData());
    std::printf("  refresh to MAIN: median %.1f best %.1f ms (%d latest rows)\n", refreshMedian,
                benchPercentile(refreshMs, 0), rows);
    std::printf("  the refresh's %d calls at once, without the page: median %.1f best %.1f ms\n",
                3 + static_cast<int>(categories.size()), atOnceMedian, benchPercentile(atOnceMs, 0));
    std::printf("  one latest request alone: median %.1f best %.1f ms\n", benchPercentile(oneMs, 0.5),
                benchPercentile(oneMs, 0));
    std::printf("  %d latest requests one after another: median %.1f best %.1f ms\n",
                static_cast<int>(categories.size()), benchPercentile(serialMs, 0.5), benchPercentile(serialMs, 0));
    printFrames("carousel advancing       ", carousel);
    printFrames("page scrolling           ", scroll);
    printFrames("plain rows scrolling     ", plainScroll);
    std::printf("  peak memory (VmHWM): %.1f MiB\n", static_cast<double>(peak) / 1024.0);
    std::printf("  refresh to MAIN / calls at once: %.2fx (target <= %.1fx)\n", refreshMedian / atOnceMedian,
                kRefreshTarget);
    std::printf("  scrolling frame interval, page / plain rows: %.2fx (p95 %.2fx; target <= %.1fx)\n",
                scrollMedian / plainMedian,
                benchPercentile(scroll.interval, 0.95) / benchPercentile(plainScroll.interval, 0.95), kScrollTarget);
    std::fflush(stdout);
    delete plain;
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
