// The settings page over a 20,000-file video cache: SettingCtr::getDirectorySize beside `du -sb`
// on the same tree in the same run, and the longest pause of the UI event loop while "/setting"
// opens and measures its caches (beside the pause a count on the UI thread itself would make).
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include "app/appshell.h"
#include "app/router.h"
#include "app/settings/settingctr.h"
#include "core/registry/serviceregistry.h"
#include "player/cache/mediacacheservice.h"
#include "support/tempxdg.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// 20,000 files at 100 a folder make 200 part folders, grouped ten to a seg folder, so 20 seg
// folders.
constexpr int kBenchFiles = 20000;
constexpr int kBenchFilesPerDir = 100;
constexpr int kBenchRuns = 5;

// Returns the summed file sizes without the folders' own, or -1 as soon as a file can't be opened
// or fully written; files already written stay behind.
qint64 makeBenchTree(const QString &root)
{
    qint64 total = 0;
    for (int i = 0; i < kBenchFiles; ++i) {
        // Part numbers run on across seg folders: file 12345 goes to seg12/part123.
        const QString dir = root + u"/seg%1/part%2"_s.arg(i / (kBenchFilesPerDir * 10)).arg(i / kBenchFilesPerDir);
        // The first file of each hundred creates the folder for the other 99, so the files must be
        // made in index order.
        if (i % kBenchFilesPerDir == 0)
            QDir().mkpath(dir);
        // Sizes are repeatable from run to run and range from 512 to 8,703 bytes: file 1 gets 512
        // + 7919 = 8,431, file 2 gets 512 + 15838 % 8192 = 8,158.
        const qint64 size = 512 + (i * 7919) % 8192;
        QFile f(dir + u"/chunk%1.bin"_s.arg(i));
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(size, 'c')) != size)
            return -1;
        total += size;
    }
    return total;
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty; five
// values give the third smallest, an even count the upper of the middle two.
double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The longest gap between two turns of the event loop while `until` is false.
struct LoopStallProbe
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;

    void start()
    {
        clock.start();
        last = 0;
        longest = 0;
        tick.setInterval(1);
        // A blocked loop delivers its tick late, so the pause shows up only at the first tick
        // after it. Callers must keep turning the loop after the work they measure.
        QObject::connect(&tick, &QTimer::timeout, &tick, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        tick.start();
    }
    double stop()
    {
        tick.stop();
        // Drops the lambda, so that another start() doesn't connect it twice.
        tick.disconnect();
        return static_cast<double>(longest) / 1e6;
    }
};

} // namespace

int main(int argc, char **argv)
{
    // The platform plugin is picked while QApplication is constructed, so the variable has to be
    // set before that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TempXdg xdg;

    const QString tree = getVideoCacheDir();
    QElapsedTimer made;
    made.start();
    const qint64 expected = makeBenchTree(tree);
    if (expected < 0) {
        std::fprintf(stderr, "cannot write the tree under %s\n", qPrintable(tree));
        return 1;
    }
    std::printf("tree: %d files in %d folders, %lld bytes of files, written in %.0f ms\n", kBenchFiles,
                kBenchFiles / kBenchFilesPerDir, static_cast<long long>(expected), static_cast<double>(made.elapsed()));

    std::vector<double> ours;
    std::vector<double> du;
    qint64 counted = 0;
    QString duBytes;
    for (int run = 0; run < kBenchRuns; ++run) {
        QElapsedTimer t;
        t.start();
        // waitFor turns an event loop until the coroutine ends, so the time includes getting its
        // result back to this thread.
        const DirectorySize size = QCoro::waitFor(SettingCtr::getDirectorySize(tree));
        ours.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        counted = size.bytes;

        QProcess p;
        t.restart();
        p.start(u"du"_s, {u"-sb"_s, tree});
        // -1 waits without a time limit.
        p.waitForFinished(-1);
        du.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        // du prints the byte count, a tab and the path; only the first field is kept.
        duBytes = QString::fromLocal8Bit(p.readAllStandardOutput()).section(u'\t', 0, 0);
    }
    std::printf("getDirectorySize: median %.1f ms of %d runs, %lld bytes\n", medianOf(ours), kBenchRuns,
                static_cast<long long>(counted));
    std::printf("du -sb:           median %.1f ms of %d runs (process start included), %s bytes "
                "(folders' own sizes included)\n",
                medianOf(du), kBenchRuns, qPrintable(duBytes));

    // The same count on the UI thread: the pause a page would cause without the worker.
    {
        LoopStallProbe probe;
        probe.start();
        // Started from a timer, the count runs inside the loop while the probe is already ticking.
        QTimer::singleShot(5, [&] { SettingCtr::measureDirectory(tree); });
        QElapsedTimer wait;
        wait.start();
        // A median of 40 ms gives 300 + 120 = 420 ms, leaving time for the count and the late tick
        // that records it.
        while (wait.elapsed() < 300 + static_cast<qint64>(medianOf(ours)) * 3)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::printf("a count on the UI thread: longest UI-loop pause %.1f ms\n", probe.stop());
    }

    // Declared outside the block, so the registry outlives the shell that uses it.
    ServiceRegistry registry;
    {
        AppShell shell(registry, {});
        QCoro::waitFor(shell.startApp());
        if (!shell.window()) {
            std::fprintf(stderr, "the root view did not start\n");
            return 1;
        }
        // Lets start-up work drain first, or it would count towards the first opening's pause.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

        for (int run = 0; run < 3; ++run) {
            bool measured = false;
            LoopStallProbe probe;
            QElapsedTimer opened;
            // The probe starts before push(), so work done inside that call counts as a pause too.
            probe.start();
            opened.start();
            shell.router()->push(u"/setting"_s);
            auto *ctr = registry.lookup<SettingCtr>();
            if (!ctr) {
                std::fprintf(stderr, "no settings controller\n");
                return 1;
            }
            QObject::connect(ctr, &SettingCtr::cacheSizesRefreshed, ctr, [&measured] { measured = true; });
            // Gives up after 20 s without the signal; the figures are printed all the same.
            while (!measured && opened.elapsed() < 20000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const double shownAfter = static_cast<double>(opened.nsecsElapsed()) / 1e6;
            const qint64 shown = ctr->videoCacheSize();
            // The shown time is already taken, so these 400 ms only widen the probe's window to
            // pauses that follow the signal.
            QElapsedTimer tail;
            tail.start();
            while (tail.elapsed() < 400)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::printf("open /setting (run %d): sizes shown after %.1f ms (video %lld bytes), longest UI-loop "
                        "pause %.1f ms\n",
                        run + 1, shownAfter, static_cast<long long>(shown), probe.stop());
            // Leaves the page and lets the loop run 600 ms, keeping the work of closing out of the
            // next run's figures.
            shell.router()->goBack();
            QElapsedTimer closing;
            closing.start();
            while (closing.elapsed() < 600)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    return 0;
}
