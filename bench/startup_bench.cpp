// Starts the program N times under one Xvfb server and prints the median time from exec to the
// first frame of the root view ("/home") and the resident memory at that frame, beside a minimal Qt
// Quick Controls Material application that shows one page with a row of buttons from a compiled QML
// module (the peer: the stack the program stands on), a bare Qt Quick window with no QML engine
// (the floor) and, when it is installed, Haruna. The program runs twice per turn: on a fresh
// profile, and on a profile seeded with 200 libraries in the encrypted database and five home tabs
// on (video, live, music, audiobook, files). A second program binary given as the baseline runs the
// same two ways, interleaved too, for side-by-side comparisons of two builds.
//
// Every side is timed from just before its exec to the same stop point: the line "first-frame <ms>
// vmhwm-kib <n> vmrss-kib <n>" that the program, the peer and the floor print at their first swap,
// with their peak and current resident memory at that moment; the side is stopped as soon as the
// line is read, so nothing done after the first frame (the program's playback library loads then)
// counts. For all sides alike (Haruna prints no such line) the X server's MapNotify of the side's
// first top-level window is timed too. One warm-up run of each side is dropped; the sides take
// turns, in an order that turns every round.
//
// Usage: bench_startup [runs=9] [baseline-tavolen-binary]
#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCoroTask>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

extern char **environ;

using namespace Qt::StringLiterals;

namespace {

struct Sample
{
    double firstFrameMs = -1;
    double mappedMs = -1;
    // From the first-frame line: the side's own milliseconds from its main() to its first frame, and
    // the peak and the current resident memory then.
    long reportedMs = -1;
    long frameHwmKb = -1;
    long frameRssKb = -1;
    // The peak of the whole run until the side ended or was stopped (Haruna has no other).
    long exitPeakKb = 0;
};

// Reads "first-frame <ms> vmhwm-kib <n> vmrss-kib <n>" from the output once its line is whole.
bool readFirstFrameLine(const std::string &out, Sample &s)
{
    const size_t at = out.find("first-frame ");
    if (at == std::string::npos)
        return false;
    const size_t end = out.find('\n', at);
    if (end == std::string::npos)
        return false;
    const std::string line = out.substr(at, end - at);
    if (std::sscanf(line.c_str(), "first-frame %ld vmhwm-kib %ld vmrss-kib %ld", &s.reportedMs, &s.frameHwmKb,
                    &s.frameRssKb)
        != 3)
        s.reportedMs = s.frameHwmKb = s.frameRssKb = -1;
    return true;
}

// Tells when a top-level window is mapped on the benchmark's X server.
class MapWatch
{
public:
    explicit MapWatch(const std::string &display)
    {
        m_connection = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        m_ok = true;
    }
    ~MapWatch() { xcb_disconnect(m_connection); }
    bool ok() const { return m_ok; }
    int fd() const { return xcb_get_file_descriptor(m_connection); }
    // Reads the pending events; true when one of them mapped a top-level window.
    bool sawMap()
    {
        bool mapped = false;
        while (xcb_generic_event_t *e = xcb_poll_for_event(m_connection)) {
            if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY
                && reinterpret_cast<xcb_map_notify_event_t *>(e)->event == m_root)
                mapped = true;
            std::free(e);
        }
        return mapped;
    }

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    bool m_ok = false;
};

pid_t spawn(const std::vector<std::string> &argv, int stdoutFd, const std::vector<std::string> &extraEnv)
{
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char **e = environ; *e; ++e) {
        // No session bus: the database key is read from the key file the seeding wrote.
        if (std::strncmp(*e, "DBUS_SESSION_BUS_ADDRESS=", 25) != 0)
            envStore.emplace_back(*e);
    }
    for (const auto &e : extraEnv)
        envStore.push_back(e);
    std::vector<char *> env;
    for (auto &e : envStore)
        env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs one side from exec until it ends or, for a side that never ends by itself (`stopAfterMapMs`
// >= 0), that long after its window was mapped; with `stopAtFrame`, as soon as its first-frame line
// is read and its window was mapped.
Sample runOnce(MapWatch &watch, const std::vector<std::string> &argv, const std::vector<std::string> &env,
               int stopAfterMapMs = -1, bool stopAtFrame = false)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    watch.sawMap(); // nothing left over from the side before
    const auto start = std::chrono::steady_clock::now();
    const auto sinceStart = [&start] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    const pid_t pid = spawn(argv, fds[1], env);
    close(fds[1]);
    Sample s;
    if (pid < 0) {
        // Waiting for "any child" would wait for the X server.
        std::fprintf(stderr, "cannot start %s\n", argv.front().c_str());
        close(fds[0]);
        return s;
    }
    std::string out;
    char buf[512];
    bool outputOpen = true;
    while (true) {
        pollfd pfd[2] = {{outputOpen ? fds[0] : -1, POLLIN, 0}, {watch.ok() ? watch.fd() : -1, POLLIN, 0}};
        if (poll(pfd, 2, 200) < 0 || sinceStart() > 20000)
            break;
        if (s.mappedMs < 0 && watch.ok() && watch.sawMap())
            s.mappedMs = sinceStart();
        if (outputOpen && (pfd[0].revents & (POLLIN | POLLHUP))) {
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) {
                outputOpen = false;
            } else {
                out.append(buf, static_cast<size_t>(n));
                if (s.firstFrameMs < 0 && readFirstFrameLine(out, s))
                    s.firstFrameMs = sinceStart();
            }
        }
        if (!outputOpen && stopAfterMapMs < 0)
            break;
        if (stopAfterMapMs >= 0 && s.mappedMs >= 0 && sinceStart() > s.mappedMs + stopAfterMapMs)
            break;
        if (stopAtFrame && s.firstFrameMs >= 0 && s.mappedMs >= 0)
            break;
    }
    close(fds[0]);
    if (stopAfterMapMs >= 0 || stopAtFrame)
        kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    s.exitPeakKb = usage.ru_maxrss;
    return s;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::vector<double> figures(const std::vector<Sample> &samples, double Sample::*field)
{
    std::vector<double> v;
    for (const auto &s : samples) {
        if (s.*field >= 0)
            v.push_back(s.*field);
    }
    return v;
}

double ratioOf(double a, double b)
{
    return a > 0 && b > 0 ? a / b : 0.0;
}

std::vector<double> kibFigures(const std::vector<Sample> &samples, long Sample::*field)
{
    std::vector<double> v;
    for (const auto &s : samples) {
        if (s.*field >= 0)
            v.push_back(static_cast<double>(s.*field));
    }
    return v;
}

void report(const char *name, const std::vector<Sample> &samples, double Sample::*field)
{
    const std::vector<double> ms = figures(samples, field);
    const std::vector<double> hwm = kibFigures(samples, &Sample::frameHwmKb);
    const std::vector<double> rss = kibFigures(samples, &Sample::frameRssKb);
    const std::vector<double> exitPeak = kibFigures(samples, &Sample::exitPeakKb);
    std::printf("  %-18s runs=%zu median_ms=%.1f", name, ms.size(), median(ms));
    // What the side's own clock leaves out: the exec, the loader and the static initialisers.
    std::vector<double> beforeMain;
    for (const auto &s : samples) {
        if (s.reportedMs >= 0 && s.*field >= 0 && field == &Sample::firstFrameMs)
            beforeMain.push_back(s.firstFrameMs - static_cast<double>(s.reportedMs));
    }
    if (!beforeMain.empty())
        std::printf(" before_main_median_ms=%.1f", median(beforeMain));
    if (!hwm.empty())
        std::printf(" at_frame_vmhwm_median_mib=%.1f vmrss_median_mib=%.1f", median(hwm) / 1024.0,
                    median(rss) / 1024.0);
    std::printf(" run_peak_median_mib=%.1f\n", median(exitPeak) / 1024.0);
}

std::vector<std::string> profileEnv(const std::string &display, const std::string &home)
{
    return {"DISPLAY=" + display,
            "QT_QPA_PLATFORM=xcb",
            "XDG_CONFIG_HOME=" + home + "/config",
            "XDG_DATA_HOME=" + home + "/data",
            "XDG_CACHE_HOME=" + home + "/cache",
            "XDG_RUNTIME_DIR=" + home};
}

// Writes, as the program keeps them, five home tabs on and `count` home-screen libraries spread
// over the tabs' types (their addresses are a closed loopback port) into the profile at `home`.
bool seedProfile(const std::string &home, int count)
{
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home + "/config"));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home + "/data"));
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(home + "/cache"));
    SettingService settings;
    QCoro::waitFor(settings.init());
    HomeSettingBean tabs;
    tabs.show_vod = tabs.show_live = tabs.show_music = tabs.show_audiobook = tabs.show_folder = true;
    tabs.show_history = tabs.show_library = false;
    settings.saveHomeSetting(tabs);
    settings.store()->sync();
    DatabaseService::Options options;
    options.useCredentialStore = false;
    DatabaseService database(options);
    try {
        QCoro::waitFor(database.init());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "seeding: the database does not open: %s\n", e.what());
        return false;
    }
    const int types[] = {LibraryType::Emby,     LibraryType::Jellyfin,       LibraryType::Iptv,
                         LibraryType::Navidrom, LibraryType::Audiobookshelf, LibraryType::Webdav,
                         LibraryType::AppleCms, LibraryType::Subsonic};
    LibraryRepository repository(database, &settings);
    for (int i = 0; i < count; ++i) {
        LibraryBean l;
        l.type = types[i % std::size(types)];
        l.name = u"library "_s + QString::number(i);
        l.url = u"http://127.0.0.1:9/"_s + QString::number(i);
        l.account = u"user"_s;
        l.password = u"pw"_s;
        l.isMain = 1;
        if (!QCoro::waitFor(repository.insertLibrary(l)).ok()) {
            std::fprintf(stderr, "seeding: library %d not stored\n", i);
            return false;
        }
    }
    database.onClose();
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"tavolen"_s);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const std::string baselineBin = argc > 2 ? argv[2] : "";
    constexpr int kSeededLibraries = 200;
    // Xvfb picks a free display and writes its number once it accepts clients.
    int displayPipe[2];
    if (pipe(displayPipe) != 0) {
        std::fprintf(stderr, "cannot start Xvfb: no pipe\n");
        return 1;
    }
    const pid_t xvfb = spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(displayPipe[1]), "-screen", "0",
                              "1280x720x24", "-nolisten", "tcp"},
                             -1, {});
    close(displayPipe[1]);
    std::string display;
    {
        char number[16] = {};
        pollfd ready{displayPipe[0], POLLIN, 0};
        if (xvfb > 0 && poll(&ready, 1, 10000) == 1 && read(displayPipe[0], number, sizeof number - 1) > 0)
            display = ":" + std::to_string(std::atoi(number));
        close(displayPipe[0]);
    }
    MapWatch watch(display.empty() ? std::string(":-1") : display);
    if (display.empty() || !watch.ok()) {
        std::fprintf(stderr, "cannot start Xvfb, or cannot watch it\n");
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
        }
        return 1;
    }
    char tmpl[] = "/tmp/tavolen-bench-XXXXXX";
    const std::string home = mkdtemp(tmpl);
    char seededTmpl[] = "/tmp/tavolen-bench-seeded-XXXXXX";
    const std::string seededHome = mkdtemp(seededTmpl);
    // The profiles go with the run, however it ends.
    struct Homes
    {
        std::vector<std::string> paths;
        ~Homes()
        {
            for (const std::string &p : paths)
                std::filesystem::remove_all(p);
        }
    } homes{{home, seededHome}};
    if (!seedProfile(seededHome, kSeededLibraries)) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
        return 1;
    }
    const std::vector<std::string> env = profileEnv(display, home);
    const std::vector<std::string> seededEnv = profileEnv(display, seededHome);
    const std::string haruna = access("/usr/bin/haruna", X_OK) == 0 ? "/usr/bin/haruna" : "";
    const auto program = [&](const std::string &bin, const std::vector<std::string> &e) {
        // The quit is a backstop on a busy machine; the run is stopped at its first frame.
        return runOnce(watch, {bin, "--report-first-frame", "--quit-after", "15000"}, e, -1, true);
    };
    // The sides of one turn; a side that is not there (no Haruna, no baseline) is skipped.
    struct Side
    {
        const char *name;
        std::function<Sample()> run;
        std::vector<Sample> samples;
    };
    std::vector<Side> sides;
    sides.push_back({"tavolen", [&] { return program(TAVOLEN_BIN, env); }, {}});
    sides.push_back({"tavolen-200-libs", [&] { return program(TAVOLEN_BIN, seededEnv); }, {}});
    sides.push_back({"material-peer", [&] { return runOnce(watch, {STARTUP_PEER_BIN}, env, -1, true); }, {}});
    sides.push_back({"minimal-window", [&] { return runOnce(watch, {MINIMAL_WINDOW_BIN}, env, -1, true); }, {}});
    if (!baselineBin.empty()) {
        sides.push_back({"baseline", [&] { return program(baselineBin, env); }, {}});
        sides.push_back({"baseline-200-libs", [&] { return program(baselineBin, seededEnv); }, {}});
    }
    if (!haruna.empty())
        sides.push_back({"haruna", [&] { return runOnce(watch, {haruna}, env, 1000); }, {}});
    const auto loadAverage = [] {
        std::string text = "unknown";
        if (FILE *load = std::fopen("/proc/loadavg", "r")) {
            char line[128] = {};
            if (std::fgets(line, sizeof line, load))
                text.assign(line, strcspn(line, "\n"));
            std::fclose(load);
        }
        return text;
    };
    const std::string loadBefore = loadAverage();
    // Warm-up: the page cache and the loader's caches.
    for (Side &side : sides)
        side.run();
    for (int i = 0; i < runs; ++i) {
        // The order turns each run, so no side always follows the same other.
        for (size_t k = 0; k < sides.size(); ++k) {
            Side &side = sides[(i + k) % sides.size()];
            side.samples.push_back(side.run());
        }
    }
    const auto samplesOf = [&sides](const char *name) -> const std::vector<Sample> & {
        static const std::vector<Sample> none;
        for (const Side &side : sides) {
            if (std::strcmp(side.name, name) == 0)
                return side.samples;
        }
        return none;
    };
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    std::printf("load average (1, 5, 15 min, running/all, last pid) before: %s; after: %s\n", loadBefore.c_str(),
                loadAverage().c_str());
    std::printf("startup benchmark under Xvfb, exec to the stop point, medians of %d interleaved runs after a "
                "warm-up\n",
                runs);
    std::printf("stop point \"first-frame\" line (first swap of the window, the \"/home\" page in it), memory read "
                "by each side at that swap:\n");
    for (const Side &side : sides) {
        if (std::strcmp(side.name, "haruna") != 0)
            report(side.name, side.samples, &Sample::firstFrameMs);
    }
    std::printf("stop point MapNotify of the first top-level window (the same for every side):\n");
    for (const Side &side : sides)
        report(side.name, side.samples, &Sample::mappedMs);
    const auto medianOf = [&samplesOf](const char *name, double Sample::*field) {
        return median(figures(samplesOf(name), field));
    };
    const auto medianKibOf = [&samplesOf](const char *name, long Sample::*field) {
        return median(kibFigures(samplesOf(name), field));
    };
    if (haruna.empty())
        std::printf("  haruna           not installed   goal tavolen <= 0.50x haruna at MapNotify\n");
    else
        std::printf("  tavolen / haruna at MapNotify = %.2fx   goal <= 0.50x\n",
                    ratioOf(medianOf("tavolen", &Sample::mappedMs), medianOf("haruna", &Sample::mappedMs)));
    const auto ratios = [&](const char *name, const char *other, const char *timeGoal, const char *memoryGoal) {
        std::printf("  %s / %s: first frame %.2fx%s", name, other,
                    ratioOf(medianOf(name, &Sample::firstFrameMs), medianOf(other, &Sample::firstFrameMs)), timeGoal);
        const double memory = ratioOf(medianKibOf(name, &Sample::frameHwmKb), medianKibOf(other, &Sample::frameHwmKb));
        // A build whose first-frame line carries no memory figures has no peak at its first frame.
        if (memory > 0)
            std::printf(", peak RSS at the first frame %.2fx%s\n", memory, memoryGoal);
        else
            std::printf(", peak RSS at the first frame not reported by both\n");
    };
    std::printf("ratios of the medians at the first-frame line:\n");
    ratios("material-peer", "minimal-window", "", "");
    ratios("tavolen", "minimal-window", "", "");
    if (!baselineBin.empty()) {
        ratios("tavolen", "baseline", "", "");
        ratios("tavolen-200-libs", "baseline-200-libs", "", "");
    }
    ratios("tavolen-200-libs", "material-peer", "", "   (200 libraries, five home tabs)");
    ratios("tavolen", "material-peer", " (goal <= 1.00x)", " (goal <= 1.30x)");
    return 0;
}
