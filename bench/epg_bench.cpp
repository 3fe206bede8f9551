// Programme-guide load beside a plain libxml2 program building the same records.
//
//   bench_epg [GUIDE.xml [ROUNDS]]
//
// Without a file it writes an 80 MB guide with tools/make-xmltv-guide.py, and the same guide
// gzipped. Every figure is a whole process, timed from its start to its exit by this program and
// its peak resident size (VmHWM) read by the process itself at its end:
//   file: bench_epg_load reading the file into records, beside bench_epg_libxml2 (xmlTextReader);
//   HTTP: bench_epg_load's EpgService downloading the guide from a loopback server (python3 -m
//         http.server) and reading it as it arrives, beside "curl -s URL | bench_epg_libxml2 -";
//         the same for the gzipped guide (libxml2 inflates it as it reads).
// The sides run in interleaved rounds, their order swapped every round; the figures are medians.
#include "procstatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct Run
{
    double ms = -1;
    QList<QByteArray> words; // the last line the process printed
};

// Starts `program` with `args` and times it to its exit; an empty `words` when it failed.
Run timed(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    p.waitForFinished(-1);
    Run r;
    r.ms = double(t.nsecsElapsed()) / 1e6;
    const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && !lines.isEmpty())
        r.words = lines.last().trimmed().split(' ');
    else
        std::fprintf(stderr, "%s %s failed: %s\n", qPrintable(program), qPrintable(args.join(u' ')),
                     p.readAllStandardError().constData());
    return r;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The runs of one side: times, and the numbers of its output by position.
struct Side
{
    std::vector<double> ms;
    std::map<int, std::vector<double>> words;
    QByteArray records; // "channels programmes" of its last run
    int failed = 0;

    void add(const Run &r)
    {
        if (r.words.size() < 3) {
            ++failed;
            return;
        }
        ms.push_back(r.ms);
        for (int i = 0; i < r.words.size(); ++i)
            words[i].push_back(r.words[i].toDouble());
        records = r.words[0] + " channels, " + r.words[1] + " programmes";
    }
    double time() const { return median(ms); }
    double word(int i) const { return words.count(i) ? median(words.at(i)) : -1; }
    double peakMiB() const { return word(2) / 1024.0; }
};

double ratio(double a, double b)
{
    return a > 0 && b > 0 ? a / b : 0.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString bin = QCoreApplication::applicationDirPath();
    const QString ours = bin + u"/bench_epg_load"_s;
    const QString peer = bin + u"/bench_epg_libxml2"_s;

    QTemporaryDir dir;
    QString guide = args.value(1);
    const int rounds = std::max(1, args.value(2, u"5"_s).toInt());
    QString packed;
    if (guide.isEmpty()) {
        guide = dir.filePath(u"guide.xml"_s);
        packed = dir.filePath(u"guide.xml.gz"_s);
        const QString tool = QStringLiteral(TAVOLEN_TOOLS_DIR "/make-xmltv-guide.py");
        if (QProcess::execute(u"python3"_s, {tool, u"80"_s, guide}) != 0
            || QProcess::execute(u"python3"_s, {tool, u"80"_s, packed, u"--gzip"_s}) != 0) {
            std::fprintf(stderr, "could not write the guide with %s\n", qPrintable(tool));
            return 1;
        }
    }
    guide = QFileInfo(guide).absoluteFilePath();

    QTemporaryDir config;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_CONFIG_HOME"_s, config.path());
    env.insert(u"XDG_DATA_HOME"_s, config.path());
    env.insert(u"XDG_CACHE_HOME"_s, config.path());

    const quint16 port = freePort();
    QProcess server;
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start(u"python3"_s, {u"-m"_s, u"http.server"_s, QString::number(port), u"--bind"_s, u"127.0.0.1"_s,
                                u"--directory"_s, QFileInfo(guide).absolutePath()});
    for (int i = 0; i < 100; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(100))
            break;
        QThread::msleep(50);
    }
    const auto urlOf = [port](const QString &path) {
        return u"http://127.0.0.1:%1/%2"_s.arg(port).arg(QFileInfo(path).fileName());
    };

    std::printf("guide %s: %.1f MB%s; %d interleaved rounds, one process per run, medians\n",
                qPrintable(QFileInfo(guide).fileName()), double(QFileInfo(guide).size()) / 1e6,
                packed.isEmpty()
                    ? ""
                    : qPrintable(u", gzipped %1 MB"_s.arg(double(QFileInfo(packed).size()) / 1e6, 0, 'f', 1)),
                rounds);
    std::printf("load average at the start: %s\n", loadAverages().constData());
    std::fflush(stdout);

    Side tokens;
    Side fileOurs;
    Side filePeer;
    Side httpOurs;
    Side httpPeer;
    Side gzOurs;
    Side gzPeer;
    for (int round = 0; round < rounds; ++round) {
        // Each pair in both orders over the rounds: neither side always runs on a warm cache.
        const bool peerFirst = round % 2 == 0;
        const auto pair = [&](Side &o, const QStringList &oArgs, Side &p, const QString &pProgram,
                              const QStringList &pArgs) {
            if (peerFirst)
                p.add(timed(pProgram, pArgs, env));
            o.add(timed(ours, oArgs, env));
            if (!peerFirst)
                p.add(timed(pProgram, pArgs, env));
        };
        pair(fileOurs, {u"file"_s, guide}, filePeer, peer, {guide});
        pair(httpOurs, {u"http"_s, urlOf(guide)}, httpPeer, u"sh"_s,
             {u"-c"_s, u"curl -s '%1' | '%2' -"_s.arg(urlOf(guide), peer)});
        if (!packed.isEmpty())
            pair(gzOurs, {u"http"_s, urlOf(packed)}, gzPeer, u"sh"_s,
                 {u"-c"_s, u"curl -s '%1' | '%2' -"_s.arg(urlOf(packed), peer)});
        tokens.add(timed(ours, {u"tokens"_s, guide}, env));
    }
    server.kill();
    server.waitForFinished();

    const auto line = [](const char *what, const Side &s) {
        std::printf("  %-52s %8.0f ms  peak %6.1f MiB  (%s%s)\n", what, s.time(), s.peakMiB(), s.records.constData(),
                    s.failed ? qPrintable(u"; %1 runs failed"_s.arg(s.failed)) : "");
    };
    std::printf("file -> records\n");
    line("libxml2 xmlTextReader program", filePeer);
    line("XmltvGuideReader (bench_epg_load file)", fileOurs);
    std::printf("  %-52s %8.0f ms  peak %6.1f MiB  (%.0f elements)\n", "QXmlStreamReader alone, no records",
                tokens.time(), tokens.peakMiB(), tokens.word(0));
    std::printf("loopback HTTP download -> records\n");
    line("curl | libxml2 xmlTextReader program (its peak)", httpPeer);
    line("EpgService", httpOurs);
    std::printf("  EpgService: longest UI-loop gap %.0f ms; findChannel %.0f ns per call over 1,000 names\n",
                httpOurs.word(3), httpOurs.word(4));
    if (!packed.isEmpty()) {
        line("curl | libxml2 (gzip inflated by libxml2)", gzPeer);
        line("EpgService (gzip inflated as it arrives)", gzOurs);
        std::printf("  EpgService, gzip: longest UI-loop gap %.0f ms\n", gzOurs.word(3));
    }
    std::printf("load average at the end: %s\n", loadAverages().constData());
    std::printf("ratios (project / peer) and targets\n");
    std::printf("  file -> records time:  %.2fx  (target <= 1.00x)\n", ratio(fileOurs.time(), filePeer.time()));
    std::printf("  file -> records peak:  %.2fx  (target <= 2.00x)\n", ratio(fileOurs.peakMiB(), filePeer.peakMiB()));
    if (!packed.isEmpty())
        std::printf("  loopback HTTP, gzip:   %.2fx  (target <= 1.10x)\n", ratio(gzOurs.time(), gzPeer.time()));
    std::printf("  loopback HTTP time:    %.2fx  (target <= 1.10x)\n", ratio(httpOurs.time(), httpPeer.time()));
    std::printf("  loopback HTTP peak:    %.2fx  (of the libxml2 file peak; target <= 2.00x, %.1f MiB)\n",
                ratio(httpOurs.peakMiB(), filePeer.peakMiB()), 2 * filePeer.peakMiB());
    std::printf("  UI-loop longest gap:   %.0f ms  (target <= 50 ms)\n", std::max(httpOurs.word(3), gzOurs.word(3)));
    return 0;
}
