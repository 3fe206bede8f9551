// Starts the program N times under one Xvfb server and prints the median time from exec to the
// first frame of the root view and the peak resident memory, next to a bare Qt Quick window and,
// when it is installed, Haruna. Every side is timed from just before its exec to the same stop
// point: the "first-frame" line that the program and the bare window print at their first swap;
// and, for all sides alike (Haruna prints no such line), the X server's MapNotify of the side's
// first top-level window. One warm-up run of each side is dropped; the sides take turns.
//
// Usage: bench_startup [runs=9]
#include <QByteArray>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

namespace {

struct Sample
{
    double firstFrameMs = -1;
    double mappedMs = -1;
    long peakKb = 0;
};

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
    for (char **e = environ; *e; ++e)
        envStore.emplace_back(*e);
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
// >= 0), that long after its window was mapped.
Sample runOnce(MapWatch &watch, const std::vector<std::string> &argv, const std::vector<std::string> &env,
               int stopAfterMapMs = -1)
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
                if (s.firstFrameMs < 0 && out.find("first-frame ") != std::string::npos)
                    s.firstFrameMs = sinceStart();
            }
        }
        if (!outputOpen && stopAfterMapMs < 0)
            break;
        if (stopAfterMapMs >= 0 && s.mappedMs >= 0 && sinceStart() > s.mappedMs + stopAfterMapMs)
            break;
    }
    close(fds[0]);
    if (stopAfterMapMs >= 0)
        kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    s.peakKb = usage.ru_maxrss;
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

void report(const char *name, const std::vector<Sample> &samples, double Sample::*field)
{
    const std::vector<double> ms = figures(samples, field);
    std::vector<double> kb;
    for (const auto &s : samples)
        kb.push_back(static_cast<double>(s.peakKb));
    std::printf("  %-16s runs=%zu median_ms=%.1f peak_rss_median_mib=%.1f peak_rss_max_mib=%.1f\n", name, ms.size(),
                median(ms), median(kb) / 1024.0, kb.empty() ? 0.0 : *std::max_element(kb.begin(), kb.end()) / 1024.0);
}

} // namespace

int main(int argc, char *argv[])
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const std::string display = ":" + std::to_string(90 + (getpid() % 50));
    const pid_t xvfb = spawn({"/usr/bin/Xvfb", display, "-screen", "0", "1280x720x24", "-nolisten", "tcp"}, -1, {});
    if (xvfb <= 0) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    usleep(700 * 1000);
    char tmpl[] = "/tmp/tavolen-bench-XXXXXX";
    const std::string home = mkdtemp(tmpl);
    const std::vector<std::string> env = {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb",
                                          "XDG_CONFIG_HOME=" + home + "/config", "XDG_DATA_HOME=" + home + "/data",
                                          "XDG_CACHE_HOME=" + home + "/cache", "XDG_RUNTIME_DIR=" + home};
    MapWatch watch(display);
    const std::string haruna = access("/usr/bin/haruna", X_OK) == 0 ? "/usr/bin/haruna" : "";
    const auto ours = [&] { return runOnce(watch, {TAVOLEN_BIN, "--report-first-frame", "--quit-after", "1500"}, env); };
    const auto bare = [&] { return runOnce(watch, {MINIMAL_WINDOW_BIN}, env); };
    const auto peer = [&] { return haruna.empty() ? Sample{} : runOnce(watch, {haruna}, env, 1000); };
    // Warm-up: the page cache and the loader's caches.
    ours();
    bare();
    peer();
    std::vector<Sample> program;
    std::vector<Sample> floor;
    std::vector<Sample> harunaRuns;
    for (int i = 0; i < runs; ++i) {
        // The order turns each run, so no side always follows the same other.
        for (int k = 0; k < 3; ++k) {
            switch ((i + k) % 3) {
            case 0:
                program.push_back(ours());
                break;
            case 1:
                floor.push_back(bare());
                break;
            default:
                if (!haruna.empty())
                    harunaRuns.push_back(peer());
                break;
            }
        }
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    if (FILE *load = std::fopen("/proc/loadavg", "r")) {
        char line[128] = {};
        if (std::fgets(line, sizeof line, load))
            std::printf("load average at the start of the report: %s", line);
        std::fclose(load);
    }
    std::printf("startup benchmark under Xvfb, exec to the stop point, medians of %d interleaved runs after a "
                "warm-up\n", runs);
    std::printf("stop point \"first-frame\" line (first swap of the window):\n");
    report("tavolen", program, &Sample::firstFrameMs);
    report("minimal-window", floor, &Sample::firstFrameMs);
    const double ff = median(figures(program, &Sample::firstFrameMs));
    const double fb = median(figures(floor, &Sample::firstFrameMs));
    std::printf("  tavolen / minimal-window = %.2fx   goal <= 1.50x\n", ratioOf(ff, fb));
    std::printf("stop point MapNotify of the first top-level window (the same for every side):\n");
    report("tavolen", program, &Sample::mappedMs);
    report("minimal-window", floor, &Sample::mappedMs);
    const double mp = median(figures(program, &Sample::mappedMs));
    const double mb = median(figures(floor, &Sample::mappedMs));
    std::printf("  tavolen / minimal-window = %.2fx\n", ratioOf(mp, mb));
    if (haruna.empty()) {
        std::printf("  haruna           not installed   goal tavolen <= 0.50x haruna\n");
    } else {
        report("haruna", harunaRuns, &Sample::mappedMs);
        std::printf("  tavolen / haruna = %.2fx   goal <= 0.50x\n",
                    ratioOf(mp, median(figures(harunaRuns, &Sample::mappedMs))));
    }
    return 0;
}
