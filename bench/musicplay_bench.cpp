// The music play page and the music bar while a tone plays on the real shared player (libmpv,
// ao=null): p50 and p99 frame intervals (frameSwapped) and the UI thread's CPU time over a
// window (30 s unless a number of seconds is given), each beside the same window without the
// part: the page beside its blurred cover alone, the bar beside the page without the bar. A 1 px
// item turns in every window so that frames never stop. Runs under Xvfb by itself when there is
// no display.
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/settings/settingservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "library/driver/drivermanager.h"
#include "benchwindow.h"
#include "framestats.h"
#include "frameswaps.h"
#include "music/audioplayerservice.h"
#include "music/musicplayctr.h"
#include "music/musicplayerservice.h"
#include "procstatus.h"
#include "support/tempxdg.h"
#include "xvfbrun.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Figures of one measured window. A window that did not open leaves all four at zero, and print()
// then shows those zeros.
struct FrameRun
{
    double p50 = 0;
    double p99 = 0;
    // Milliseconds of CPU time per second of the window, so runs of different lengths compare;
    // 1000 would be one core fully busy.
    double cpuMsPerS = 0;
    int frames = 0;
};

// Runs the event loop for `ms`, sleeping between events as the program's loop does.
void runFor(int ms)
{
    QEventLoop loop;
    // The loop is the timer's receiver, so a timeout still pending when the loop goes out of scope
    // is dropped with it.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

FrameRun measure(QQuickWindow *window, int seconds)
{
    // Two seconds pass before the recorder and the CPU reading start, which keeps the window's
    // creation and its first frames out of both figures.
    runFor(2000);
    const FrameSwapRecorder swaps(window);
    const double cpu0 = threadCpuMs();
    runFor(seconds * 1000);
    // Read before the intervals are collected, so that the bookkeeping below is not charged to the
    // page.
    const double cpu = threadCpuMs() - cpu0;
    const std::vector<double> intervals = swaps.intervals();
    // For example, 600 ms of CPU over a 30 s window gives 20 ms/s.
    return {benchPercentile(intervals, 0.5), benchPercentile(intervals, 0.99), cpu / seconds, swaps.frames()};
}

void print(const char *what, const FrameRun &ours, const FrameRun &floor)
{
    std::printf("%s\n", what);
    std::printf("  with it      p50 / p99 %6.1f / %6.1f ms (%d frames), UI thread CPU %6.1f ms/s\n", ours.p50, ours.p99,
                ours.frames, ours.cpuMsPerS);
    std::printf("  floor        p50 / p99 %6.1f / %6.1f ms (%d frames), UI thread CPU %6.1f ms/s\n", floor.p50,
                floor.p99, floor.frames, floor.cpuMsPerS);
    // Frame times compare as a ratio and CPU as a difference: p99 of 24 ms over 16 ms prints
    // 1.50x, and 5.0 against 2.5 ms/s prints +2.5.
    std::printf("  p99 %.2fx the floor (target <= 1.5x), CPU %+.1f ms/s (target <= +3)\n", ours.p99 / floor.p99,
                ours.cpuMsPerS - floor.cpuMsPerS);
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to come before QGuiApplication, whose constructor already needs a display. A value means
    // the rerun did the work, and it becomes the exit code.
    if (const std::optional<int> rerun = rerunUnderXvfb(argc, argv))
        return *rerun;
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"tavolen-bench"_s);
    // Set after QGuiApplication because Qt takes the locale from the environment when the
    // application is built, and libmpv requires the C locale for numbers.
    std::setlocale(LC_NUMERIC, "C");
    // Takes effect only if set before the first QQuickWindow exists.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    // Text that is no number reads as 0 and is raised to 1, as are 0 and negative values; without
    // an argument a window lasts 30 s.
    const int seconds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 30;

    TempXdg xdg;
    const QString tone = xdg.path() + u"/tone.mp3"_s;
    // The tone must outlast four windows with their 2 s lead-ins: at 30 s it lasts 150 s against
    // 128 s of measuring. A missing ffmpeg also ends here, since execute() then returns a negative
    // code.
    if (QProcess::execute(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                        u"sine=f=440:d=%1"_s.arg(4 * seconds + 30), tone})
        != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }
    SettingService settings;
    QCoro::waitFor(settings.init());
    HttpClientFactory http(&settings);
    UserAgentService ua;
    MediaBrowserUserAgentService mbua;
    DriverManager drivers;
    const DriverServices services{&http, &settings, &ua, &mbua};
    registerBuiltinDrivers(drivers, services);
    AudioPlayerService::Deps audioDeps;
    audioDeps.settings = &settings;
    // mpv's null output keeps playback time without a sound device.
    audioDeps.mpvOptions = MpvOptionList{{"ao", "null"}};
    AudioPlayerService audio(std::move(audioDeps));
    QCoro::waitFor(audio.init());
    audio.ensurePlayer();

    LibraryBean library;
    library.id = 1;
    library.type = 10;
    library.name = u"local"_s;
    library.url = QFileInfo(tone).absolutePath();
    MusicPlayerService::Deps deps;
    deps.settings = &settings;
    deps.drivers = &drivers;
    deps.services = services;
    // Answers the same record for whatever id is asked, from the lambda's own copy; its id matches
    // song.libraryId below.
    deps.loadLibrary = [library](qint64) -> QCoro::Task<std::optional<LibraryBean>> { co_return library; };
    // Held by pointer so that it can be destroyed ahead of the audio service at the end of main().
    auto music = std::make_unique<MusicPlayerService>(std::move(deps));
    music->setAudioPlayer(&audio);
    MusicBean song;
    song.libraryId = 1;
    song.libraryName = u"local"_s;
    song.id = u"tone"_s;
    song.name = u"Tone"_s;
    song.url = tone;
    ArtistBean artist;
    artist.id = u"a"_s;
    artist.name = u"Artist"_s;
    song.artist = QList{artist};
    song.lyrics = u"[00:01.00]one\n[00:03.00]two\n[00:05.00]three"_s;
    music->playMusicList(0, {song});
    // Playback starts asynchronously; measuring earlier would time a page whose song stands still.
    if (!runEventsUntil([&] { return music->isPlaying(); }, 20000)) {
        std::fprintf(stderr, "the tone did not play\n");
        return 1;
    }

    QQmlEngine engine;
    engine.addImportPath(u"qrc:/"_s);
    std::printf("load average %s; %d s per window\n", loadAverages().constData(), seconds);
    {
        // Both page windows share this controller and the running song, and the block ends it
        // before the service it points to is reset.
        MusicPlayCtr ctr(music.get(), MusicRoutes{});
        FrameRun page, floor;
        // The window lives only as long as its if statement, so it is gone before the floor's
        // window opens and the two never draw at once.
        if (auto w = openBenchWindow(engine, "musicplay_page.qml",
                                     {{u"ctr"_s, QVariant::fromValue<QObject *>(&ctr)}, {u"floor"_s, false}}))
            page = measure(w.get(), seconds);
        if (auto w = openBenchWindow(engine, "musicplay_page.qml",
                                     {{u"ctr"_s, QVariant::fromValue<QObject *>(&ctr)}, {u"floor"_s, true}}))
            floor = measure(w.get(), seconds);
        print("\"/music_play\" (disk turning, blur, seek bar, lyrics) beside its blurred cover alone", page, floor);
    }
    {
        FrameRun bar, floor;
        if (auto w = openBenchWindow(engine, "musicplay_bar.qml",
                                     {{u"service"_s, QVariant::fromValue(music.get())}, {u"floor"_s, false}}))
            bar = measure(w.get(), seconds);
        if (auto w = openBenchWindow(engine, "musicplay_bar.qml",
                                     {{u"service"_s, QVariant::fromValue(music.get())}, {u"floor"_s, true}}))
            floor = measure(w.get(), seconds);
        print("the music bar beside the same page without it", bar, floor);
    }
    // The player service holds a pointer to audio, so it goes first; audio is closed next and the
    // HTTP connections last.
    music.reset();
    audio.onClose();
    http.closeAllAndSettle();
    return 0;
}
