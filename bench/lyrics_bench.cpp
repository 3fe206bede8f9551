// The lyric panels:
// - frames of the wide panel over a 300-line word-timed text (a new line every 2 s, words growing)
//   for a while (60 s unless a number of seconds is given), beside the same window showing the
//   current line in one plain Text: p50 and p99 frame intervals (frameSwapped) and the UI
//   thread's CPU time; a 1 px item turns in both windows so that frames never stop;
// - a 10,000-line LRC text loaded into the wide panel: from the load to its first frame, beside
//   a plain ListView of the same lines given as its model;
// - the cost of one position update in each panel beside the bare current-line lookup.
// Runs under Xvfb by itself when there is no display.
#include "benchwindow.h"
#include "framestats.h"
#include "frameswaps.h"
#include "music/lyrics/lyricscontroller.h"
#include "music/lyrics/lyrictext.h"
#include "music/musicplayerservice.h"
#include "music/qml/lyricpanelstate.h"
#include "xvfbrun.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// 300 lines, one every 2 s, each of six words of 300 ms.
QString wordTimed()
{
    QStringList lines;
    for (int i = 0; i < 300; ++i) {
        const int start = i * 2000;
        QString line = u"[%1,1800]"_s.arg(start);
        for (int w = 0; w < 6; ++w)
            line += u"word%1 (%2,300)"_s.arg(w).arg(start + w * 300);
        lines << line;
    }
    return lines.join(u'\n');
}

QString lrc(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << u"[%1:%2.00]the line number %3 of a long text"_s.arg(i / 60, 2, 10, QLatin1Char('0'))
                     .arg(i % 60, 2, 10, QLatin1Char('0'))
                     .arg(i);
    return lines.join(u'\n');
}

struct FrameRun
{
    double p50 = 0;
    double p99 = 0;
    double cpuMs = 0;
    int frames = 0;
};

// Feeds positions every 16 ms for `seconds` and records the frame intervals.
FrameRun run(QQuickWindow *window, int seconds, const std::function<void(qint64)> &feed)
{
    const FrameSwapRecorder swaps(window);
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feeder, &QTimer::timeout, [&] { feed(swaps.elapsedMs()); });
    feeder.start(16);
    const double cpu0 = threadCpuMs();
    runEventsUntil([&] { return swaps.elapsedMs() >= qint64(seconds) * 1000; }, seconds * 1000 + 5000);
    const double cpu = threadCpuMs() - cpu0;
    feeder.stop();
    const std::vector<double> intervals = swaps.intervals();
    return {benchPercentile(intervals, 0.5), benchPercentile(intervals, 0.99), cpu, swaps.frames()};
}

double firstFrameAfter(QQuickWindow *window, const std::function<void()> &change)
{
    bool swapped = false;
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { swapped = true; });
    QElapsedTimer t;
    t.start();
    change();
    runEventsUntil([&] { return swapped; }, 10000);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    QObject::disconnect(connection);
    return ms;
}

// Nanoseconds per call of `step` over positions moving 10 ms at a time.
template<typename F>
double perUpdateNs(F step)
{
    constexpr int kCalls = 200000;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kCalls; ++i)
        step(qint64(i) * 10 % 600000);
    return double(t.nsecsElapsed()) / kCalls;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> rerun = rerunUnderXvfb(argc, argv))
        return *rerun;
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"tavolen-bench"_s);
    std::setlocale(LC_NUMERIC, "C");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    const int seconds = argc > 1 ? std::max(5, atoi(argv[1])) : 60;

    QQmlEngine engine;
    engine.addImportPath(u"qrc:/"_s);
    MusicPlayerService music;
    const QString words = wordTimed();
    const LyricText read = LyricText::read(words);

    // Frames.
    FrameRun ours;
    {
        auto window = openBenchWindow(engine, "lyrics_wide.qml",
                                      {{u"service"_s, QVariant::fromValue<QObject *>(&music)}});
        if (!window)
            return 1;
        auto *wide = window->property("wide").value<QQuickItem *>()->property("panelState").value<LyricPanelState *>();
        auto *strip =
            window->property("strip").value<QQuickItem *>()->property("panelState").value<LyricPanelState *>();
        wide->loadSongLyrics(words);
        strip->loadSongLyrics(words);
        runEventsUntil([] { return false; }, 500);
        ours = run(window.get(), seconds, [&](qint64 ms) {
            wide->controller()->setPosition(ms);
            strip->controller()->setPosition(ms);
        });
    }
    FrameRun floor;
    {
        auto window = openBenchWindow(engine, "lyrics_floor.qml", {});
        if (!window)
            return 1;
        runEventsUntil([] { return false; }, 500);
        int shown = -1;
        floor = run(window.get(), seconds, [&](qint64 ms) {
            const int line = read.currentLine(ms);
            if (line != shown) {
                shown = line;
                window->setProperty("line", read.lines().at(line).text);
            }
        });
    }

    // Load of a long text.
    const QString longText = lrc(10000);
    std::vector<double> loadOurs, loadList;
    for (int i = 0; i < 5; ++i) {
        MusicPlayerService other;
        auto window = openBenchWindow(engine, "lyrics_wide.qml",
                                      {{u"service"_s, QVariant::fromValue<QObject *>(&other)}});
        auto *wide = window->property("wide").value<QQuickItem *>()->property("panelState").value<LyricPanelState *>();
        runEventsUntil([] { return false; }, 300);
        loadOurs.push_back(firstFrameAfter(window.get(), [&] { wide->loadSongLyrics(longText); }));
    }
    QStringList plainLines;
    std::vector<double> parse;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        const LyricText once = LyricText::read(longText);
        parse.push_back(double(t.nsecsElapsed()) / 1e6 + double(once.lines().size()) * 0);
    }
    const LyricText longRead = LyricText::read(longText);
    for (const LyricTextLine &line : longRead.lines())
        plainLines << line.text;
    for (int i = 0; i < 5; ++i) {
        auto window = openBenchWindow(engine, "lyrics_list.qml", {});
        runEventsUntil([] { return false; }, 300);
        loadList.push_back(firstFrameAfter(window.get(), [&] { window->setProperty("lines", plainLines); }));
    }

    // One position update.
    double wideNs = 0;
    double stripNs = 0;
    {
        MusicPlayerService other;
        auto window = openBenchWindow(engine, "lyrics_wide.qml",
                                      {{u"service"_s, QVariant::fromValue<QObject *>(&other)}});
        auto *wide = window->property("wide").value<QQuickItem *>()->property("panelState").value<LyricPanelState *>();
        auto *strip =
            window->property("strip").value<QQuickItem *>()->property("panelState").value<LyricPanelState *>();
        wide->loadSongLyrics(words);
        strip->loadSongLyrics(words);
        strip->controller()->setPosition(1);
        wideNs = perUpdateNs([&](qint64 ms) { wide->controller()->setPosition(ms); });
        stripNs = perUpdateNs([&](qint64 ms) { strip->controller()->setPosition(ms); });
    }
    int sink = 0;
    const double bareNs = perUpdateNs([&](qint64 ms) { sink += read.currentLine(ms); });

    std::printf("wide lyric panel, 300 word-timed lines, a line every 2 s, %d s\n", seconds);
    std::printf("  frame interval p50 / p99      %6.1f / %6.1f ms   (%d frames), UI thread CPU %7.0f ms\n", ours.p50,
                ours.p99, ours.frames, ours.cpuMs);
    std::printf("  floor: one plain Text          %6.1f / %6.1f ms   (%d frames), UI thread CPU %7.0f ms\n", floor.p50,
                floor.p99, floor.frames, floor.cpuMs);
    std::printf("  p99 against the floor          %6.2fx (target <= 1.5x and <= 20 ms)\n", ours.p99 / floor.p99);
    std::printf("10,000-line LRC, load to the first frame, median of 5\n");
    std::printf("  wide lyric panel               %8.1f ms (target < 100)\n", benchPercentile(loadOurs, 0.5));
    std::printf("  floor: a plain ListView        %8.1f ms   -> %.2fx (target <= 2x)\n", benchPercentile(loadList, 0.5),
                benchPercentile(loadOurs, 0.5) / benchPercentile(loadList, 0.5));
    std::printf("  of which reading the text      %8.1f ms   (the ListView is given the lines read)\n",
                benchPercentile(parse, 0.5));
    std::printf("one position update (300 word-timed lines)\n");
    std::printf("  wide panel                     %8.0f ns\n", wideNs);
    std::printf("  strip                          %8.0f ns\n", stripNs);
    std::printf("  bare current-line lookup       %8.0f ns   (%d)\n", bareNs, sink % 2);
    return 0;
}
