// Opening a video from the browsing side: `openVideoPlayPage` to the page's MAIN state and to the
// first drawn frame of the picture, against the tests' fake Emby (every answer 20 ms late) whose
// media lies on a loopback nginx, with the stream cache ("is_video_cache_stream") on and off,
// beside a bare KPlayer.open of the same file in a bare window (the floor).
//
// Every run is a fresh process under Xvfb (1280x720 window, the basic render loop, libmpv with
// ao=null). The clock starts at the call (openVideoPlayPage / KPlayer.open) once the window shows
// and the library is signed in; MAIN is the duration's arrival (what turns the page to MAIN, the
// floor's onDuration); the first drawn frame is the first swapped frame after MAIN whose centre
// shows the clip's picture. One warm-up round is dropped, the sides take turns. Peak memory is the
// process's VmHWM after 2 s of playback.
//
// Usage: bench_videoplay [rounds=7]
#include "procstatus.h"
#include "xvfbrun.h"

#include "core/settings/settingservice.h"
#include "player/kplayer.h"
#include "player/kplayerview.h"
#include "support/nginxfixture.h"
#include "support/tempxdg.h"
#include "support/videoplayrig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPointer>
#include <QProcess>
#include <QQuickWindow>

#include <algorithm>
#include <clocale>
#include <functional>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kVideoPlayRounds = 7;
constexpr int kVideoPlayLatencyMs = 20;
constexpr int kVideoPlayTimeoutMs = 30000;
constexpr int kVideoPlayTailMs = 2000;
const QSize kVideoPlayWindow(1280, 720);

// Times of one open in this process, in ms from the call; -1 until reached.
struct VideoPlayClock
{
    QElapsedTimer timer;
    double mainMs = -1;
    double frameMs = -1;
    bool sawPicture = false;

    double now() const { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }
};

// Watches `window`'s frames once MAIN is reached: a rendered frame whose 16 x 16 centre has a
// bright pixel (the clip's test pattern; the page and the floor are black there without it) ends
// the clock at its swap. Needs the basic render loop (both signals on this thread).
void watchFirstPicture(QQuickWindow *window, VideoPlayClock *clock)
{
    QObject::connect(
        window, &QQuickWindow::afterRendering, window,
        [window, clock] {
            if (clock->mainMs < 0 || clock->sawPicture)
                return;
            QOpenGLContext *gl = QOpenGLContext::currentContext();
            if (!gl)
                return;
            const qreal dpr = window->effectiveDevicePixelRatio();
            const int x = int(window->width() * dpr / 2) - 8, y = int(window->height() * dpr / 2) - 8;
            uchar pixels[16 * 16 * 4] = {};
            window->beginExternalCommands();
            QOpenGLFunctions *f = gl->functions();
            f->glBindFramebuffer(GL_FRAMEBUFFER, gl->defaultFramebufferObject());
            f->glReadPixels(x, y, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
            window->endExternalCommands();
            for (int i = 0; i < 16 * 16 && !clock->sawPicture; ++i)
                clock->sawPicture = std::max({pixels[i * 4], pixels[i * 4 + 1], pixels[i * 4 + 2]}) > 64;
        },
        Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [clock] {
            if (clock->sawPicture && clock->frameMs < 0)
                clock->frameMs = clock->now();
        },
        Qt::DirectConnection);
}

void videoPlaySettle(QQuickWindow *window)
{
    window->resize(kVideoPlayWindow);
    runEventsUntil([window] { return window->isExposed(); }, 10000);
    QTest::qWait(500);
}

// Prints the child's line: "<main ms> <frame ms> <RSS before open KiB> <peak KiB> [<opened ms>]".
int videoPlayReport(const VideoPlayClock &clock, qint64 rssBefore, double openedMs)
{
    if (clock.frameMs < 0) {
        std::printf("fail main %.1f frame %.1f\n", clock.mainMs, clock.frameMs);
        return 3;
    }
    QTest::qWait(kVideoPlayTailMs);
    std::printf("%.2f %.2f %lld %lld %.2f\n", clock.mainMs, clock.frameMs, static_cast<long long>(rssBefore),
                static_cast<long long>(procStatusKiB("VmHWM:")), openedMs);
    std::fflush(stdout);
    return 0;
}

// The floor: a bare window with the player view and one KPlayer opening the clip from nginx.
int runVideoPlayFloor(const QString &mediaDir)
{
    TempXdg xdg;
    NginxFixture nginx;
    nginx.setStaticRoot(mediaDir);
    QString error;
    if (!nginx.start(&error)) {
        std::printf("fail %s\n", qPrintable(error));
        return 2;
    }
    SettingService settings;
    VideoPlayClock clock;
    KPlayer::Deps deps;
    deps.settings = &settings;
    deps.mpvOptions = {{"ao", "null"}};
    KPlayerCallbacks callbacks;
    callbacks.onDuration = [&clock](KDuration d) {
        if (d.count() > 0 && clock.mainMs < 0)
            clock.mainMs = clock.now();
    };
    KPlayer player(deps, callbacks);
    QQuickWindow window;
    window.setColor(Qt::black);
    KPlayerView view(window.contentItem());
    view.setSize(QSizeF(kVideoPlayWindow));
    view.setPlayer(&player);
    window.show();
    videoPlaySettle(&window);
    watchFirstPicture(&window, &clock);
    const qint64 rssBefore = procStatusKiB("VmRSS:");
    clock.timer.start();
    auto opening = player.open({}, true, nginx.plainUrl() + u"/clip.mp4"_s);
    runEventsUntil([&] { return clock.frameMs >= 0; }, kVideoPlayTimeoutMs);
    return videoPlayReport(clock, rssBefore, 0);
}

// The program: the opener from the browsing side, the page, the controller and the fake Emby.
int runVideoPlayOpener(const QString &mediaDir, bool proxy)
{
    VideoPlayRig rig;
    rig.emby.setLatency(kVideoPlayLatencyMs);
    QString error;
    if (!rig.prepare(&error, mediaDir)) {
        std::printf("fail %s\n", qPrintable(error));
        return 2;
    }
    rig.registry.lookup<SettingService>()->saveVideoCacheStream(proxy);
    QQuickWindow *window = rig.window();
    videoPlaySettle(window);
    VideoPlayClock clock;
    watchFirstPicture(window, &clock);
    double openedMs = -1;
    QPointer<VideoPlayCtr> ctr;
    const qint64 rssBefore = procStatusKiB("VmRSS:");
    clock.timer.start();
    auto opening = rig.registry.lookup<VideoPlayOpener>()->openVideoPlayPage(0, 0, rig.movie());
    runEventsUntil(
        [&] {
            if (!ctr && (ctr = rig.shownController()))
                QObject::connect(ctr.data(), &VideoPlayCtr::playbackOpened, ctr.data(),
                                 [&] { openedMs = clock.now(); });
            if (ctr && clock.mainMs < 0 && ctr->pageState().status == KStatusType::MAIN)
                clock.mainMs = clock.now();
            return clock.frameMs >= 0;
        },
        kVideoPlayTimeoutMs);
    return videoPlayReport(clock, rssBefore, openedMs);
}

struct VideoPlaySide
{
    VideoPlaySide(const char *sideName)
        : name(sideName)
    {
    }
    const char *name;
    std::vector<double> main, frame, opened, peakMiB, baseMiB;
    int failures = 0;
};

void videoPlayRun(VideoPlaySide &side, const QString &mediaDir, bool keep)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QSG_RENDER_LOOP"_s, u"basic"_s);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {u"--one"_s, QString::fromLatin1(side.name), mediaDir});
    child.waitForFinished(120000);
    const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
    const QList<QByteArray> w = lines.last().split(' ');
    if (child.exitCode() != 0 || w.size() < 5) {
        ++side.failures;
        std::fprintf(stderr, "%s: %s\n", side.name, lines.last().constData());
        return;
    }
    if (!keep)
        return;
    side.main.push_back(w[0].toDouble());
    side.frame.push_back(w[1].toDouble());
    side.baseMiB.push_back(w[2].toDouble() / 1024);
    side.peakMiB.push_back(w[3].toDouble() / 1024);
    side.opened.push_back(w[4].toDouble());
}

double videoPlayMedian(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

double videoPlayBest(const std::vector<double> &v)
{
    return v.empty() ? -1 : *std::min_element(v.begin(), v.end());
}

QByteArray videoPlayUptime()
{
    QProcess p;
    p.start(u"uptime"_s, {});
    p.waitForFinished(5000);
    return p.readAllStandardOutput().trimmed();
}

} // namespace

int main(int argc, char *argv[])
{
    // The children draw under Xvfb; without a display the whole run goes under xvfb-run.
    if (const std::optional<int> code = rerunUnderXvfb(argc, argv))
        return *code;
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"tavolen-bench"_s);
    std::setlocale(LC_NUMERIC, "C");
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 4 && arguments[1] == u"--one"_s) {
        const QString side = arguments[2];
        if (side == u"floor"_s)
            return runVideoPlayFloor(arguments[3]);
        return runVideoPlayOpener(arguments[3], side == u"proxy-on"_s);
    }
    const int rounds = arguments.size() > 1 ? std::max(1, arguments[1].toInt()) : kVideoPlayRounds;

    QTemporaryDir dir;
    QString error;
    if (!VideoPlayRig::makeClip(dir.path(), &error)) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("bench_videoplay: a 20 s 640x360 H.264 + AAC clip on loopback nginx, fake Emby answering %d ms late,\n"
                "  %dx%d window under Xvfb (basic render loop), libmpv ao=null; each run a fresh process; "
                "medians and best of %d interleaved rounds after one warm-up round (ms from the call)\n",
                kVideoPlayLatencyMs, kVideoPlayWindow.width(), kVideoPlayWindow.height(), rounds);
    std::printf("  floor:     KPlayer.open of the nginx address in a bare window with KPlayerView\n");
    std::printf("  proxy-off: openVideoPlayPage, stream cache off (the player opens the nginx address)\n");
    std::printf("  proxy-on:  openVideoPlayPage, stream cache on (the player opens the cache proxy)\n");
    std::printf("  load at the start: %s\n", videoPlayUptime().constData());
    std::fflush(stdout);

    std::vector<VideoPlaySide> sides{{"floor"}, {"proxy-off"}, {"proxy-on"}};
    for (VideoPlaySide &side : sides)
        videoPlayRun(side, dir.path(), false);
    for (int i = 0; i < rounds; ++i)
        for (size_t k = 0; k < sides.size(); ++k)
            videoPlayRun(sides[(i + k) % sides.size()], dir.path(), true);

    const VideoPlaySide &floor = sides[0];
    const double floorMain = videoPlayMedian(floor.main), floorFrame = videoPlayMedian(floor.frame);
    std::printf("\n  %-10s %17s %19s %15s %17s %19s %s\n", "", "MAIN med / best", "frame med / best", "ratio MAIN/frm",
                "player open med", "peak / before MiB", "failed");
    for (const VideoPlaySide &s : sides) {
        const double m = videoPlayMedian(s.main), f = videoPlayMedian(s.frame);
        const bool isFloor = &s == &floor;
        std::printf("  %-10s %8.0f / %6.0f %9.0f / %7.0f %7.2f / %5.2f %17s %10.0f / %6.0f %d\n", s.name, m,
                    videoPlayBest(s.main), f, videoPlayBest(s.frame), floorMain > 0 ? m / floorMain : 0,
                    floorFrame > 0 ? f / floorFrame : 0,
                    isFloor ? "(the call)" : qPrintable(QString::number(videoPlayMedian(s.opened), 'f', 0)),
                    videoPlayMedian(s.peakMiB), videoPlayMedian(s.baseMiB), s.failures);
    }
    std::printf("  load at the end: %s\n", videoPlayUptime().constData());
    return 0;
}
