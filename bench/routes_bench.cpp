// Every route of the page table opened in the real shell (fresh XDG folders, the tests' fakes on
// loopback, opened the way the smoke run opens them) under Xvfb, 1280x720, the basic render loop;
// in three groups, each a shell of its own set up as its fixtures want (the media and settings
// routes; "/music_play" while a song plays; the audiobook routes), each with its own floor:
//  - time from the push (or the opener's call: "push" is the time to the router's push) to the
//    first frame that shows the page finished: its slide has ended (the page is current, the stack
//    idle) and, where it has page state views, every visible one has left LOADING; beside
//    "/notFound" (a title bar alone) opened in the same group, the floor. Each
//    route is opened once to warm up and then 10 times, the routes interleaved across the rounds
//    (each round starts one route further on), so that a change of the machine's load meets all
//    alike. Medians; the target is the floor + 250 ms. The "state" column is the time to the first
//    frame after the state views left LOADING alone, the slide aside (empty for pages without one);
//  - resident memory (VmRSS, after a garbage collection and malloc_trim) after 20 open-and-Back
//    cycles of one route minus after its first: what a closed page leaves alive (a controller,
//    its models) shows as growth; the target is 1 MiB. "late" is the growth over the second half
//    of the cycles alone: what each cycle leaves grows on there, a cache or allocator arena that
//    fills during the first cycles does not (MALLOC_ARENA_MAX=1 takes glibc's per-thread arenas
//    out of the figures). "left" counts the registry entries a Back left behind (controllers).
//
// Usage: bench_routes [rounds=10] [cycles=20] [ROUTE-LABEL...]: labels pick routes (the floor is
// always measured). It runs itself inside a private session bus with an unlocked keyring
// (tools/with-session-bus.sh) and under xvfb-run when it has no display. QSG_RENDER_LOOP=threaded
// runs it with the program's own render loop.
#include "framestats.h"
#include "procstatus.h"
#include "xvfbrun.h"

#include "pages_smoke/fakeroutefixtures.h"
#include "pages_smoke/routefixtures.h"
#include "pages_smoke/smokerig.h"

#include "app/shellrig.h"
#include "core/settings/settingservice.h"
#include "exchange/datashareservices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

#include <clocale>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kStateTimeoutMs = 10000;
constexpr double kTargetDeltaMs = 250;
constexpr qint64 kTargetGrowthKiB = 1024;

// One route as the bench opens it: a label for the table, the route and its arguments, or an
// opener of its own (the way users reach it) that answers whether it started.
struct RouteCase
{
    QString label;
    QString route;
    QVariantMap args;
    std::function<bool()> open;
    // Routes opened (untimed) before it: the page it is opened from.
    QStringList parents;
};

struct RouteFigures
{
    std::vector<double> readyMs;
    std::vector<double> stateMs;
    std::vector<double> pushMs; // the call to the router's push (openers that fetch first)
    int failures = 0;
    bool stateful = false;
    qint64 growthKiB = 0;
    // Over the second half of the cycles alone: a cache that fills early shows in growthKiB only,
    // what each cycle leaves alive in both.
    std::optional<qint64> lateGrowthKiB;
    bool memoryMeasured = false;
    int leftEntries = 0; // registry entries left after the last Back
    QString failure;
};

// Whether `o` is a PageStateView (or a type built on one).
bool isStateView(const QObject *o)
{
    for (const QMetaObject *m = o->metaObject(); m; m = m->superClass())
        if (qstrncmp(m->className(), "PageStateView", 13) == 0)
            return true;
    return false;
}

enum class PageState { None, Loading, Left };

// The visible state views of `page`: none, one still LOADING (status 0), or every one past it.
PageState pageStateOf(QQuickItem *page)
{
    bool seen = false;
    QList<QQuickItem *> todo{page};
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeLast();
        if (!item->isVisible())
            continue;
        if (isStateView(item)) {
            if (item->property("status").toInt() == 0)
                return PageState::Loading;
            seen = true;
        }
        todo << item->childItems();
    }
    return seen ? PageState::Left : PageState::None;
}

// The warnings and errors Qt, QML and the program logged, by the route that was open (or being
// opened or closed) then; printed after the table instead of as they come.
QString g_openRoute;
std::map<QString, std::map<QString, int>> g_warnings;

void recordMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    ++g_warnings[g_openRoute.isEmpty() ? u"(between routes)"_s : g_openRoute][message.left(200)];
}

// Progress on stderr, with the seconds since the run began.
QElapsedTimer g_run;
void progress(const QString &group, const QString &what)
{
    std::fprintf(stderr, "bench_routes %6.1f s: %s %s\n", double(g_run.elapsed()) / 1000.0, qPrintable(group),
                 qPrintable(what));
}

double msSince(const QElapsedTimer &t)
{
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

class RoutesBench
{
public:
    explicit RoutesBench(ShellRig &rig)
        : m_rig(rig)
    {
    }

    struct Sample
    {
        double readyMs = -1;
        double stateMs = -1;
        double pushMs = -1;
        int depthBefore = 1; // the stack's depth before the open
        QPointer<QQuickItem> page;
    };

    // Opens `c` from the home page and waits for the first frame that shows it finished (see the
    // top of the file); with `stateful`, a page without a visible state view is not finished.
    Sample open(const RouteCase &c, bool stateful, QString *error)
    {
        QQuickWindow *window = m_rig.window();
        QQuickItem *base = m_rig.currentPage();
        Sample s;
        s.depthBefore = m_rig.router()->depth();
        bool stateShown = false;
        bool readyShown = false;
        QElapsedTimer clock;
        // Read as the frame begins, so that the frame which follows is the first to show it.
        const auto sync = QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, window,
            [&] {
                if (!s.page) {
                    QQuickItem *top = m_rig.currentPage();
                    if (top && top != base)
                        s.page = top;
                }
                if (!s.page || s.readyMs >= 0)
                    return;
                const PageState state = pageStateOf(s.page);
                const bool stateLeft = state == PageState::Left || (!stateful && state == PageState::None);
                if (stateLeft && s.stateMs < 0 && stateful)
                    stateShown = true;
                readyShown = stateLeft && m_rig.currentPage() == s.page && m_rig.stackIdle();
            },
            Qt::DirectConnection);
        const auto swap = QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [&] {
                if (stateShown && s.stateMs < 0)
                    s.stateMs = msSince(clock);
                if (readyShown && s.readyMs < 0)
                    s.readyMs = msSince(clock);
                stateShown = readyShown = false;
            },
            Qt::DirectConnection);
        const auto pushed = QObject::connect(m_rig.router(), &Router::pushRequested, window, [&] {
            if (s.pushMs < 0)
                s.pushMs = msSince(clock);
        });
        clock.start();
        const bool started = c.open ? c.open() : m_rig.router()->push(c.route, c.args);
        if (!started) {
            *error = u"did not open"_s;
        } else {
            // A page that changed and asked for no frame (nothing animates) gets one, so that the
            // check above runs; frames are otherwise left to the page.
            double lastFrames = -1;
            int frames = 0;
            const auto counter = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { ++frames; });
            runEventsUntil(
                [&] {
                    if (s.readyMs >= 0)
                        return true;
                    const double now = msSince(clock);
                    if (lastFrames < 0 || frames > 0) {
                        lastFrames = now;
                        frames = 0;
                    } else if (now - lastFrames > 50) {
                        window->update();
                        lastFrames = now;
                    }
                    return false;
                },
                kStateTimeoutMs + 2000);
            QObject::disconnect(counter);
            if (s.readyMs < 0)
                *error = !s.page ? u"no page came"_s : u"still loading after 10 s"_s;
        }
        QObject::disconnect(sync);
        QObject::disconnect(swap);
        QObject::disconnect(pushed);
        return s;
    }

    // Back from the page of `s` to the home page; answers whether the page went and the registry
    // holds what it held before (entries left behind in `left`).
    bool back(Sample &s, qsizetype entriesBefore, int *left)
    {
        QMetaObject::invokeMethod(m_rig.window(), "back");
        const bool gone = runEventsUntil(
            [&] { return !s.page && m_rig.router()->depth() == s.depthBefore && m_rig.stackIdle(); }, 10000);
        // The controllers of the closed page go on a later turn of the event loop.
        runEventsUntil([&] { return m_rig.registry.size() <= entriesBefore; }, 2000);
        *left = int(m_rig.registry.size() - entriesBefore);
        return gone;
    }

    // Resident memory once what is gone is given back: QML's garbage, deferred deletes, freed heap.
    qint64 settledRssKiB()
    {
        runEventsUntil([] { return false; }, 200);
        if (QQmlEngine *engine = qmlEngine(m_rig.window()))
            engine->collectGarbage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        runEventsUntil([] { return false; }, 100);
        malloc_trim(0);
        return procStatusKiB("VmRSS:");
    }

private:
    ShellRig &m_rig;
};

// One group of routes opened in one shell, with its own floor: the route fixtures of the smoke
// run (tests/app/pages_smoke) each want a shell set up their way.
struct RouteGroup
{
    QString name;
    ShellRig *rig = nullptr;
    QList<RouteCase> cases; // the floor first
    // The fakes in this process: their request logs are emptied after every cycle, so that what
    // they record stays out of the memory figures.
    QList<FixtureServer *> fakes;
};

// A route opened the smoke run's way (`visit.open`) from the page of the routes `parents`.
RouteCase visitCase(const SmokeVisit &visit, QStringList parents = {})
{
    return {visit.name,
            {},
            {},
            [open = visit.open] {
                open();
                return true;
            },
            std::move(parents)};
}

RouteCase floorCase()
{
    return {u"/notFound"_s, u"/no/such/route"_s, {}, {}, {}};
}

// Measures the routes of `group`, the warm-up, `rounds` interleaved timed rounds and the memory
// of `cycles` open-and-Back cycles of each; answers the figures, the floor's first.
std::vector<RouteFigures> measureGroup(RouteGroup &group, int rounds, int cycles)
{
    ShellRig &rig = *group.rig;
    const QList<RouteCase> &cases = group.cases;
    std::vector<RouteFigures> figures(size_t(cases.size()));
    RoutesBench bench(rig);

    // The pages below the route, opened by their routes; answers whether each came.
    auto openParents = [&](const RouteCase &c) {
        for (const QString &parent : c.parents) {
            QQuickItem *below = rig.currentPage();
            rig.router()->push(parent);
            if (!runEventsUntil([&] { return rig.currentPage() != below && rig.stackIdle(); }, 20000))
                return false;
        }
        // Let the parent's own loads and focus settle before the timed open.
        runEventsUntil([] { return false; }, c.parents.isEmpty() ? 0 : 300);
        return true;
    };
    auto closeParents = [&](const RouteCase &c) {
        for (qsizetype n = 0; n < c.parents.size(); ++n) {
            const int depth = rig.router()->depth();
            QMetaObject::invokeMethod(rig.window(), "back");
            runEventsUntil([&] { return rig.router()->depth() < depth && rig.stackIdle(); }, 10000);
        }
        runEventsUntil([] { return false; }, c.parents.isEmpty() ? 0 : 100);
    };
    // One open and Back from the route's parent page; answers whether both went through.
    auto cycle = [&](int i, bool timed, bool stateful) {
        RouteFigures &f = figures[size_t(i)];
        g_openRoute = cases[i].label;
        const qsizetype entries = rig.registry.size();
        QString error;
        RoutesBench::Sample s = bench.open(cases[i], stateful, &error);
        if (!error.isEmpty()) {
            ++f.failures;
            f.failure = error;
        } else if (timed) {
            f.readyMs.push_back(s.readyMs);
            if (s.stateMs >= 0)
                f.stateMs.push_back(s.stateMs);
            if (s.pushMs >= 0)
                f.pushMs.push_back(s.pushMs);
        }
        if (!stateful && s.page)
            f.stateful = f.stateful || pageStateOf(s.page) != PageState::None;
        int left = 0;
        const bool closed = bench.back(s, entries, &left);
        if (!closed)
            f.failure = u"Back did not close it"_s;
        f.leftEntries = left;
        g_openRoute.clear();
        for (FixtureServer *fake : std::as_const(group.fakes))
            fake->clearRequests();
        return closed && error.isEmpty();
    };

    // Warm-up: each route once; a page that shows a state view once it settled is waited for.
    for (int i = 0; i < cases.size(); ++i) {
        progress(group.name, u"warm-up "_s + cases[i].label);
        if (!openParents(cases[i])) {
            figures[size_t(i)].failure = u"its parent page did not open"_s;
            continue;
        }
        g_openRoute = cases[i].label;
        const qsizetype entries = rig.registry.size();
        QString error;
        RoutesBench::Sample s = bench.open(cases[i], false, &error);
        if (s.page) {
            runEventsUntil([] { return false; }, 1500);
            figures[size_t(i)].stateful = s.page && pageStateOf(s.page) != PageState::None;
        }
        int left = 0;
        if (!error.isEmpty() || !bench.back(s, entries, &left))
            figures[size_t(i)].failure = error.isEmpty() ? u"Back did not close it"_s : error;
        g_openRoute.clear();
        closeParents(cases[i]);
    }

    // Timed rounds, interleaved: each round starts one route further on.
    for (int r = 0; r < rounds; ++r) {
        progress(group.name, u"round %1"_s.arg(r + 1));
        for (int k = 0; k < cases.size(); ++k) {
            const int i = (k + r) % int(cases.size());
            if (!openParents(cases[i]))
                continue;
            cycle(i, true, figures[size_t(i)].stateful);
            closeParents(cases[i]);
        }
    }

    // Memory: one route at a time from its parent page (open throughout), its first cycle
    // against its last.
    for (int i = 0; i < cases.size(); ++i) {
        progress(group.name, u"memory "_s + cases[i].label);
        RouteFigures &f = figures[size_t(i)];
        if (!openParents(cases[i]))
            continue;
        if (cycle(i, false, f.stateful)) {
            const qint64 first = bench.settledRssKiB();
            bool ok = true;
            std::optional<qint64> half;
            for (int n = 1; n < cycles && ok; ++n) {
                ok = cycle(i, false, f.stateful);
                if (n + 1 == cycles / 2)
                    half = bench.settledRssKiB();
            }
            if (ok) {
                const qint64 last = bench.settledRssKiB();
                f.growthKiB = last - first;
                if (half)
                    f.lateGrowthKiB = last - *half;
                f.memoryMeasured = true;
            }
        }
        closeParents(cases[i]);
    }
    return figures;
}

// The table's rows of `group`.
QStringList groupRows(const RouteGroup &group, const std::vector<RouteFigures> &figures)
{
    const auto text = [](double v) { return v < 0 ? QByteArray("-") : QByteArray::number(v, 'f', 1); };
    const double floor = benchPercentile(figures[0].readyMs, 0.5);
    QStringList rows;
    for (int i = 0; i < group.cases.size(); ++i) {
        const RouteFigures &f = figures[size_t(i)];
        const double median = benchPercentile(f.readyMs, 0.5);
        const QByteArray growth = f.memoryMeasured ? QByteArray::number(f.growthKiB) : QByteArray("-");
        const char *memoryMet = !f.memoryMeasured ? "-" : f.growthKiB <= kTargetGrowthKiB ? "yes" : "NO";
        const char *timeMet = median < 0 ? "-" : median <= floor + kTargetDeltaMs ? "yes" : "NO";
        const QString note = f.failure.isEmpty() ? QString() : u"  (%1 failed: %2)"_s.arg(f.failures).arg(f.failure);
        const QByteArray late = f.lateGrowthKiB ? QByteArray::number(*f.lateGrowthKiB) : QByteArray("-");
        rows << QString::asprintf("  %-7s %-24s %9s %8.1f %8s %8s %8s %8s %8s %5d %4s %6s", qPrintable(group.name),
                                  qPrintable(group.cases[i].label), text(median).constData(), floor,
                                  median < 0 ? "-" : QByteArray::number(median - floor, 'f', 1).constData(),
                                  text(benchPercentile(f.stateMs, 0.5)).constData(),
                                  text(benchPercentile(f.pushMs, 0.5)).constData(), growth.constData(),
                                  late.constData(), f.leftEntries, timeMet, memoryMet)
                    + note;
    }
    return rows;
}

// The routes over the fake Emby (series "s1", movie "m1" of an ffmpeg-made clip on nginx), the
// M3U live list, three libraries, two API sources of each kind, the assistant's key, three
// history rows, the fake Navidrome and the fake TMDB; the data pages from the settings page.
struct MediaGroup
{
    SmokeMediaRig rig;
    MusicSmoke music{rig};
    TrendSmoke trend{rig};
    ExchangeSmoke data{rig};
    std::optional<LibraryBean> embyOfThree;

    bool up(QString *error)
    {
        if (!music.startServer() || !trend.startServer()) {
            *error = u"the fake Navidrome or TMDB does not listen"_s;
            return false;
        }
        if (!rig.prepareAll(error))
            return false;
        embyOfThree = storeThreeLibraries(rig);
        storeTwoApiSourcesEach(rig);
        // The receive page's address stays on loopback and asks no outside host.
        rig.registry.lookup<SettingService>()->saveLanIpProbeHost(QString());
        data.receiver()->setListenAddress(QHostAddress(QHostAddress::LocalHost), DataShareProtocol::kPort);
        if (!embyOfThree || !storeAssistantKey(rig) || !storeThreeHistoryRows(rig, rig.library) || !music.prepare()
            || !trend.prepare()) {
            *error = u"the media group's data was not stored"_s;
            return false;
        }
        return rig.reloadHome() != nullptr;
    }

    QList<FixtureServer *> fakes()
    {
        return {&rig.emby.server(), &rig.live, &music.server.navidrome.server(), &trend.tmdb.server()};
    }

    QList<RouteCase> cases()
    {
        const QStringList setting{u"/setting"_s};
        const QStringList centre{u"/setting"_s, u"/dataCenter"_s};
        const QStringList share{u"/setting"_s, u"/dataCenter"_s, u"/dataShare"_s};
        QList<RouteCase> out{
            floorCase(),
            {u"/home"_s, u"/home"_s, {}, {}, {}},
            {u"/videoDetail"_s,
             {},
             {},
             [this] {
                 rig.openSeries();
                 return true;
             },
             {}},
            {u"/videoPlay"_s,
             {},
             {},
             [this] {
                 rig.forcePlay();
                 return true;
             },
             {}},
            {u"/livePlayer"_s, {}, {}, [this] { return rig.openLive(); }, {}},
            {u"/library"_s, u"/library"_s, {}, {}, {}},
            {u"/libraryBatch"_s, u"/libraryBatch"_s, {}, {}, {}},
            {u"/libraryEdit edit"_s,
             u"/libraryEdit"_s,
             {{u"libraryType"_s, int(LibraryType::Emby)}, {u"libraryId"_s, embyOfThree->idValue()}},
             {},
             {}},
            {u"/libraryEdit new"_s, u"/libraryEdit"_s, {{u"libraryType"_s, int(LibraryType::Webdav)}}, {}, {}},
            {u"/search vod"_s, u"/search"_s, {{u"searchType"_s, u"vod"_s}, {u"searchKey"_s, u"Arrival"_s}}, {}, {}},
            {u"/search music"_s, u"/search"_s, {{u"searchType"_s, u"music"_s}, {u"searchKey"_s, u"晴天"_s}}, {}, {}},
            {u"/history"_s, u"/history"_s, {}, {}, {}},
            visitCase(data.setting()),
            {u"/homeSetting"_s, u"/homeSetting"_s, {}, {}, {}},
            {u"/aiSetting"_s, u"/aiSetting"_s, {}, {}, {}},
            {u"/danMuApi"_s, u"/danMuApi"_s, {}, {}, {}},
            {u"/epgApi"_s, u"/epgApi"_s, {}, {}, {}},
            {u"/cmsParseApi"_s, u"/cmsParseApi"_s, {}, {}, {}},
            {u"/agree"_s, u"/agree"_s, {}, {}, {}},
            {u"/sponsor"_s, u"/sponsor"_s, {}, {}, {}},
            visitCase(data.dataCenter(), setting),
            visitCase(data.tvBoxImport(), centre),
            visitCase(data.dataShare(), centre),
            visitCase(data.dataSend(), share),
            visitCase(data.dataReceive(), share),
            visitCase(trend.visit()),
        };
        for (const SmokeVisit &v : music.visits())
            out << visitCase(v);
        return out;
    }
};

// "/music_play" while the fake Navidrome's song plays (its floor too).
struct MusicPlayGroup
{
    SmokeRig rig;
    MusicSmoke music{rig};

    bool up(QString *error)
    {
        if (!music.startServer() || !rig.startToHome() || !music.prepare()) {
            *error = u"no shell with the Navidrome library"_s;
            return false;
        }
        rig.window()->resize(1280, 720);
        // The first song opens the play page; the runs open it again while the song plays.
        if (!music.playAlbum() || !rig.waitForPage(u"musicPlayPage"_s)) {
            *error = u"the fake's song did not play"_s;
            return false;
        }
        QMetaObject::invokeMethod(rig.window(), "back");
        return rig.waitForPage(u"homePage"_s) != nullptr;
    }

    QList<FixtureServer *> fakes() { return {&music.server.navidrome.server()}; }
    QList<RouteCase> cases() { return {floorCase(), {u"/music_play"_s, u"/music_play"_s, {}, {}, {}}}; }
};

// The audiobook routes over the audiobookshelf fake's shelf.
struct AudiobookGroup
{
    SmokeRig rig;
    AudiobookSmoke books{rig};

    bool up(QString *error)
    {
        if (!books.prepare(error))
            return false;
        rig.window()->resize(1280, 720);
        return true;
    }

    QList<FixtureServer *> fakes() { return {&books.shelf.fake.server()}; }

    QList<RouteCase> cases()
    {
        QList<RouteCase> out{floorCase()};
        for (const SmokeVisit &v : books.visits())
            out << visitCase(v);
        return out;
    }
};

void printHeader(int rounds, int cycles)
{
    std::printf("bench_routes: %d rounds after a warm-up, %d open-and-Back cycles for memory; 1280x720 under "
                "Xvfb, %s render loop; load average %s\n",
                rounds, cycles, qgetenv("QSG_RENDER_LOOP").constData(), loadAverages().constData());
    std::printf("  target: median <= floor (/notFound of the same group) + %.0f ms; RSS growth <= %lld KiB\n",
                kTargetDeltaMs, static_cast<long long>(kTargetGrowthKiB));
    std::printf("  %-7s %-24s %9s %8s %8s %8s %8s %8s %8s %5s %4s %6s\n", "group", "route", "median ms", "floor ms",
                "delta", "state ms", "push ms", "RSS KiB", "late KiB", "left", "time", "memory");
}

// Runs one group in a shell of its own; the set-up's failure is printed in place of its rows.
template<typename Group>
void runGroup(const QString &name, int rounds, int cycles, const QStringList &picked, QStringList *rows)
{
    Group g;
    QString error;
    if (!g.up(&error)) {
        *rows << u"  %1: not measured, %2"_s.arg(name, error);
        return;
    }
    RouteGroup group{name, &g.rig, {}, g.fakes()};
    for (const RouteCase &c : g.cases())
        if (group.cases.isEmpty() || picked.isEmpty() || picked.contains(c.label))
            group.cases << c;
    if (group.cases.size() < 2)
        return;
    qInstallMessageHandler(recordMessage);
    const std::vector<RouteFigures> figures = measureGroup(group, rounds, cycles);
    qInstallMessageHandler(nullptr);
    *rows << groupRows(group, figures);
}

int runRoutesBench(int rounds, int cycles, const QStringList &picked)
{
    // No host of the maker's: the pages that fetch from one show their empty states, and nothing
    // leaves the machine.
    for (const char *name : {"TAVOLEN_UPDATE_BASE_URL", "TAVOLEN_SPONSOR_QR_URL", "TAVOLEN_STATS_URL"})
        qunsetenv(name);
    g_run.start();
    QStringList rows;
    runGroup<MediaGroup>(u"media"_s, rounds, cycles, picked, &rows);
    runGroup<MusicPlayGroup>(u"playing"_s, rounds, cycles, picked, &rows);
    runGroup<AudiobookGroup>(u"books"_s, rounds, cycles, picked, &rows);
    printHeader(rounds, cycles);
    for (const QString &r : std::as_const(rows))
        std::printf("%s\n", qPrintable(r));
    if (!g_warnings.empty())
        std::printf("  warnings and errors logged, by route (count, text):\n");
    for (const auto &[route, messages] : g_warnings)
        for (const auto &[message, count] : messages)
            std::printf("    %s: %d x %s\n", qPrintable(route), count, qPrintable(message.simplified()));
    std::fflush(stdout);
    return 0;
}

// Runs this program again inside tools/with-session-bus.sh (a private session bus with an
// unlocked keyring), unless it runs in one; the answer is that run's exit code.
std::optional<int> rerunInSessionBus(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("TAVOLEN_IN_SESSION_BUS"))
        return std::nullopt;
    QCoreApplication core(argc, argv);
    QProcess wrapped;
    wrapped.setProcessChannelMode(QProcess::ForwardedChannels);
    wrapped.start(QStringLiteral(TAVOLEN_TOOLS_DIR "/with-session-bus.sh"),
                  QStringList{QCoreApplication::applicationFilePath()} + QCoreApplication::arguments().mid(1));
    wrapped.waitForFinished(-1);
    return wrapped.exitCode();
}

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> code = rerunInSessionBus(argc, argv))
        return *code;
    if (const std::optional<int> code = rerunUnderXvfb(argc, argv))
        return *code;
    if (!qEnvironmentVariableIsSet("QSG_RENDER_LOOP"))
        qputenv("QSG_RENDER_LOOP", "basic");
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"tavolen-bench"_s);
    std::setlocale(LC_NUMERIC, "C");
    const QStringList arguments = QCoreApplication::arguments();
    const int rounds = arguments.size() > 1 ? std::max(1, arguments[1].toInt()) : 10;
    const int cycles = arguments.size() > 2 ? std::max(2, arguments[2].toInt()) : 20;
    return runRoutesBench(rounds, cycles, arguments.mid(3));
}
