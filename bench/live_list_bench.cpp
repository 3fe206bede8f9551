// Channel-list parse time and peak memory beside a naive line split of the same bytes.
//
//   bench_live_lists [M3U_FILE TXT_FILE]
//
// Without files it writes a 50,000-channel M3U and a 10,000-line one-group text list with
// tools/make-live-list.py. Each figure is measured in a child process of its own, so that the
// peak resident size (VmHWM) belongs to that one run.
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
        // The floor: decode and cut into lines, nothing else.
        const QStringList lines = QString::fromUtf8(bytes).split(u'\n');
        count = lines.size();
    } else {
        const std::optional<QList<LiveGroupBean>> groups = LiveListParser::parse(QString::fromUtf8(bytes));
        for (const LiveGroupBean &g : groups.value_or(QList<LiveGroupBean>()))
            count += g.channels ? g.channels->size() : 0;
    }
    const qint64 ms = t.elapsed();
    std::printf("%lld %lld %lld\n", static_cast<long long>(ms), static_cast<long long>(procStatusKiB("VmHWM:") - base),
                static_cast<long long>(count));
    return 0;
}

struct Figure
{
    qint64 ms = -1;
    qint64 peakKb = -1;
    qint64 count = 0;
};

Figure measure(const QString &mode, const QString &path)
{
    const QList<QByteArray> parts = bestChildRun(mode, path, 5, 3);
    if (parts.size() < 3)
        return {};
    return Figure{parts[0].toLongLong(), parts[1].toLongLong(), parts[2].toLongLong()};
}

void report(const char *name, const QString &path)
{
    const Figure floor = measure(u"split"_s, path);
    const Figure ours = measure(u"parse"_s, path);
    std::printf("%s (%.1f MB)\n", name, double(QFileInfo(path).size()) / 1e6);
    std::printf("  line split (floor): %6lld ms  peak +%7lld kB  %lld lines\n", static_cast<long long>(floor.ms),
                static_cast<long long>(floor.peakKb), static_cast<long long>(floor.count));
    std::printf("  LiveListParser:     %6lld ms  peak +%7lld kB  %lld channels  (%.2f x the floor's time)\n",
                static_cast<long long>(ours.ms), static_cast<long long>(ours.peakKb),
                static_cast<long long>(ours.count), floor.ms > 0 ? double(ours.ms) / double(floor.ms) : 0.0);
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
    std::printf("best of 5 runs each, one process per run\n");
    report("M3U, 50,000 channels", m3u);
    report("text list, 10,000 lines in one group", txt);
    return 0;
}
