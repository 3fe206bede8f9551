// Frame cost of the video page while it plays, with the player controls shown (stand-in bars,
// the lock button and the speed badge) beside hidden, and the process's peak memory.
//
// One process under Xvfb (1280x720 window, the basic render loop, libmpv with ao=null) plays the
// 20 s clip of the road test from loopback nginx through the fake Emby. Hidden and shown take
// turns in rounds of 2 s; for every frame it records the time from beforeSynchronizing to
// frameSwapped (the scene's own work on this thread: sync, render, swap) and the interval between
// swaps. It prints the median and 95th percentile of each side, the frame counts, and VmHWM
// after the last round.
//
// Usage: bench_playercontrols [rounds=4]
#include "framestats.h"
#include "procstatus.h"
#include "xvfbrun.h"

#include "player/controls/kplayergesturelayerstate.h"
#include "player/videoplay/videoplayctr.h"
#include "support/videoplayrig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QQuickWindow>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kControlsRounds = 4;
constexpr int kControlsRoundMs = 2000;

struct ControlsFrames
{
    std::vector<double> cost;
    std::vector<double> interval;
};

int runControlsBench(int rounds)
{
    VideoPlayRig rig;
    QString error;
    if (!rig.prepare(&error)) {
        std::fprintf(stderr, "set-up failed: %s\n", qPrintable(error));
        return 1;
    }
    QQuickWindow *window = rig.window();
    window->resize(1280, 720);
    VideoPlayCtr *ctr = rig.open();
    if (!ctr
        || !runEventsUntil([ctr] { return ctr->player()->value().position() > std::chrono::milliseconds(1000); },
                           30000)) {
        std::fprintf(stderr, "the clip did not play\n");
        return 2;
    }
    QQuickItem *page = rig.currentPage();
    auto *layer = page->findChild<KPlayerGestureLayerState *>(u"playerGestureLayer"_s);
    if (!layer) {
        std::fprintf(stderr, "no gesture layer\n");
        return 3;
    }
    // The badge shows too while the controls do.
    QCoro::waitFor(ctr->player()->setSpeed(1.5));

    ControlsFrames hidden, shown;
    ControlsFrames *current = nullptr;
    QElapsedTimer clock;
    clock.start();
    double syncAt = -1, lastSwap = -1;
    QObject::connect(
        window, &QQuickWindow::beforeSynchronizing, window,
        [&] { syncAt = static_cast<double>(clock.nsecsElapsed()) / 1e6; }, Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            const double now = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            if (current && syncAt >= 0) {
                current->cost.push_back(now - syncAt);
                if (lastSwap >= 0)
                    current->interval.push_back(now - lastSwap);
            }
            lastSwap = now;
            syncAt = -1;
        },
        Qt::DirectConnection);

    for (int r = 0; r < rounds; ++r) {
        for (const bool withControls : {false, true}) {
            if (ctr->player()->value().isCompleted() || ctr->player()->value().positionMs() > 16000)
                QCoro::waitFor(ctr->player()->seekTo(std::chrono::milliseconds(1000)));
            if (withControls)
                layer->showControls();
            else
                layer->hideControls();
            QTest::qWait(200); // the change itself is not measured
            lastSwap = -1;
            current = withControls ? &shown : &hidden;
            QElapsedTimer round;
            round.start();
            while (round.elapsed() < kControlsRoundMs) {
                if (withControls)
                    layer->showControls(); // keeps the 3 s hide away
                QTest::qWait(100);
            }
            current = nullptr;
        }
    }
    const qint64 peak = procStatusKiB("VmHWM:");
    std::printf("bench_playercontrols: 20 s 640x360 H.264 clip from loopback nginx, 1280x720 window under Xvfb "
                "(basic render loop), libmpv ao=null, %d rounds of %d ms per side\n",
                rounds, kControlsRoundMs);
    std::printf("  frame cost = beforeSynchronizing to frameSwapped; interval = swap to swap (ms)\n");
    for (const auto &[name, f] : {std::pair<const char *, ControlsFrames *>{"hidden", &hidden}, {"shown ", &shown}}) {
        std::printf("  controls %s: %zu frames, cost median %.2f p95 %.2f, interval median %.2f p95 %.2f\n", name,
                    f->cost.size(), benchPercentile(f->cost, 0.5), benchPercentile(f->cost, 0.95),
                    benchPercentile(f->interval, 0.5), benchPercentile(f->interval, 0.95));
    }
    std::printf("  peak memory (VmHWM): %.1f MiB\n", static_cast<double>(peak) / 1024.0);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // It draws under Xvfb; without a display the whole run goes under xvfb-run.
    if (const std::optional<int> code = rerunUnderXvfb(argc, argv))
        return *code;
    qputenv("QSG_RENDER_LOOP", "basic");
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"tavolen-bench"_s);
    std::setlocale(LC_NUMERIC, "C");
    const QStringList arguments = QCoreApplication::arguments();
    const int rounds = arguments.size() > 1 ? std::max(1, arguments[1].toInt()) : kControlsRounds;
    return runControlsBench(rounds);
}
