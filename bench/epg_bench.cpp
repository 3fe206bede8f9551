// Programme-guide load: time, peak memory, the longest UI-loop gap and lookup cost, beside
// xmllint --stream and QXmlStreamReader reading the same file alone.
//
//   bench_epg [GUIDE.xml]
//
// Without a file it writes an 80 MB guide with tools/make-xmltv-guide.py, and the same guide
// gzipped. Each figure comes from a child process of its own so that its peak resident size
// (VmHWM) is its own; the parse and the service figures are medians of 5 runs, the others the
// best of 3. The service run downloads the guide from a loopback HTTP server (python3 -m
// http.server, which sends a ".xml.gz" file as application/gzip without Content-Encoding).
#include "core/epg/epgguidebean.h"
#include "core/http/httpclientfactory.h"
#include "core/settings/settingservice.h"
#include "player/liveplay/epgservice.h"

#include "procstatus.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QXmlStreamReader>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QByteArray readAllOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Prints "ms peakKb extra" for one run of `mode`.
int runOne(const QString &mode, const QString &path)
{
    const qint64 base = procStatusKiB("VmRSS:");
    QElapsedTimer t;
    if (mode == u"xmllint"_s) {
        t.start();
        QProcess::execute(u"xmllint"_s, {u"--stream"_s, u"--noout"_s, path});
        const qint64 ms = t.elapsed();
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        std::printf("%lld %ld 0\n", static_cast<long long>(ms), usage.ru_maxrss);
        return 0;
    }
    if (mode == u"reader"_s || mode == u"parse"_s) {
        const QByteArray bytes = readAllOf(path);
        const qint64 loaded = procStatusKiB("VmRSS:");
        t.start();
        qint64 extra = 0;
        if (mode == u"reader"_s) {
            QBuffer device;
            device.setData(bytes);
            device.open(QIODevice::ReadOnly);
            QXmlStreamReader xml(&device);
            while (!xml.atEnd())
                if (xml.readNext() == QXmlStreamReader::StartElement)
                    ++extra;
        } else {
            const std::optional<EpgGuideBean> guide = EpgGuideBean::parseXmltv(bytes);
            for (const EpgChannelBean &c : guide ? guide->channels : QList<EpgChannelBean>())
                extra += c.programmes.size();
        }
        const qint64 ms = t.elapsed();
        std::printf("%lld %lld %lld\n", static_cast<long long>(ms),
                    static_cast<long long>(procStatusKiB("VmHWM:") - loaded), static_cast<long long>(extra));
        return 0;
    }

    // The service: download from loopback, parse on the worker, then lookups.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const quint16 port = freePort();
    QProcess server;
    server.start(u"python3"_s, {u"-m"_s, u"http.server"_s, QString::number(port), u"--bind"_s, u"127.0.0.1"_s,
                                u"--directory"_s, QFileInfo(path).absolutePath()});
    for (int i = 0; i < 100; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(100))
            break;
        QThread::msleep(50);
    }
    SettingService settings;
    HttpClientFactory http(&settings);
    settings.saveEpgApiList({EpgApiBean{u"bench"_s,
                                        u"http://127.0.0.1:%1/%2"_s.arg(port).arg(QFileInfo(path).fileName()), 1}});
    EpgService::Deps deps;
    deps.settings = &settings;
    deps.http = &http;
    EpgService epg(deps);
    QCoro::waitFor(epg.reloadApis());

    QElapsedTimer gapClock;
    qint64 longestGap = 0;
    qint64 gapEndedAt = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 gap = gapClock.restart();
        if (gap > longestGap) {
            longestGap = gap;
            gapEndedAt = t.elapsed();
        }
    });
    gapClock.start();
    ticker.start();
    t.start();
    epg.findChannel(u"频道1"_s);
    while (epg.loading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 ms = t.elapsed();
    ticker.stop();
    const qint64 peak = procStatusKiB("VmHWM:") - base;

    QStringList names;
    for (int i = 0; i < 1000; ++i)
        names << (i % 2 ? u"频道%1"_s.arg(i * 7) : u"missing %1"_s.arg(i));
    QElapsedTimer lookups;
    lookups.start();
    int found = 0;
    for (int round = 0; round < 100; ++round)
        for (const QString &n : std::as_const(names))
            found += epg.findChannel(n) ? 1 : 0;
    const double nsPerCall = double(lookups.nsecsElapsed()) / 100000.0;
    server.kill();
    server.waitForFinished();
    std::fprintf(stderr, "longest gap ended %lld ms after the start\n", static_cast<long long>(gapEndedAt));
    std::printf("%lld %lld %lld %.0f %d %lld\n", static_cast<long long>(ms), static_cast<long long>(peak),
                static_cast<long long>(longestGap), nsPerCall, found / 100,
                static_cast<long long>(epg.guides().size()));
    return 0;
}

// Runs this program `runs` times as "--one MODE PATH" and answers the words of the run whose first
// figure (the time) is the median; empty when fewer than half the runs printed `words` words.
QList<QByteArray> medianChildRun(const QString &mode, const QString &path, int runs, int words)
{
    QList<QList<QByteArray>> all;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {u"--one"_s, mode, path});
        p.waitForFinished(-1);
        const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
        if (parts.size() >= words)
            all << parts;
    }
    if (all.size() * 2 < runs)
        return {};
    std::sort(all.begin(), all.end(), [](const QList<QByteArray> &a, const QList<QByteArray> &b) {
        return a[0].toLongLong() < b[0].toLongLong();
    });
    return all[all.size() / 2];
}

void printService(const char *what, const QList<QByteArray> &service)
{
    if (service.size() < 6)
        return;
    std::printf("  EpgService load of %s (loopback download + parse): %s ms  peak +%s kB  longest UI-loop gap %s ms"
                "  (%s guide loaded)\n"
                "  findChannel: %s ns per call over 1,000 names (%s found)\n",
                what, service[0].constData(), service[1].constData(), service[2].constData(), service[5].constData(),
                service[3].constData(), service[4].constData());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == u"--one"_s)
        return runOne(args[2], args[3]);

    QTemporaryDir dir;
    QString guide = args.value(1);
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
    std::printf("guide %s: %.1f MB; one process per run\n", qPrintable(QFileInfo(guide).fileName()),
                double(QFileInfo(guide).size()) / 1e6);
    const QList<QByteArray> lint = bestChildRun(u"xmllint"_s, guide, 3, 2);
    const QList<QByteArray> reader = bestChildRun(u"reader"_s, guide, 3, 3);
    const QList<QByteArray> parse = medianChildRun(u"parse"_s, guide, 5, 3);
    const QList<QByteArray> service = medianChildRun(u"service"_s, guide, 5, 6);
    const QList<QByteArray> packedService = packed.isEmpty() ? QList<QByteArray>()
                                                             : medianChildRun(u"service"_s, packed, 5, 6);
    if (lint.size() >= 2)
        std::printf("  xmllint --stream --noout (best of 3):  %6s ms  peak %8s kB (whole process)\n",
                    lint[0].constData(), lint[1].constData());
    if (reader.size() >= 3)
        std::printf("  QXmlStreamReader alone (best of 3):    %6s ms  peak +%7s kB  %s elements\n",
                    reader[0].constData(), reader[1].constData(), reader[2].constData());
    if (parse.size() >= 3)
        std::printf("  EpgGuideBean::parseXmltv (median of 5): %5s ms  peak +%7s kB  %s programmes kept\n",
                    parse[0].constData(), parse[1].constData(), parse[2].constData());
    std::printf("  service figures: medians of 5\n");
    printService(qPrintable(QFileInfo(guide).fileName()), service);
    printService(qPrintable(QFileInfo(packed).fileName()), packedService);
    return 0;
}
