// The floor of bench_player: a plain libmpv client, linked to libmpv and using nothing of the
// program, that opens a file the way the program's player does (a software render context made
// before the open, the first rendered frame ends the open) and nothing more.
//
// Usage: bench_mpv_client <url> [opens=1]
// Prints "first-frame" when the first open has rendered its first frame (the parent measures exec
// to that line), then "open-ms <ms>" for every open: from creating the player to its first frame.
#include <mpv/client.h>
#include <mpv/render.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Wakeup
{
    std::mutex mutex;
    std::condition_variable cv;
    bool pending = false;
};

void onRenderUpdate(void *data)
{
    auto *w = static_cast<Wakeup *>(data);
    {
        const std::lock_guard lock(w->mutex);
        w->pending = true;
    }
    w->cv.notify_one();
}

// One player from creation to its first rendered frame; answers the milliseconds, or -1.
double openOnce(const char *url, bool announce)
{
    const auto start = std::chrono::steady_clock::now();
    mpv_handle *h = mpv_create();
    if (!h)
        return -1;
    const char *options[][2] = {{"config", "no"},  {"terminal", "no"}, {"load-scripts", "no"},
                                {"ytdl", "no"},    {"ao", "null"},     {"vo", "libmpv"},
                                {"hwdec", "auto"}, {"idle", "yes"},    {"cache", "yes"}};
    for (const auto &o : options)
        mpv_set_option_string(h, o[0], o[1]);
    // For finding where an open's time goes: mpv's own log with its timestamps.
    if (const char *log = std::getenv("BENCH_MPV_LOG")) {
        static int n = 0;
        const std::string file = std::string(log) + ".client." + std::to_string(n++);
        mpv_set_option_string(h, "log-file", file.c_str());
    }
    if (mpv_initialize(h) < 0) {
        mpv_terminate_destroy(h);
        return -1;
    }
    char apiType[] = MPV_RENDER_API_TYPE_SW;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, apiType}, {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context *context = nullptr;
    if (mpv_render_context_create(&context, h, params) < 0) {
        mpv_terminate_destroy(h);
        return -1;
    }
    Wakeup wakeup;
    mpv_render_context_set_update_callback(context, &onRenderUpdate, &wakeup);
    const char *load[] = {"loadfile", url, nullptr};
    mpv_command_async(h, 0, load);

    // The same picture size and format as the program's software surface in the benchmark.
    int size[2] = {64, 27};
    size_t stride = 64 * 4;
    std::vector<unsigned char> pixels(stride * 27);
    char format[] = "bgr0";
    mpv_render_param render[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                 {MPV_RENDER_PARAM_SW_FORMAT, format},
                                 {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                 {MPV_RENDER_PARAM_SW_POINTER, pixels.data()},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    double ms = -1;
    const auto deadline = start + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::unique_lock lock(wakeup.mutex);
            wakeup.cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return wakeup.pending; });
            wakeup.pending = false;
        }
        while (mpv_wait_event(h, 0)->event_id != MPV_EVENT_NONE) {}
        if ((mpv_render_context_update(context) & MPV_RENDER_UPDATE_FRAME)
            && mpv_render_context_render(context, render) >= 0) {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            break;
        }
    }
    if (announce && ms >= 0) {
        std::puts("first-frame");
        std::fflush(stdout);
    }
    mpv_render_context_set_update_callback(context, nullptr, nullptr);
    mpv_render_context_free(context);
    mpv_terminate_destroy(h);
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_mpv_client <url> [opens]\n");
        return 2;
    }
    std::setlocale(LC_NUMERIC, "C");
    const int opens = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    for (int i = 0; i < opens; ++i) {
        const double ms = openOnce(argv[1], i == 0);
        if (ms < 0)
            return 3;
        std::printf("open-ms %.2f\n", ms);
        std::fflush(stdout);
    }
    return 0;
}
