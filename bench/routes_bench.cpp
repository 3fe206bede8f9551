// Every route of the page table opened in the real shell (fresh XDG folders, the tests' fakes on
// loopback) under Xvfb, 1280x720, the basic render loop:
//  - time from the push to the first frame that shows the page finished: its slide has ended (the
//    page is current, the stack idle) and, where it has page state views, every visible one has
//    left LOADING; beside "/notFound" (a title bar alone) opened in the same run, the floor. Each
//    route is opened once to warm up and then 10 times, the routes interleaved across the rounds
//    (each round starts one route further on), so that a change of the machine's load meets all
//    alike. Medians; the target is the floor + 250 ms. The "state" column is the time to the first
//    frame after the state views left LOADING alone, the slide aside (empty for pages without one);
//  - resident memory (VmRSS, after a garbage collection and malloc_trim) after 20 open-and-Back
//    cycles of one route minus after its first: what a closed page leaves alive (a controller,
//    its models) shows as growth; the target is 1 MiB. "left" counts the registry entries a
//    Back left behind (controllers).
//
// Usage: bench_routes [rounds=10] [cycles=20] [ROUTE-LABEL...]: labels pick routes (the floor is
// always measured). It runs itself inside a private session bus with an unlocked keyring
// (tools/with-session-bus.sh) and under xvfb-run when it has no display. QSG_RENDER_LOOP=threaded
// runs it with the program's own render loop.
#include "framestats.h"
#include "procstatus.h"
#include "xvfbrun.h"

#include "app/shellrig.h"
#include "core/db/databaseservice.h"
#include "core/db/videohistoryrepository.h"
#include "library/facade/libraryfacade.h"
#include "pages/video/videoopener.h"
#include "support/fakesubsonicserver.h"
#include "support/videoplayrig.h"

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
};

struct RouteFigures
{
    std::vector<double> readyMs;
    std::vector<double> stateMs;
    int failures = 0;
    bool stateful = false;
    qint64 growthKiB = 0;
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
        QPointer<QQuickItem> page;
    };

    // Opens `c` from the home page and waits for the first frame that shows it finished (see the
    // top of the file); with `stateful`, a page without a visible state view is not finished.
    Sample open(const RouteCase &c, bool stateful, QString *error)
    {
        QQuickWindow *window = m_rig.window();
        QQuickItem *base = m_rig.currentPage();
        Sample s;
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
        return s;
    }

    // Back from the page of `s` to the home page; answers whether the page went and the registry
    // holds what it held before (entries left behind in `left`).
    bool back(Sample &s, qsizetype entriesBefore, int *left)
    {
        QMetaObject::invokeMethod(m_rig.window(), "back");
        const bool gone = runEventsUntil([&] { return !s.page && m_rig.router()->depth() == 1 && m_rig.stackIdle(); },
                                         10000);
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

// The shell signed in to a fake Emby (its media on a loopback nginx, ffmpeg-made) and a fake
// Navidrome, in a shown, active window.
struct RoutesRig : VideoPlayRig
{
    FakeSubsonicServer navidrome{FakeSubsonicServer::Flavor::Navidrome};
    LibraryBean music;

    bool up(QString *error)
    {
        if (!prepare(error))
            return false;
        window()->resize(1280, 720);
        window()->requestActivate();
        if (!QTest::qWaitForWindowActive(window())) {
            *error = u"the window did not become active"_s;
            return false;
        }
        if (!navidrome.start()) {
            *error = u"the fake Navidrome does not listen"_s;
            return false;
        }
        navidrome.addUser(u"alice"_s, u"secret"_s, u"u-alice"_s, u"nd.jwt.alice"_s);
        navidrome.setNativeTotal(u"album"_s, 45);
        navidrome.setNativeTotal(u"song"_s, 12);
        navidrome.setNativeTotal(u"artist"_s, 8);
        LibraryBean l;
        l.type = LibraryType::Navidrom;
        l.name = u"Navidrome"_s;
        l.url = navidrome.baseUrl();
        l.account = u"alice"_s;
        l.password = u"secret"_s;
        LibraryRepository repository(*registry.lookup<DatabaseService>(), registry.lookup<SettingService>());
        const auto added = QCoro::waitFor(repository.insertLibrary(l));
        if (!added.ok()) {
            *error = u"the Navidrome library was not stored"_s;
            return false;
        }
        const auto login = QCoro::waitFor(MusicFacade(*registry.lookup<DriverManager>(), added.value()).login());
        if (!login.success || !QCoro::waitFor(repository.updateLibrary(*login.data)).ok()) {
            *error = u"the Navidrome library did not sign in"_s;
            return false;
        }
        music = *login.data;
        if (!reloadHome()) {
            *error = u"no home page"_s;
            return false;
        }
        return true;
    }

    // Opens the video `videoId` of the Emby library as a poster does; the page comes later.
    bool openVideo(const QString &videoId, bool forcePlay)
    {
        VideoOpenOptions options;
        options.forcePlay = forcePlay;
        QCoro::connect(registry.lookup<VideoOpener>()->openVideo(library.idValue(), videoId, options), window(),
                       [](const auto &) {});
        return true;
    }
};

// Three history rows of `library`.
bool storeHistoryRows(ShellRig &rig, const LibraryBean &library)
{
    const VideoHistoryRepository history(*rig.registry.lookup<DatabaseService>());
    const QStringList names{u"Arrival"_s, u"Dune"_s, u"Contact"_s};
    for (int n = 0; n < names.size(); ++n) {
        VideoHistoryRow row;
        row.libraryId = library.idValue();
        row.libraryName = library.nameText();
        row.videoId = u"v%1"_s.arg(n);
        row.name = names.at(n);
        row.groupName = u"Default"_s;
        row.indexName = names.at(n);
        row.position = 5;
        row.duration = 20;
        const auto saved = QCoro::waitFor(history.save(row));
        if (!saved.ok()) {
            std::fprintf(stderr, "history row: %s\n", qPrintable(saved.error()));
            return false;
        }
    }
    return true;
}

// The routes of the page table over the rig's fakes.
QList<RouteCase> routeCases(RoutesRig &rig)
{
    const LibraryBean &library = rig.library;
    const int music = int(rig.music.idValue());
    const QVariantMap musicList{{u"libraryId"_s, music}, {u"classifyId"_s, u""_s}};
    return {
        {u"/home"_s, u"/home"_s, {}, {}},
        {u"/library"_s, u"/library"_s, {}, {}},
        {u"/libraryBatch"_s, u"/libraryBatch"_s, {}, {}},
        {u"/libraryEdit new"_s, u"/libraryEdit"_s, {{u"libraryType"_s, 5}}, {}},
        {u"/libraryEdit edit"_s,
         u"/libraryEdit"_s,
         {{u"libraryType"_s, int(LibraryType::Emby)}, {u"libraryId"_s, library.idValue()}},
         {}},
        {u"/search vod"_s, u"/search"_s, {{u"searchType"_s, u"vod"_s}, {u"searchKey"_s, u"Arrival"_s}}, {}},
        {u"/search music"_s, u"/search"_s, {{u"searchType"_s, u"music"_s}, {u"searchKey"_s, u"晴天"_s}}, {}},
        {u"/history"_s, u"/history"_s, {}, {}},
        {u"/setting"_s, u"/setting"_s, {}, {}},
        {u"/homeSetting"_s, u"/homeSetting"_s, {}, {}},
        {u"/aiSetting"_s, u"/aiSetting"_s, {}, {}},
        {u"/danMuApi"_s, u"/danMuApi"_s, {}, {}},
        {u"/epgApi"_s, u"/epgApi"_s, {}, {}},
        {u"/cmsParseApi"_s, u"/cmsParseApi"_s, {}, {}},
        {u"/agree"_s, u"/agree"_s, {}, {}},
        {u"/sponsor"_s, u"/sponsor"_s, {}, {}},
        {u"/dataCenter"_s, u"/dataCenter"_s, {}, {}},
        {u"/dataShare"_s, u"/dataShare"_s, {}, {}},
        {u"/dataSend"_s, u"/dataSend"_s, {}, {}},
        {u"/tvboxImport"_s, u"/tvboxImport"_s, {}, {}},
        {u"/videoDetail"_s, {}, {}, [&rig] { return rig.openVideo(u"s1"_s, false); }},
        {u"/videoPlay"_s, {}, {}, [&rig] { return rig.openVideo(u"m1"_s, true); }},
        {u"/music_list"_s, u"/music_list"_s, musicList, {}},
        {u"/album_list"_s, u"/album_list"_s, musicList, {}},
        {u"/artist_list"_s, u"/artist_list"_s, musicList, {}},
        {u"/album_detail"_s, u"/album_detail"_s, {{u"libraryId"_s, music}, {u"albumId"_s, u"al1"_s}}, {}},
        {u"/artist_detail"_s, u"/artist_detail"_s, {{u"libraryId"_s, music}, {u"artistId"_s, u"1"_s}}, {}},
        {u"/playlist"_s, u"/playlist"_s, {{u"libraryId"_s, music}, {u"playlistId"_s, u"pl1"_s}}, {}},
    };
}

QString yesNo(bool met)
{
    return met ? u"yes"_s : u"NO"_s;
}

int runRoutesBench(int rounds, int cycles, const QStringList &picked)
{
    // No host of the maker's: the pages that fetch from one show their empty states, and nothing
    // leaves the machine.
    for (const char *name : {"TAVOLEN_UPDATE_BASE_URL", "TAVOLEN_SPONSOR_QR_URL", "TAVOLEN_STATS_URL"})
        qunsetenv(name);
    RoutesRig rig;
    QString setUpError;
    if (!rig.up(&setUpError)) {
        std::fprintf(stderr, "%s\n", qPrintable(setUpError));
        return 1;
    }
    if (!storeHistoryRows(rig, rig.library)) {
        std::fprintf(stderr, "the history rows were not stored\n");
        return 1;
    }

    QList<RouteCase> cases{{u"/notFound"_s, u"/no/such/route"_s, {}, {}}};
    for (const RouteCase &c : routeCases(rig))
        if (picked.isEmpty() || picked.contains(c.label))
            cases << c;
    std::vector<RouteFigures> figures(size_t(cases.size()));
    RoutesBench bench(rig);

    // One open and Back; answers whether both went through, the figures in `f`.
    auto cycle = [&](int i, bool timed) {
        RouteFigures &f = figures[size_t(i)];
        g_openRoute = cases[i].label;
        const qsizetype entries = rig.registry.size();
        QString error;
        RoutesBench::Sample s = bench.open(cases[i], f.stateful, &error);
        if (!error.isEmpty()) {
            ++f.failures;
            f.failure = error;
        } else if (timed) {
            f.readyMs.push_back(s.readyMs);
            if (s.stateMs >= 0)
                f.stateMs.push_back(s.stateMs);
        }
        int left = 0;
        if (!bench.back(s, entries, &left)) {
            f.failure = u"Back did not close it"_s;
            return false;
        }
        f.leftEntries = left;
        g_openRoute.clear();
        return error.isEmpty();
    };

    // Warm-up: each route once; a page that shows a state view once settled is waited for.
    qInstallMessageHandler(recordMessage);
    for (int i = 0; i < cases.size(); ++i) {
        RouteFigures &f = figures[size_t(i)];
        g_openRoute = cases[i].label;
        const qsizetype entries = rig.registry.size();
        QString error;
        RoutesBench::Sample s = bench.open(cases[i], false, &error);
        if (s.page) {
            runEventsUntil([] { return false; }, 1500);
            f.stateful = s.page && pageStateOf(s.page) != PageState::None;
        }
        int left = 0;
        if (!error.isEmpty() || !bench.back(s, entries, &left)) {
            f.failure = error.isEmpty() ? u"Back did not close it"_s : error;
            std::fprintf(stderr, "%s: %s\n", qPrintable(cases[i].label), qPrintable(f.failure));
        }
        g_openRoute.clear();
    }

    // Timed rounds, interleaved.
    for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < cases.size(); ++k)
            cycle((k + r) % int(cases.size()), true);

    // Memory: one route at a time, its first cycle against its last.
    for (int i = 0; i < cases.size(); ++i) {
        RouteFigures &f = figures[size_t(i)];
        if (!cycle(i, false))
            continue;
        const qint64 first = bench.settledRssKiB();
        bool ok = true;
        for (int n = 1; n < cycles && ok; ++n)
            ok = cycle(i, false);
        if (!ok)
            continue;
        f.growthKiB = bench.settledRssKiB() - first;
        f.memoryMeasured = true;
    }

    const double floor = benchPercentile(figures[0].readyMs, 0.5);
    std::printf("bench_routes: %d rounds after a warm-up, %d open-and-Back cycles for memory; 1280x720 under "
                "Xvfb, %s render loop; load average %s\n",
                rounds, cycles, qgetenv("QSG_RENDER_LOOP").constData(), loadAverages().constData());
    std::printf("  target: median <= floor (/notFound) + %.0f ms; RSS growth <= %lld KiB\n", kTargetDeltaMs,
                static_cast<long long>(kTargetGrowthKiB));
    std::printf("  %-22s %9s %9s %9s %9s %11s %5s %5s %7s\n", "route", "median ms", "floor ms", "delta", "state ms",
                "RSS KiB", "left", "time", "memory");
    for (int i = 0; i < cases.size(); ++i) {
        const RouteFigures &f = figures[size_t(i)];
        const double median = benchPercentile(f.readyMs, 0.5);
        const double state = benchPercentile(f.stateMs, 0.5);
        const QByteArray stateText = state < 0 ? QByteArray("-") : QByteArray::number(state, 'f', 1);
        const QByteArray growth = f.memoryMeasured ? QByteArray::number(f.growthKiB) : QByteArray("-");
        if (median < 0) {
            std::printf("  %-22s %9s %9.1f %9s %9s %11s %5d %5s %7s  (%s)\n", qPrintable(cases[i].label), "-", floor,
                        "-", "-", growth.constData(), f.leftEntries, "-",
                        f.memoryMeasured ? qPrintable(yesNo(f.growthKiB <= kTargetGrowthKiB)) : "-",
                        qPrintable(f.failure));
            continue;
        }
        std::printf("  %-22s %9.1f %9.1f %+9.1f %9s %11s %5d %5s %7s%s%s\n", qPrintable(cases[i].label), median, floor,
                    median - floor, stateText.constData(), growth.constData(), f.leftEntries,
                    qPrintable(yesNo(median <= floor + kTargetDeltaMs)),
                    f.memoryMeasured ? qPrintable(yesNo(f.growthKiB <= kTargetGrowthKiB)) : "-",
                    f.failures ? qPrintable(u"  (%1 failed: %2)"_s.arg(f.failures).arg(f.failure)) : "", "");
    }
    qInstallMessageHandler(nullptr);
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
