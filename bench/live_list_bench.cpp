// Channel lists: the parse and its peak memory beside a plain C++ split of the same UTF-8 bytes
// into lines (std::string each), the floor; then a channel group of 1,667 opened in the window
// beside a plain grid of the same cells.
//
//   bench_live_lists [M3U_FILE TXT_FILE [ROUNDS]]
//
// Parse: without files it writes a 50,000-channel M3U and a 10,000-line one-group text list with
// tools/make-live-list.py. Each run is a child process of its own, so that the peak resident size
// (VmHWM) belongs to that one run; both sides start with the file's bytes in memory and stop with
// their result built (the program's side reads the bytes as the live driver does). The sides run in
// interleaved rounds, their order swapped every round; the figures are medians.
//
// Group: the real program (shell, live tab, driver) under Xvfb on a 50,000-channel M3U in 30
// groups, list and distinct logos served by nginx on loopback. Over the live tab, three groups of
// 1,667 channels are opened one after another, each in the tab's own LiveGroupView, or in a bare
// GridView of the same LiveChannelCells on the same group controller (no height bound to its
// content: the floor). From the moment the view is made to the first frame swapped with the rows
// on screen holding their cells (wherever each side makes them): the time to first screen, and
// the processor time the GUI thread spent in it (the figure that other work on a shared machine
// disturbs least); the longest gap of a 10 ms timer from that start until its logos are in (3 s);
// the peak resident size above the start; the resident size held with the groups open and after
// they are closed. One child process per run, the best of three by time.
#include "library/live/livelistparser.h"

#include "framestats.h"
#include "procstatus.h"
#include "xvfbrun.h"

#include "app/shellrig.h"
#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"
#include "pages/home/homectr.h"
#include "pages/home/live/livehomectr.h"
#include "support/nginxfixture.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// One measured run: prints "<ms> <peak kB above the loaded file> <channels>".
int runOne(const QString &mode, const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray bytes = f.readAll();
    const qint64 base = procStatusKiB("VmRSS:");
    QElapsedTimer t;
    t.start();
    qsizetype count = 0;
    if (mode == u"split"_s) {
        // The floor: the bytes cut into lines, nothing else.
        std::vector<std::string> lines;
        const char *p = bytes.constData();
        const char *const end = p + bytes.size();
        while (p < end) {
            const char *nl = static_cast<const char *>(std::memchr(p, '\n', std::size_t(end - p)));
            const char *stop = nl ? nl : end;
            lines.emplace_back(p, stop > p && stop[-1] == '\r' ? stop - 1 : stop);
            p = stop + 1;
        }
        count = qsizetype(lines.size());
    } else {
        const std::optional<QList<LiveGroupBean>> groups = LiveListParser::parseUtf8(bytes);
        for (const LiveGroupBean &g : groups.value_or(QList<LiveGroupBean>()))
            count += g.channels ? g.channels->size() : 0;
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    std::printf("%.2f %lld %lld\n", ms, static_cast<long long>(procStatusKiB("VmHWM:") - base),
                static_cast<long long>(count));
    return 0;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Figure
{
    std::vector<double> ms;
    std::vector<double> peakKb;
    qint64 count = 0;

    void add(const QString &mode, const QString &path)
    {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {u"--one"_s, mode, path});
        p.waitForFinished(-1);
        const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
        if (parts.size() < 3)
            return;
        ms.push_back(parts[0].toDouble());
        peakKb.push_back(parts[1].toDouble());
        count = parts[2].toLongLong();
    }
};

struct Comparison
{
    Figure floor;
    Figure ours;
};

// Both sides of one list, `rounds` times, in both orders.
Comparison measure(const QString &path, int rounds)
{
    Comparison c;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0)
            c.floor.add(u"split"_s, path);
        c.ours.add(u"parse"_s, path);
        if (round % 2 != 0)
            c.floor.add(u"split"_s, path);
    }
    return c;
}

double ratio(double a, double b)
{
    return a > 0 && b > 0 ? a / b : 0.0;
}

void report(const char *name, const QString &path, const Comparison &c)
{
    std::printf("%s (%.1f MB)\n", name, double(QFileInfo(path).size()) / 1e6);
    std::printf("  line split (floor): %8.1f ms  peak +%7.0f kB  %lld lines\n", median(c.floor.ms),
                median(c.floor.peakKb), static_cast<long long>(c.floor.count));
    std::printf("  LiveListParser:     %8.1f ms  peak +%7.0f kB  %lld channels\n", median(c.ours.ms),
                median(c.ours.peakKb), static_cast<long long>(c.ours.count));
}

constexpr int kGroupBenchChannels = 50000;
constexpr int kGroupBenchGroups = 30;
constexpr int kGroupBenchSize = 1667;
constexpr int kGroupBenchOpened = 3;
const int kGroupBenchFirst = 5; // groups 5, 6 and 7; the tab itself shows group 0

QByteArray groupBenchLogo()
{
    QImage image(160, 120, QImage::Format_ARGB32);
    image.fill(QColor(0x15, 0x65, 0xc0));
    QPainter painter(&image);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(44);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, u"TV"_s);
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Writes the list (naming `origin` for its logos) and the logos of the groups shown.
bool writeGroupBenchFiles(const QString &rootPath, const QString &origin)
{
    const QDir dir(rootPath);
    dir.mkpath(u"logo"_s);
    const QString png = dir.filePath(u"logo.png"_s);
    QFile logo(png);
    if (!logo.open(QIODevice::WriteOnly) || logo.write(groupBenchLogo()) <= 0)
        return false;
    logo.close();
    QByteArray text = "#EXTM3U\n";
    text.reserve(kGroupBenchChannels * 110);
    for (int i = 0; i < kGroupBenchChannels; ++i) {
        const int group = std::min(kGroupBenchGroups - 1, i / kGroupBenchSize);
        if (group == 0 || (group >= kGroupBenchFirst && group < kGroupBenchFirst + kGroupBenchOpened))
            QFile::link(png, dir.filePath(u"logo/%1.png"_s.arg(i)));
        text +=
            u"#EXTINF:-1 tvg-logo=\"%1/logo/%2.png\" group-title=\"组 %3\",频道 %2\nhttp://127.0.0.1:9/live/%2.ts\n"_s
                .arg(origin)
                .arg(i)
                .arg(group)
                .toUtf8();
    }
    QFile list(dir.filePath(u"big.m3u"_s));
    return list.open(QIODevice::WriteOnly) && list.write(text) == text.size();
}

// The processor time of the calling thread so far.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The cells made under `item` and whether the rows on screen hold theirs.
int cellsUnder(QQuickItem *item)
{
    int n = 0;
    QList<QQuickItem *> todo{item};
    while (!todo.isEmpty()) {
        QQuickItem *i = todo.takeLast();
        if (i->objectName() == u"liveChannelCell"_s) {
            ++n;
            continue;
        }
        todo << i->childItems();
    }
    return n;
}

// Figures printed for each group opened.
constexpr int kPerGroup = 4;

// One child run: prints, for each group opened, "<first screen ms> <its GUI thread CPU ms>
// <longest stall ms> <held kB>",
// then "<peak kB> <after closing kB> <cells made at the end>"; sizes above the start.
int runGroupBench(bool plain)
{
    NginxFixture nginx;
    QTemporaryDir root;
    QString error;
    // The list names nginx's port: start it on the empty folder, then write the files.
    nginx.setStaticRoot(root.path());
    if (!nginx.start(&error) || !writeGroupBenchFiles(root.path(), nginx.plainUrl())) {
        std::fprintf(stderr, "nginx: %s\n", qPrintable(error));
        return 1;
    }
    WindowRig rig;
    if (!rig.startAndShow()) {
        std::fprintf(stderr, "the shell did not start\n");
        return 1;
    }
    QQuickWindow *window = rig.window();
    window->resize(1280, 720);
    auto *settings = rig.registry.lookup<SettingService>();
    HomeSettingBean tabs;
    tabs.show_vod = false;
    tabs.show_trend = false;
    tabs.show_music = false;
    tabs.show_folder = false;
    tabs.show_audiobook = false;
    settings->saveHomeSetting(tabs);
    LibraryRepository repository(*rig.registry.lookup<DatabaseService>(), settings);
    LibraryBean library;
    library.type = LibraryType::Iptv;
    library.isMain = 1;
    library.name = u"bench"_s;
    library.url = nginx.plainUrl() + u"/big.m3u"_s;
    const auto added = QCoro::waitFor(repository.insertLibrary(library));
    if (!added.ok())
        return 1;
    settings->saveLibraryLiveChoose(static_cast<int>(added.value().idValue()));
    QQuickItem *page = rig.waitForPage(u"homePage"_s);
    auto *home = page ? qobject_cast<HomeCtr *>(page->property("controller").value<QObject *>()) : nullptr;
    if (!home)
        return 1;
    home->loadHomeTabs();
    rig.registry.lookup<LibraryStore>()->refreshLibraries();
    LiveHomeCtr *live = nullptr;
    if (!runEventsUntil(
            [&] {
                return (live = rig.registry.lookup<LiveHomeCtr>()) && live->groupList().size() == kGroupBenchGroups;
            },
            60000)) {
        std::fprintf(stderr, "the live tab did not load its groups\n");
        return 2;
    }
    // The tab's own first group settles (its logos in) before the measured start.
    runEventsUntil([] { return false; }, 3000);

    QQmlEngine *engine = rig.shell.engine();
    QQmlComponent component(engine, QUrl::fromLocalFile(QStringLiteral(BENCH_SOURCE_DIR "/live_group.qml")));
    if (!component.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    engine->collectGarbage();
    runEventsUntil([] { return false; }, 200);
    const qint64 base = procStatusKiB("VmRSS:");
    resetPeakRss();

    double longestGap = 0;
    QElapsedTimer tick;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        longestGap = std::max(longestGap, static_cast<double>(tick.nsecsElapsed()) / 1e6);
        tick.restart();
    });
    QList<QPointer<QQuickItem>> opened;
    QByteArray out;
    for (int n = 0; n < kGroupBenchOpened; ++n) {
        for (const QPointer<QQuickItem> &previous : std::as_const(opened))
            if (previous)
                previous->setVisible(false);
        // The rows on screen hold their cells: 180 px columns, cells 0.94 wide for their height.
        const double width = window->width() - 20;
        const double height = window->height() - 100;
        const int columns = std::clamp(static_cast<int>(std::ceil(width / 180)), 3, 10);
        const double cell = (width - (columns - 1) * 4) / columns / 0.94 + 4;
        const int wanted = columns * static_cast<int>(std::floor((height - 8) / cell));
        // Both sides stop at the first frame swapped with those cells in it, wherever they were
        // made: the plain grid makes them as its model is set, LiveGroupView's grid in the polish
        // of the frame that then shows them.
        QPointer<QQuickItem> group;
        double firstScreen = -1;
        double firstCpu = -1;
        double cpuStart = 0;
        QElapsedTimer t;
        QObject frames;
        QObject::connect(window, &QQuickWindow::frameSwapped, &frames, [&] {
            if (firstScreen < 0 && group && cellsUnder(group) >= wanted) {
                firstScreen = static_cast<double>(t.nsecsElapsed()) / 1e6;
                firstCpu = threadCpuMs() - cpuStart;
            }
        });
        longestGap = 0;
        tick.start();
        ticker.start();
        t.start();
        cpuStart = threadCpuMs();
        group = qobject_cast<QQuickItem *>(component.beginCreate(engine->rootContext()));
        if (!group)
            return 1;
        group->setProperty("liveCtr", QVariant::fromValue(live));
        group->setProperty("groupIndex", kGroupBenchFirst + n);
        group->setProperty("plain", plain);
        group->setParentItem(window->contentItem());
        group->setZ(1000);
        group->setPosition(QPointF(0, 100));
        group->setSize(QSizeF(window->width(), height));
        component.completeCreate();
        opened << group;
        window->update();
        if (!runEventsUntil([&] { return firstScreen >= 0; }, 60000)) {
            std::fprintf(stderr, "group %d showed no screen of cells\n", kGroupBenchFirst + n);
            return 2;
        }
        runEventsUntil([] { return false; }, 3000);
        ticker.stop();
        engine->collectGarbage();
        runEventsUntil([] { return false; }, 200);
        out += QByteArray::number(firstScreen, 'f', 1) + ' ' + QByteArray::number(firstCpu, 'f', 1) + ' '
               + QByteArray::number(longestGap, 'f', 1) + ' ' + QByteArray::number(procStatusKiB("VmRSS:") - base)
               + ' ';
    }
    const qint64 peak = procStatusKiB("VmHWM:") - base;
    int cells = 0;
    for (const QPointer<QQuickItem> &group : std::as_const(opened))
        cells += group ? cellsUnder(group) : 0;
    for (const QPointer<QQuickItem> &group : std::as_const(opened))
        delete group.data();
    runEventsUntil([] { return false; }, 2000);
    engine->collectGarbage();
    runEventsUntil([] { return false; }, 500);
    out += QByteArray::number(peak) + ' ' + QByteArray::number(procStatusKiB("VmRSS:") - base) + ' '
           + QByteArray::number(cells);
    std::printf("%s\n", out.constData());
    std::fflush(stdout);
    return 0;
}

// Best of `runs` child runs of one kind (the least time to the first group's first screen).
QList<double> bestGroupRun(const char *kind, int runs)
{
    QList<double> best;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(), {u"--group"_s, QString::fromLatin1(kind)});
        p.waitForFinished(-1);
        QList<double> figures;
        for (const QByteArray &word : p.readAllStandardOutput().trimmed().split(' '))
            figures << word.toDouble();
        if (figures.size() != kPerGroup * kGroupBenchOpened + 3)
            continue;
        if (best.isEmpty() || figures[0] < best[0])
            best = figures;
    }
    return best;
}

void reportGroups()
{
    std::printf("channel group of %d in the window (50,000 channels, 30 groups, logos from nginx), best of 3\n",
                kGroupBenchSize);
    const QList<double> plain = bestGroupRun("plain", 3);
    const QList<double> real = bestGroupRun("real", 3);
    if (plain.isEmpty() || real.isEmpty()) {
        std::printf("  no figures (plain %lld, LiveGroupView %lld)\n", qlonglong(plain.size()), qlonglong(real.size()));
        return;
    }
    const auto line = [](const char *name, const QList<double> &f) {
        for (int n = 0; n < kGroupBenchOpened; ++n)
            std::printf("  %-22s group %d: first screen %7.1f ms (GUI thread CPU %6.1f ms), longest stall %6.1f ms, "
                        "held +%6.1f MiB\n",
                        n == 0 ? name : "", n + 1, f[kPerGroup * n], f[kPerGroup * n + 1], f[kPerGroup * n + 2],
                        f[kPerGroup * n + 3] / 1024);
        const int end = kPerGroup * kGroupBenchOpened;
        std::printf("  %-22s peak +%.1f MiB, after closing the groups +%.1f MiB, cells made %d\n", "", f[end] / 1024,
                    f[end + 1] / 1024, static_cast<int>(f[end + 2]));
    };
    line("plain GridView (floor)", plain);
    line("LiveGroupView", real);
    const int last = kPerGroup * (kGroupBenchOpened - 1) + 3;
    const int closed = kPerGroup * kGroupBenchOpened + 1;
    std::printf("  LiveGroupView / plain: first screen %.2f x (GUI thread CPU %.2f x), held after %d groups %+.1f MiB, "
                "after closing %+.1f MiB\n",
                plain[0] > 0 ? real[0] / plain[0] : 0.0, plain[1] > 0 ? real[1] / plain[1] : 0.0, kGroupBenchOpened,
                (real[last] - plain[last]) / 1024, (real[closed] - plain[closed]) / 1024);
    std::printf("load average after the groups: %s\n", loadAverages().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--group") == 0) {
        if (!qEnvironmentVariableIsSet("QSG_RENDER_LOOP"))
            qputenv("QSG_RENDER_LOOP", "basic");
        qputenv("QT_QPA_PLATFORM", "xcb");
        QApplication app(argc, argv);
        QCoreApplication::setApplicationName(u"tavolen-bench"_s);
        std::setlocale(LC_NUMERIC, "C");
        return runGroupBench(qstrcmp(argv[2], "plain") == 0);
    }
    if (argc != 4 || qstrcmp(argv[1], "--one") != 0) {
        if (const std::optional<int> code = rerunUnderXvfb(argc, argv))
            return *code;
    }
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == u"--one"_s)
        return runOne(args[2], args[3]);

    QTemporaryDir dir;
    QString m3u = args.value(1);
    QString txt = args.value(2);
    if (m3u.isEmpty() || txt.isEmpty()) {
        m3u = dir.filePath(u"list.m3u"_s);
        txt = dir.filePath(u"list.txt"_s);
        const QString tool = QStringLiteral(TAVOLEN_TOOLS_DIR "/make-live-list.py");
        if (QProcess::execute(u"python3"_s, {tool, u"m3u"_s, u"50000"_s, m3u}) != 0
            || QProcess::execute(u"python3"_s, {tool, u"txt1"_s, u"10000"_s, txt}) != 0) {
            std::fprintf(stderr, "could not write the lists with %s\n", qPrintable(tool));
            return 1;
        }
    }
    const int rounds = std::max(1, args.value(3, u"7"_s).toInt());
    std::printf("%d interleaved rounds, one process per run, medians; load average %s\n", rounds,
                loadAverages().constData());
    const Comparison m3uFigures = measure(m3u, rounds);
    const Comparison txtFigures = measure(txt, rounds);
    report("M3U, 50,000 channels", m3u, m3uFigures);
    report("text list, 10,000 lines in one group", txt, txtFigures);
    std::printf("load average after the parses: %s\n", loadAverages().constData());
    std::printf("ratios (LiveListParser / line split)\n");
    std::printf("  text list time: %.2fx, peak %.2fx\n", ratio(median(txtFigures.ours.ms), median(txtFigures.floor.ms)),
                ratio(median(txtFigures.ours.peakKb), median(txtFigures.floor.peakKb)));
    std::printf("  M3U peak:       %.2fx  (target <= 2.00x)\n",
                ratio(median(m3uFigures.ours.peakKb), median(m3uFigures.floor.peakKb)));
    std::printf("  M3U time:       %.2fx  (target <= 1.25x)\n",
                ratio(median(m3uFigures.ours.ms), median(m3uFigures.floor.ms)));
    std::fflush(stdout);
    reportGroups();
    return 0;
}
