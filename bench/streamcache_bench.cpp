// The stream cache proxy beside nginx: one 512 MiB random file on an nginx origin, read in full
// from its start (first byte: the start of a real play) and by one mid-file range (a seek), (a)
// straight from the origin, (b) through nginx proxy_cache in front of it (with the slice module,
// 4 MiB slices, as the proxy splits its ranges; proxy_cache_lock on, so readers at once wait for one
// upstream fetch of a slice as the proxy's readers share one transfer; kept-alive upstream
// connections), cold and warm, (c) through this program's caching proxy, cold and warm; both caches
// also with four readers at once; and the proxy's peak memory growth. Every side is read by the
// same client (curl, its own timings: request start to first byte, to last byte) so the start and
// stop points are the same. The sides take turns, round after round, in alternating order; the
// figures are medians.
// Then the rewrite of a 6,000-segment HLS playlist by a new proxy, with no cache files and with
// 3,000 of the segments' cache files from an earlier viewing in its folder, each with the folder's
// size limit on and off (the time curl waits for the answer).
// Then an HLS VOD (100 segments of 2 MiB) played cold as a player starts it, through nginx
// proxy_cache and through the video cache service: the playlist, then every segment in turn on one
// kept-alive client connection (one curl), timed from the playlist request to the first media byte
// and to the last byte; and the CPU time of the caching side (the nginx process; this process, where
// the proxy runs) per GiB served. The ratio is printed last.
//
// Usage: bench_streamcache [rounds=3] [all|throughput|rewrite|hls]
#include "core/http/httpclientfactory.h"
#include "core/settings/settingservice.h"
#include "player/cache/streamcache.h"
#include "procstatus.h"
#include "support/loopbackport.h"
#include "support/nginxfixture.h"

#include "player/cache/mediacacheservice.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kFileBytes = 512LL * 1024 * 1024;
constexpr qint64 kRangeAt = kFileBytes / 2 + 12345;
constexpr qint64 kRangeBytes = 64 * 1024;
constexpr int kReaders = 4;

struct CurlFigures
{
    double firstByteMs = 0;
    double totalMs = 0;
    qint64 bytes = 0;
    bool ok = false;
};

// `count` curl readers of `url` at once (the event loop keeps running for the proxy meanwhile).
std::vector<CurlFigures> curlRead(const QString &url, int count, const QByteArray &range = {})
{
    std::vector<QProcess *> procs;
    QEventLoop loop;
    int left = count;
    for (int i = 0; i < count; ++i) {
        auto *p = new QProcess;
        QStringList args{u"-s"_s, u"-o"_s, u"/dev/null"_s, u"-w"_s,
                         u"%{http_code} %{time_starttransfer} %{time_total} %{size_download}"_s};
        if (!range.isEmpty())
            args << u"-r"_s << QString::fromLatin1(range);
        args << url;
        QObject::connect(p, &QProcess::finished, &loop, [&] {
            if (--left == 0)
                loop.quit();
        });
        p->start(u"curl"_s, args);
        procs.push_back(p);
    }
    loop.exec();
    std::vector<CurlFigures> out;
    for (QProcess *p : procs) {
        const QList<QByteArray> w = p->readAllStandardOutput().trimmed().split(' ');
        CurlFigures f;
        if (w.size() == 4) {
            const int status = w[0].toInt();
            f.firstByteMs = w[1].toDouble() * 1000;
            f.totalMs = w[2].toDouble() * 1000;
            f.bytes = w[3].toLongLong();
            f.ok = (status == 200 || status == 206) && f.bytes == (range.isEmpty() ? kFileBytes : kRangeBytes);
        }
        out.push_back(f);
        delete p;
    }
    return out;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// MiB/s of `readers` full reads that ran at once (the slowest one ends the span).
double throughput(const std::vector<CurlFigures> &f)
{
    double longest = 0;
    for (const CurlFigures &c : f) {
        if (!c.ok)
            return 0;
        longest = std::max(longest, c.totalMs);
    }
    return longest > 0 ? double(f.size()) * double(kFileBytes) / (1024.0 * 1024.0) / (longest / 1000.0) : 0;
}

struct Figures
{
    std::map<QString, std::vector<double>> values;
    void add(const QString &key, double v) { values[key].push_back(v); }
    double med(const QString &key) const
    {
        const auto it = values.find(key);
        return it == values.end() ? 0 : median(it->second);
    }
};

const QByteArray kRange = QByteArray::number(kRangeAt) + '-' + QByteArray::number(kRangeAt + kRangeBytes - 1);

constexpr int kSegments = 6000;
constexpr int kCachedSegments = 3000;

// One curl GET: milliseconds to the last byte, or -1 when it failed or took longer than `maxSecs`.
double curlTotalMs(const QString &url, int maxSecs)
{
    QProcess p;
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    p.start(u"curl"_s, {u"-s"_s, u"-o"_s, u"/dev/null"_s, u"-m"_s, QString::number(maxSecs), u"-w"_s,
                        u"%{http_code} %{time_total}"_s, url});
    loop.exec();
    const QList<QByteArray> w = p.readAllStandardOutput().trimmed().split(' ');
    return w.size() == 2 && w[0] == "200" ? w[1].toDouble() * 1000 : -1;
}

// Runs the event loop for `ms` (the proxy lists its folder meanwhile).
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void clearDir(const QString &path)
{
    QDir d(path);
    d.removeRecursively();
    QDir().mkpath(path);
}

// Both sides of a round, neither of them always first (a warmer page cache, a quieter moment).
void bothSides(int round, const std::function<void()> &a, const std::function<void()> &b)
{
    (round % 2 == 0 ? a : b)();
    (round % 2 == 0 ? b : a)();
}

constexpr int kHlsSegments = 100;
constexpr qint64 kHlsSegmentBytes = 2 * 1024 * 1024;

// CPU seconds (user and system) of this process, all its threads.
double selfCpuSecs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of another process, from /proc/<pid>/stat; -1 when unreadable.
double processCpuSecs(qint64 pid)
{
    QFile f(u"/proc/%1/stat"_s.arg(pid));
    if (pid <= 0 || !f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// One process run to its end with the event loop running meanwhile; its standard output.
QByteArray runProcess(const QString &program, const QStringList &args)
{
    QProcess p;
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    p.start(program, args);
    loop.exec();
    return p.readAllStandardOutput();
}

struct HlsFigures
{
    double firstByteMs = 0;
    double totalMs = 0;
    double cpuSecs = 0;
    double segmentFirstByteMs = 0; // the median of the segments' own request-to-first-byte times
    bool ok = false;
};

// An HLS start as a player makes it: the playlist, then each segment it names in turn, all on one
// kept-alive connection (one curl). From the playlist request to the first media byte and to the
// last byte; `cpu` is read before and after.
HlsFigures hlsPlay(const QString &playlistUrl, const std::function<double()> &cpu)
{
    HlsFigures out;
    const double cpu0 = cpu();
    QElapsedTimer clock;
    clock.start();
    const QByteArray playlist = runProcess(u"curl"_s, {u"-s"_s, u"-f"_s, playlistUrl});
    QStringList args{u"-s"_s, u"-w"_s, u"%{http_code} %{time_starttransfer} %{time_total} %{size_download}\n"_s};
    const QUrl base(playlistUrl);
    int segments = 0;
    for (const QByteArray &line : playlist.split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.isEmpty() || l.startsWith('#'))
            continue;
        args << u"-o"_s << u"/dev/null"_s << base.resolved(QUrl(QString::fromUtf8(l))).toString();
        ++segments;
    }
    if (segments != kHlsSegments)
        return out;
    const double startedMs = double(clock.nsecsElapsed()) / 1e6;
    const QList<QByteArray> lines = runProcess(u"curl"_s, args).trimmed().split('\n');
    out.totalMs = double(clock.nsecsElapsed()) / 1e6;
    out.cpuSecs = cpu() - cpu0;
    out.ok = lines.size() == kHlsSegments;
    std::vector<double> firsts;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> w = line.trimmed().split(' ');
        if (w.size() != 4 || w[0] != "200" || w[3].toLongLong() != kHlsSegmentBytes)
            out.ok = false;
        firsts.push_back(w.value(1).toDouble() * 1000);
    }
    out.segmentFirstByteMs = median(firsts);
    if (!lines.isEmpty()) {
        const QList<QByteArray> first = lines.first().trimmed().split(' ');
        out.firstByteMs = startedMs + first.value(1).toDouble() * 1000;
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const QByteArray parts = argc > 2 ? QByteArray(argv[2]) : QByteArray("all");
    const bool runThroughput = parts == "all" || parts == "throughput";
    const bool runRewrite = parts == "all" || parts == "rewrite";
    const bool runHls = parts == "all" || parts == "hls";
    QTemporaryDir xdg;
    qputenv("XDG_CONFIG_HOME", xdg.path().toUtf8());
    qputenv("XDG_CACHE_HOME", xdg.path().toUtf8());

    QTemporaryDir work;
    const QString root = work.filePath(u"root"_s);
    QDir().mkpath(root);
    if (runThroughput) {
        QFile f(root + u"/big.bin"_s);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray chunk(8 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator gen(512);
        for (qint64 done = 0; done < kFileBytes; done += chunk.size()) {
            gen.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
            f.write(chunk);
        }
    }

    QString error;
    NginxFixture origin;
    origin.setStaticRoot(root);
    if (!origin.start(&error)) {
        std::fprintf(stderr, "origin: %s\n", qPrintable(error));
        return 1;
    }
    // nginx proxy_cache in front of the origin, in a process of its own.
    const QString ncache = work.filePath(u"nginx-cache"_s);
    QDir().mkpath(ncache);
    const quint16 cachePort = freeLoopbackPort();
    NginxFixture cache;
    // Readers at once wait for one upstream fetch of a slice (proxy_cache_lock), and the upstream
    // connections are kept alive, as the proxy does both.
    cache.addHttpConfig(
        u"  proxy_cache_path %1 levels=1:2 keys_zone=bench:16m max_size=8g inactive=1h use_temp_path=off;\n"
        "  upstream benchorigin {\n    server 127.0.0.1:%3;\n    keepalive 8;\n  }\n"
        "  server {\n    listen 127.0.0.1:%2;\n    location / {\n      slice 4m;\n"
        "      proxy_cache bench;\n      proxy_cache_key $uri$is_args$args$slice_range;\n"
        "      proxy_cache_lock on;\n      proxy_cache_lock_timeout 60s;\n      proxy_cache_lock_age 60s;\n"
        "      proxy_set_header Range $slice_range;\n      proxy_set_header Connection \"\";\n"
        "      proxy_cache_valid 200 206 1h;\n"
        "      proxy_http_version 1.1;\n      proxy_pass http://benchorigin;\n    }\n  }\n"_s.arg(ncache)
            .arg(cachePort)
            .arg(origin.plainPort()));
    if (!cache.start(&error)) {
        std::fprintf(stderr, "nginx cache: %s\n", qPrintable(error));
        return 1;
    }
    const QString direct = origin.plainUrl() + u"/big.bin"_s;
    const QString viaNginx = u"http://127.0.0.1:%1/big.bin"_s.arg(cachePort);

    SettingService settings;
    HttpClientFactory http(&settings);
    const QString ourCache = work.filePath(u"proxy-cache"_s);
    QDir().mkpath(ourCache);
    StreamCacheManager manager(ourCache, &http);
    // The video service's settings for a stream.
    StreamSettings video;
    video.splitThreshold = 4194304;
    video.bufferLimit = 8388608;
    int serial = 0;
    const auto ourStream = [&] {
        const QUrl url(direct + u"?run=%1"_s.arg(++serial));
        return manager.createStream(url, StreamCacheManager::cacheFileName(ourCache, url.toString()), video);
    };

    std::fprintf(stderr, "load average at the start: %s\n", loadAverages().constData());
    Figures fig;
    qint64 peakGrowthKiB = 0, peakGrowth4KiB = 0;
    for (int round = 0; runThroughput && round < rounds; ++round) {
        // (a) direct
        {
            const CurlFigures full = curlRead(direct, 1)[0];
            fig.add(u"direct full"_s, throughput({full}));
            fig.add(u"direct first"_s, full.firstByteMs);
        }
        fig.add(u"direct range"_s, curlRead(direct, 1, kRange)[0].firstByteMs);
        fig.add(u"direct 4x"_s, throughput(curlRead(direct, kReaders)));

        // (b) nginx proxy_cache: a new key for each cold read
        const auto runNginx = [&] {
            const auto nginxUrl = [&] { return viaNginx + u"?run=%1"_s.arg(++serial); };
            fig.add(u"nginx cold range"_s, curlRead(nginxUrl(), 1, kRange)[0].firstByteMs);
            const QString n1 = nginxUrl();
            const CurlFigures full = curlRead(n1, 1)[0];
            fig.add(u"nginx cold full"_s, throughput({full}));
            fig.add(u"nginx cold first"_s, full.firstByteMs);
            const CurlFigures again = curlRead(n1, 1)[0];
            fig.add(u"nginx warm full"_s, throughput({again}));
            fig.add(u"nginx warm first"_s, again.firstByteMs);
            fig.add(u"nginx warm range"_s, curlRead(n1, 1, kRange)[0].firstByteMs);
            const QString n4 = nginxUrl();
            fig.add(u"nginx cold 4x"_s, throughput(curlRead(n4, kReaders)));
            fig.add(u"nginx warm 4x"_s, throughput(curlRead(n4, kReaders)));
            clearDir(ncache);
        };

        // (c) this proxy: a new stream (and cache file) for each cold read
        const auto runProxy = [&] {
            {
                CacheStream *s = ourStream();
                fig.add(u"proxy cold range"_s, curlRead(s->localUrl().toString(), 1, kRange)[0].firstByteMs);
                s->dispose(); // its read-ahead would run into the next figure
            }
            resetPeakRss();
            const qint64 base = procStatusKiB("VmRSS:");
            CacheStream *s1 = ourStream();
            const CurlFigures full = curlRead(s1->localUrl().toString(), 1)[0];
            fig.add(u"proxy cold full"_s, throughput({full}));
            fig.add(u"proxy cold first"_s, full.firstByteMs);
            peakGrowthKiB = std::max(peakGrowthKiB, procStatusKiB("VmHWM:") - base);
            const CurlFigures again = curlRead(s1->localUrl().toString(), 1)[0];
            fig.add(u"proxy warm full"_s, throughput({again}));
            fig.add(u"proxy warm first"_s, again.firstByteMs);
            fig.add(u"proxy warm range"_s, curlRead(s1->localUrl().toString(), 1, kRange)[0].firstByteMs);
            s1->dispose();
            resetPeakRss();
            const qint64 base4 = procStatusKiB("VmRSS:");
            CacheStream *s4 = ourStream();
            fig.add(u"proxy cold 4x"_s, throughput(curlRead(s4->localUrl().toString(), kReaders)));
            peakGrowth4KiB = std::max(peakGrowth4KiB, procStatusKiB("VmHWM:") - base4);
            fig.add(u"proxy warm 4x"_s, throughput(curlRead(s4->localUrl().toString(), kReaders)));
            s4->dispose();
            clearDir(ourCache);
        };
        bothSides(round, runNginx, runProxy);
        std::fprintf(stderr, "round %d of %d done\n", round + 1, rounds);
    }

    // The playlist and one segment on the origin; the cache files of an earlier viewing: one as the
    // proxy writes it, copied for every other segment under its own address.
    const QString vodUrl = origin.plainUrl() + u"/vod/index.m3u8"_s;
    const QString warmCache = work.filePath(u"rewrite-warm"_s), coldCache = work.filePath(u"rewrite-cold"_s);
    if (runRewrite) {
        QDir().mkpath(root + u"/vod"_s);
        QByteArray playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-PLAYLIST-TYPE:VOD\n";
        for (int i = 0; i < kSegments; ++i)
            playlist += "#EXTINF:2.0,\nseg" + QByteArray::number(i) + ".ts\n";
        playlist += "#EXT-X-ENDLIST\n";
        const QByteArray segment(188 * 100, 'G');
        QFile m3u(root + u"/vod/index.m3u8"_s), seg(root + u"/vod/seg0.ts"_s);
        if (!m3u.open(QIODevice::WriteOnly) || !seg.open(QIODevice::WriteOnly))
            return 1;
        m3u.write(playlist);
        seg.write(segment);
        m3u.close();
        seg.close();
        QDir().mkpath(warmCache);
        QDir().mkpath(coldCache);
        const auto segmentUrl = [&](int i) { return origin.plainUrl() + u"/vod/seg%1.ts"_s.arg(i); };
        {
            StreamCacheManager earlier(warmCache, &http);
            const QString file = StreamCacheManager::cacheFileName(warmCache, segmentUrl(0));
            CacheStream *first = earlier.createStream(QUrl(segmentUrl(0)), file, video);
            curlTotalMs(first->localUrl().toString(), 60);
            settle(200);
            first->dispose();
        }
        QFile idx0(StreamCacheManager::cacheFileName(warmCache, segmentUrl(0)) + u".idx"_s);
        if (!idx0.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray index = idx0.readAll();
        for (int i = 2; i < kCachedSegments * 2; i += 2) {
            const QString file = StreamCacheManager::cacheFileName(warmCache, segmentUrl(i));
            QFile data(file), idx(file + u".idx"_s);
            if (!data.open(QIODevice::WriteOnly) || !idx.open(QIODevice::WriteOnly))
                return 1;
            data.write(segment);
            idx.write(QByteArray(index).replace("/vod/seg0.ts", "/vod/seg" + QByteArray::number(i) + ".ts"));
        }
    }
    // Each rewrite by a new proxy (a new stream for every segment), which lists its folder first.
    const auto rewriteMs = [&](const QString &dir, bool limitOn, int maxSecs) {
        StreamCacheManager fresh(dir, &http);
        if (!limitOn)
            fresh.setSizeLimit(0);
        settle(500);
        CacheStream *p = fresh.registerPlaylist(QUrl(vodUrl), QString(), video);
        return curlTotalMs(p->localUrl().toString(), maxSecs);
    };
    const int rewriteMaxSecs = qEnvironmentVariableIntValue("BENCH_REWRITE_MAX_SECS") > 0
                                   ? qEnvironmentVariableIntValue("BENCH_REWRITE_MAX_SECS")
                                   : 120;
    for (int round = 0; runRewrite && round < rounds; ++round) {
        for (const bool limitOn : {false, true}) {
            const QString tag = limitOn ? u"on"_s : u"off"_s;
            fig.add(u"rewrite 0 "_s + tag, rewriteMs(coldCache, limitOn, rewriteMaxSecs));
            fig.add(u"rewrite 3000 "_s + tag, rewriteMs(warmCache, limitOn, rewriteMaxSecs));
        }
        std::fprintf(stderr, "rewrite round %d of %d done\n", round + 1, rounds);
    }

    // The HLS VOD: segments of random bytes and their playlist. Each round plays it under an address
    // of its own (a link to the same folder) on each side, so both caches start cold.
    const QString hlsDir = root + u"/hls"_s;
    if (runHls) {
        QDir().mkpath(hlsDir);
        QByteArray playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n#EXT-X-PLAYLIST-TYPE:VOD\n";
        QByteArray segment(kHlsSegmentBytes, Qt::Uninitialized);
        QRandomGenerator gen(100);
        for (int i = 0; i < kHlsSegments; ++i) {
            gen.fillRange(reinterpret_cast<quint32 *>(segment.data()), segment.size() / 4);
            const QByteArray name = "seg" + QByteArray::number(i).rightJustified(3, '0') + ".ts";
            QFile f(hlsDir + u'/' + QString::fromLatin1(name));
            if (!f.open(QIODevice::WriteOnly) || f.write(segment) != segment.size())
                return 1;
            playlist += "#EXTINF:4.0,\n" + name + '\n';
        }
        playlist += "#EXT-X-ENDLIST\n";
        QFile m3u(hlsDir + u"/index.m3u8"_s);
        if (!m3u.open(QIODevice::WriteOnly) || m3u.write(playlist) != playlist.size())
            return 1;
    }
    QFile pidFile(cache.dirPath() + u"/nginx.pid"_s);
    const qint64 nginxPid = pidFile.open(QIODevice::ReadOnly) ? pidFile.readAll().trimmed().toLongLong() : 0;
    VideoCacheService videoService(&settings, &http);
    const auto addHls = [&](const QString &side, const HlsFigures &f) {
        if (!f.ok) {
            std::fprintf(stderr, "HLS %s: a segment failed\n", qPrintable(side));
            fig.add(side + u" hls failed"_s, 1);
            return;
        }
        fig.add(side + u" hls MiB/s"_s,
                double(kHlsSegments * kHlsSegmentBytes) / (1024.0 * 1024.0) / (f.totalMs / 1000.0));
        fig.add(side + u" hls first"_s, f.firstByteMs);
        fig.add(side + u" hls segment first"_s, f.segmentFirstByteMs);
        fig.add(side + u" hls cpu/GiB"_s,
                f.cpuSecs / (double(kHlsSegments * kHlsSegmentBytes) / (1024.0 * 1024.0 * 1024.0)));
    };
    for (int round = 0; runHls && round < rounds; ++round) {
        const auto linked = [&](const QString &tag) {
            const QString name = tag + QString::number(round);
            QFile::link(hlsDir, root + u'/' + name);
            return name;
        };
        const auto runNginx = [&] {
            const QString name = linked(u"n"_s);
            addHls(u"nginx"_s, hlsPlay(u"http://127.0.0.1:%1/%2/index.m3u8"_s.arg(cachePort).arg(name),
                                       [&] { return processCpuSecs(nginxPid); }));
            clearDir(ncache);
        };
        const auto runProxy = [&] {
            const QString name = linked(u"p"_s);
            // As the video player opens it, and closes it afterwards (its cache folder goes then).
            const QString local = QCoro::waitFor(videoService.getProxyUrl({}, origin.plainUrl() + u'/' + name
                                                                                  + u"/index.m3u8"_s));
            addHls(u"proxy"_s, hlsPlay(local, selfCpuSecs));
            QCoro::waitFor(videoService.stopStreams());
            QCoro::waitFor(videoService.clearCache());
        };
        bothSides(round, runNginx, runProxy);
        std::fprintf(stderr, "HLS round %d of %d done\n", round + 1, rounds);
    }

    const auto goal = [](double v, double floor) { return v >= floor ? "met" : "NOT met"; };
    if (runRewrite) {
        std::printf("HLS playlist of %d segments rewritten by a new proxy; medians of %d rounds (-1: failed or "
                    "over %d s)\n",
                    kSegments, rounds, rewriteMaxSecs);
        std::printf("%-34s %12s %12s %8s\n", "cache files present", "limit on ms", "limit off ms", "ratio");
        for (const int cached : {0, kCachedSegments}) {
            const double on = fig.med(u"rewrite %1 on"_s.arg(cached)), off = fig.med(u"rewrite %1 off"_s.arg(cached));
            std::printf("%-34d %12.1f %12.1f %8.2f\n", cached, on, off, off > 0 ? on / off : 0.0);
        }
        const double worst = std::max(fig.med(u"rewrite 0 on"_s), fig.med(u"rewrite 3000 on"_s));
        const double ratio = fig.med(u"rewrite 3000 on"_s) / std::max(1.0, fig.med(u"rewrite 3000 off"_s));
        std::printf("goal with the limit on <= 1.2x off and under 200 ms: %.2fx, %.1f ms (%s)\n", ratio, worst,
                    ratio <= 1.2 && worst >= 0 && worst < 200 ? "met" : "NOT met");
    }
    if (runThroughput) {
        std::printf("stream cache, one %lld MiB file on a loopback nginx origin; medians of %d interleaved rounds\n",
                    kFileBytes / (1024 * 1024), rounds);
        std::printf("%-34s %12s %16s %16s\n", "side", "MiB/s", "first byte ms", "64 KiB seek ms");
        const auto cell = [&](const QString &key) {
            return key.isEmpty() ? QString() : QString::number(fig.med(key), 'f', 2);
        };
        const auto row = [&](const char *name, const QString &full, const QString &first, const QString &range) {
            std::printf("%-34s %12.0f %16s %16s\n", name, fig.med(full), qPrintable(cell(first)),
                        qPrintable(cell(range)));
        };
        row("direct", u"direct full"_s, u"direct first"_s, u"direct range"_s);
        row("direct, 4 readers (total)", u"direct 4x"_s, {}, {});
        row("nginx proxy_cache+slice+lock, cold", u"nginx cold full"_s, u"nginx cold first"_s, u"nginx cold range"_s);
        row("nginx proxy_cache+slice+lock, warm", u"nginx warm full"_s, u"nginx warm first"_s, u"nginx warm range"_s);
        row("nginx, cold, 4 readers (total)", u"nginx cold 4x"_s, {}, {});
        row("nginx, warm, 4 readers (total)", u"nginx warm 4x"_s, {}, {});
        row("this proxy, cold", u"proxy cold full"_s, u"proxy cold first"_s, u"proxy cold range"_s);
        row("this proxy, warm", u"proxy warm full"_s, u"proxy warm first"_s, u"proxy warm range"_s);
        row("this proxy, cold, 4 readers (total)", u"proxy cold 4x"_s, {}, {});
        row("this proxy, warm, 4 readers (total)", u"proxy warm 4x"_s, {}, {});
        const double cold = fig.med(u"proxy cold full"_s) / std::max(1.0, fig.med(u"nginx cold full"_s));
        const double cold4 = fig.med(u"proxy cold 4x"_s) / std::max(1.0, fig.med(u"nginx cold 4x"_s));
        const double warm = fig.med(u"proxy warm full"_s) / std::max(1.0, fig.med(u"direct full"_s));
        const double warm4 = fig.med(u"proxy warm 4x"_s) / std::max(1.0, fig.med(u"direct 4x"_s));
        std::printf("goal cold >= 0.8x nginx proxy_cache: %.2fx (%s); 4 readers %.2fx (%s)\n", cold, goal(cold, 0.8),
                    cold4, goal(cold4, 0.8));
        std::printf("goal warm >= 0.5x direct: %.2fx (%s); 4 readers %.2fx (%s)\n", warm, goal(warm, 0.5), warm4,
                    goal(warm4, 0.5));
        std::printf(
            "goal memory growth <= 16 MiB per stream: peak %.1f MiB with one reader (%s), %.1f MiB with 4 (%s)\n",
            double(peakGrowthKiB) / 1024.0, peakGrowthKiB <= 16 * 1024 ? "met" : "NOT met",
            double(peakGrowth4KiB) / 1024.0, peakGrowth4KiB <= 16 * 1024 ? "met" : "NOT met");
    }
    if (runHls) {
        std::printf("HLS VOD, %d segments of %lld MiB, played cold from the playlist request on; medians of %d "
                    "interleaved rounds\n",
                    kHlsSegments, kHlsSegmentBytes / (1024 * 1024), rounds);
        std::printf("%-34s %12s %18s %14s %20s\n", "side", "MiB/s", "first media ms", "CPU-s/GiB",
                    "segment 1st byte ms");
        for (const QString &side : {u"nginx"_s, u"proxy"_s})
            std::printf("%-34s %12.0f %18.2f %14.2f %20.2f%s\n",
                        side == u"nginx"_s ? "nginx proxy_cache+slice+lock" : "this proxy (video cache service)",
                        fig.med(side + u" hls MiB/s"_s), fig.med(side + u" hls first"_s),
                        fig.med(side + u" hls cpu/GiB"_s), fig.med(side + u" hls segment first"_s),
                        fig.values.count(side + u" hls failed"_s) ? " (some rounds failed)" : "");
    }
    std::printf("load average at the end: %s\n", loadAverages().constData());
    if (runHls) {
        const double speed = fig.med(u"proxy hls MiB/s"_s) / std::max(1e-9, fig.med(u"nginx hls MiB/s"_s));
        const double cpu = fig.med(u"proxy hls cpu/GiB"_s) / std::max(1e-9, fig.med(u"nginx hls cpu/GiB"_s));
        const double first = fig.med(u"proxy hls first"_s) / std::max(1e-9, fig.med(u"nginx hls first"_s));
        std::printf("goal HLS cold >= 1.0x nginx throughput at <= 1.1x its CPU per GiB, first media byte <= 1.2x: "
                    "%.2fx, CPU %.2fx, first byte %.2fx (%s)\n",
                    speed, cpu, first, speed >= 1.0 && cpu <= 1.1 && first <= 1.2 ? "met" : "NOT met");
    }
    return 0;
}
