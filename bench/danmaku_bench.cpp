// Frame cost of the danmaku renderer with 1,000 comments on screen (massive mode), beside the
// same window without comments (the floor).
//
// One process under Xvfb (1280x720 window, Mesa llvmpipe OpenGL, the render loop Qt picks as it
// does for the program, or QSG_RENDER_LOOP) holds a DanmakuView over a black window. Both sides
// ask for a new frame after every frame, so the floor draws as often as the loaded side. The
// loaded side first warms up for the comments' duration while comments arrive at 100 a second
// (10 s on screen each), then measures while they keep arriving, so about 1,000 are on screen, spread
// over the width. For every frame it records the time between swaps and the time from
// beforeSynchronizing to frameSwapped; it prints their mean and 99th percentile, the CPU time of
// the whole process (every thread, llvmpipe's included) per frame, and the mean number of comments
// on screen with the device pixels they cover (what llvmpipe blends each frame, whatever the
// machine's load).
//
// Usage: bench_danmaku [seconds=10] [both|floor|loaded] [auto|quads|canvas]
// (one side alone: for a profiler; quads or canvas: that way of drawing whatever the rasteriser)
#include "framestats.h"
#include "xvfbrun.h"

#include "player/danmaku/danmakuview.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct DanmakuBenchSide
{
    std::vector<double> interval;
    std::vector<double> cost;
    double cpuMs = 0;
    double shownSum = 0;
    double inkSum = 0; // device pixels the comments on screen cover
    int shownSamples = 0;
};

double danmakuBenchCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

int runDanmakuBench(int seconds, const QString &sides, const QString &composition)
{
    DanmakuView::setComposition(composition == u"quads"_s    ? DanmakuComposition::Quads
                                : composition == u"canvas"_s ? DanmakuComposition::Canvas
                                                             : DanmakuComposition::Auto);
    QQuickWindow window;
    window.setColor(Qt::black);
    window.resize(1280, 720);
    auto *view = new DanmakuView(window.contentItem());
    view->setPosition(QPointF(0, 30));
    view->setSize(QSizeF(1280, 660));
    DanmakuOption option;
    option.fontSize = 20;
    option.strokeWidth = 1.0;
    option.massiveMode = true;
    option.duration = 10;
    view->updateOption(option);
    window.show();
    if (!runEventsUntil([&] { return window.isExposed(); }, 10000)) {
        std::fprintf(stderr, "the window did not show\n");
        return 1;
    }

    DanmakuBenchSide floor, loaded;
    DanmakuBenchSide *current = nullptr;
    QElapsedTimer clock;
    clock.start();
    double syncAt = -1, lastSwap = -1;
    // With the threaded loop the frame signals come on the render thread: `current`, `syncAt`,
    // `lastSwap` and the sides' frame figures are touched under this lock.
    std::mutex framesLock;
    std::atomic<bool> renderThread = false;
    QObject::connect(
        &window, &QQuickWindow::beforeSynchronizing, &window,
        [&] {
            const std::lock_guard lock(framesLock);
            syncAt = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        },
        Qt::DirectConnection);
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] {
            const double now = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            renderThread = QThread::currentThread() != QCoreApplication::instance()->thread();
            const std::lock_guard lock(framesLock);
            if (current && syncAt >= 0) {
                current->cost.push_back(now - syncAt);
                if (lastSwap >= 0)
                    current->interval.push_back(now - lastSwap);
            }
            lastSwap = now;
            syncAt = -1;
        },
        Qt::DirectConnection);
    // Both sides draw continuously.
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window, [&] { window.update(); }, Qt::QueuedConnection);

    const QStringList texts{u"前方高能！"_s, u"Blue Harbor 第二季"_s, u"这段配乐太好听了"_s,
                            u"2333333"_s,    u"哈哈哈哈哈哈"_s,       u"打卡第三遍，还是好看"_s,
                            u"awsl"_s,       u"名场面来了"_s};
    const QList<QColor> colours{Qt::white, QColor(0xff, 0x40, 0x40), QColor(0x40, 0xff, 0x60), QColor(0xff, 0xe0, 0x30),
                                QColor(0x30, 0xd0, 0xff)};
    int fed = 0;
    QElapsedTimer feedClock;
    QTimer feeder;
    feeder.setInterval(10);
    QObject::connect(&feeder, &QTimer::timeout, &window, [&] {
        // 100 a second, whatever the timer's jitter.
        const qint64 due = feedClock.elapsed() / 10;
        for (; fed < due; ++fed) {
            const DanmakuItemType type = fed % 20 == 0   ? DanmakuItemType::Top
                                         : fed % 20 == 1 ? DanmakuItemType::Bottom
                                                         : DanmakuItemType::Scroll;
            view->addItem(DanmakuContentItem{texts[fed % texts.size()] + u" #"_s + QString::number(fed),
                                             colours[fed % colours.size()], type});
        }
        if (current) {
            current->shownSum += view->shownCount();
            current->inkSum += static_cast<double>(view->inkPixels());
            ++current->shownSamples;
        }
    });

    const auto measure = [&](DanmakuBenchSide &side) {
        {
            const std::lock_guard lock(framesLock);
            lastSwap = -1;
            current = &side;
        }
        const double cpuBefore = danmakuBenchCpuMs();
        QElapsedTimer t;
        t.start();
        window.update();
        runEventsUntil([&] { return t.elapsed() >= seconds * 1000; }, seconds * 1000 + 1000);
        side.cpuMs = danmakuBenchCpuMs() - cpuBefore;
        const std::lock_guard lock(framesLock);
        current = nullptr;
    };

    // The floor: the same window and view, nothing on screen.
    window.update();
    runEventsUntil([&] { return false; }, 1000);
    if (sides != u"loaded"_s)
        measure(floor);

    if (sides != u"floor"_s) {
        feedClock.start();
        feeder.start();
        runEventsUntil([&] { return false; }, static_cast<int>(option.duration * 1000));
        measure(loaded);
        feeder.stop();
    }

    std::printf("bench_danmaku: 1280x720 window under Xvfb (%s render loop, llvmpipe), a 1280x660 DanmakuView "
                "(comments %s), font 20 px, massive mode, 10 s on screen, 100 comments a second (5%% top, "
                "5%% bottom); %d s per side\n",
                renderThread ? "threaded" : "basic", view->composesOnCanvas() ? "composed on a canvas" : "as quads",
                seconds);
    std::printf("  interval = swap to swap, cost = beforeSynchronizing to frameSwapped (ms); CPU = process CPU "
                "time per frame, every thread\n");
    for (const auto &[name, side] : {std::pair<const char *, DanmakuBenchSide *>{"no comments (floor)", &floor},
                                     {"~1,000 comments   ", &loaded}}) {
        const double frames = static_cast<double>(std::max<size_t>(1, side->interval.size()));
        std::printf("  %s: %zu frames, interval mean %.2f p99 %.2f, cost mean %.2f p99 %.2f, CPU %.2f ms/frame, "
                    "on screen %.0f covering %.2f Mpx\n",
                    name, side->interval.size(), benchMean(side->interval), benchPercentile(side->interval, 0.99),
                    benchMean(side->cost), benchPercentile(side->cost, 0.99), side->cpuMs / frames,
                    side->shownSamples ? side->shownSum / side->shownSamples : 0.0,
                    side->shownSamples ? side->inkSum / side->shownSamples / 1e6 : 0.0);
    }
    std::printf("  comments drawn into textures: %lld (once each)\n", static_cast<long long>(view->drawnCount()));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // It draws under Xvfb; without a display the whole run goes under xvfb-run.
    if (const std::optional<int> code = rerunUnderXvfb(argc, argv))
        return *code;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"tavolen-bench"_s);
    std::setlocale(LC_NUMERIC, "C");
    const QStringList arguments = QCoreApplication::arguments();
    const int seconds = arguments.size() > 1 ? std::max(1, arguments[1].toInt()) : 10;
    return runDanmakuBench(seconds, arguments.size() > 2 ? arguments[2] : u"both"_s,
                           arguments.size() > 3 ? arguments[3] : u"auto"_s);
}
