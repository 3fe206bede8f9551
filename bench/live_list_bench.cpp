// Channel-list parse time and peak memory beside a plain C++ split of the same UTF-8 bytes into
// lines (std::string each), the floor.
//
//   bench_live_lists [M3U_FILE TXT_FILE [ROUNDS]]
//
// Without files it writes a 50,000-channel M3U and a 10,000-line one-group text list with
// tools/make-live-list.py. Each run is a child process of its own, so that the peak resident size
// (VmHWM) belongs to that one run; both sides start with the file's bytes in memory and stop with
// their result built (the program's side decodes the bytes as the drivers do). The sides run in
// interleaved rounds, their order swapped every round; the figures are medians.
#include "library/live/livelistparser.h"

#include "procstatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstring>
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
        const std::optional<QList<LiveGroupBean>> groups = LiveListParser::parse(QString::fromUtf8(bytes));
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

} // namespace

int main(int argc, char **argv)
{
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
    std::printf("%d interleaved rounds, one process per run, medians\n", rounds);
    const Comparison m3uFigures = measure(m3u, rounds);
    const Comparison txtFigures = measure(txt, rounds);
    report("M3U, 50,000 channels", m3u, m3uFigures);
    report("text list, 10,000 lines in one group", txt, txtFigures);
    std::printf("ratios (LiveListParser / line split)\n");
    std::printf("  text list time: %.2fx, peak %.2fx\n", ratio(median(txtFigures.ours.ms), median(txtFigures.floor.ms)),
                ratio(median(txtFigures.ours.peakKb), median(txtFigures.floor.peakKb)));
    std::printf("  M3U peak:       %.2fx  (target <= 2.00x)\n",
                ratio(median(m3uFigures.ours.peakKb), median(m3uFigures.floor.peakKb)));
    std::printf("  M3U time:       %.2fx  (target <= 1.25x)\n",
                ratio(median(m3uFigures.ours.ms), median(m3uFigures.floor.ms)));
    return 0;
}
