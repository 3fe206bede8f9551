// Starts the program N times under one Xvfb server and prints the median time from exec to the
// first frame of the root view and the peak resident memory, next to a bare Qt Quick window.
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

extern char **environ;

namespace {

struct Sample
{
    double firstFrameMs = -1;
    long peakKb = 0;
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

Sample runOnce(const std::vector<std::string> &argv, const std::vector<std::string> &env)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = spawn(argv, fds[1], env);
    close(fds[1]);
    Sample s;
    std::string out;
    char buf[512];
    pollfd pfd{fds[0], POLLIN, 0};
    while (poll(&pfd, 1, 20000) > 0) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
        if (s.firstFrameMs < 0 && out.find("first-frame ") != std::string::npos) {
            s.firstFrameMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        }
    }
    close(fds[0]);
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

void report(const char *name, const std::vector<Sample> &samples)
{
    std::vector<double> ms;
    std::vector<double> kb;
    for (const auto &s : samples) {
        if (s.firstFrameMs >= 0)
            ms.push_back(s.firstFrameMs);
        kb.push_back(static_cast<double>(s.peakKb));
    }
    std::printf("%-16s runs=%zu first_frame_median_ms=%.1f peak_rss_median_mib=%.1f peak_rss_max_mib=%.1f\n", name,
                ms.size(), median(ms), median(kb) / 1024.0,
                kb.empty() ? 0.0 : *std::max_element(kb.begin(), kb.end()) / 1024.0);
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
    std::vector<Sample> program;
    std::vector<Sample> floor;
    for (int i = 0; i < runs; ++i) {
        program.push_back(runOnce({TAVOLEN_BIN, "--report-first-frame", "--quit-after", "1500"}, env));
        floor.push_back(runOnce({MINIMAL_WINDOW_BIN}, env));
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    std::printf("startup benchmark (exec to first frame under Xvfb)\n");
    report("tavolen", program);
    report("minimal-window", floor);
    return 0;
}
