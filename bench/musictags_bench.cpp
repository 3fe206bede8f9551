// Lyric text and song tags, each beside a floor:
// - reading a 10,000-line LRC text, a 1 MB line without tags and a 1 MB line with 20,000 word
//   tags, beside QString::split of the same text into lines;
// - 10^6 current-line lookups beside std::upper_bound over a plain vector of the same starts;
// - the head of a 200 MB file from a server that ignores Range (python3 -m http.server): bytes
//   received (the least and the most of the runs: what Qt reads ahead varies with the load),
//   time and peak memory growth, beside curl -r 0-302399 of the same file from rclone;
// - TagLib over the head in memory beside the same bytes read from a file.
// Times are the median of five runs (the lookups and tag reads: of five batches).
//
//   bench_musictags
#include "core/http/httpclientfactory.h"
#include "core/settings/settingservice.h"
#include "music/lyrics/lyrictext.h"
#include "music/tags/musictags.h"
#include "support/loopbackport.h"
#include "support/webdavfixture.h"

#include "procstatus.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

double medianMs(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Keeps the compiler from dropping a result; printed at the end.
qint64 g_sink = 0;

void lyricFigures()
{
    QString lrc;
    for (int i = 0; i < 10'000; ++i)
        lrc += u"[%1:%2.%3]第%4行 line of the song\n"_s.arg(i / 600, 2, 10, QChar(u'0'))
                   .arg(i / 10 % 60, 2, 10, QChar(u'0'))
                   .arg(i % 10 * 10, 2, 10, QChar(u'0'))
                   .arg(i);
    const QString plain(1024 * 1024, u'x');
    const QString timedPlain = u"[00:01.00]"_s + plain;
    // 20,000 word tags in 1 MB: words of about 40 characters.
    QString words = u"[0,100000]"_s;
    const QString filler(38, u'w');
    for (int i = 0; i < 20'000; ++i)
        words += filler + u"%1(%2,40)"_s.arg(i % 10).arg(i * 40);
    const qsizetype wordTags = words.count(u'(');

    const auto compare = [](const char *label, const QString &text) {
        const double read = medianMs(5, [&] { g_sink += LyricText::read(text).lines().size(); });
        const double split = medianMs(5, [&] { g_sink += text.split(u'\n').size(); });
        std::printf("%-34s %9.2f ms   split floor %8.2f ms   ratio %5.2f\n", label, read, split, read / split);
    };
    compare("lyrics: 10,000-line LRC", lrc);
    compare("lyrics: 1 MB line, no tags", plain);
    compare("lyrics: 1 MB line behind a time tag", timedPlain);
    std::printf("(%lld word tags in %lld characters)\n", static_cast<long long>(wordTags),
                static_cast<long long>(words.size()));
    compare("lyrics: 1 MB line, word tags", words);

    const LyricText lyrics = LyricText::read(lrc);
    std::vector<qint64> starts;
    for (const LyricTextLine &line : lyrics.lines())
        starts.push_back(line.startMs);
    std::mt19937_64 random(7);
    std::vector<qint64> positions(1'000'000);
    const qint64 last = starts.back() + 5'000;
    for (qint64 &p : positions)
        p = static_cast<qint64>(random() % static_cast<quint64>(last));
    const double ours = medianMs(5, [&] {
        qint64 sum = 0;
        for (qint64 p : positions)
            sum += lyrics.currentLine(p);
        g_sink += sum;
    });
    const double floor = medianMs(5, [&] {
        qint64 sum = 0;
        for (qint64 p : positions) {
            const auto it = std::upper_bound(starts.begin(), starts.end(), p);
            sum += it == starts.begin() ? 0 : it - starts.begin() - 1;
        }
        g_sink += sum;
    });
    std::printf("%-34s %9.2f ms   upper_bound floor %6.2f ms   ratio %5.2f\n", "current line: 10^6 lookups", ours,
                floor, ours / floor);
}

// A tagged MP3 of about 480 KB made by ffmpeg, or empty.
QByteArray taggedMp3(const QString &dir)
{
    const QString path = dir + u"/song.mp3"_s;
    QProcess ff;
    ff.start(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=d=30"_s, u"-b:a"_s,
                           u"128k"_s, u"-metadata"_s, u"title=晴天"_s, u"-metadata"_s, u"artist=X"_s, path});
    ff.waitForFinished(60000);
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void headFigures(QCoreApplication &)
{
    QTemporaryDir root;
    const QByteArray mp3 = taggedMp3(root.path());
    if (mp3.isEmpty()) {
        std::printf("head: ffmpeg made no file\n");
        return;
    }
    QFile big(root.path() + u"/big.mp3"_s);
    if (!big.open(QIODevice::WriteOnly) || big.write(mp3) != mp3.size() || !big.resize(200LL * 1024 * 1024)) {
        std::printf("head: cannot write the 200 MB file\n");
        return;
    }
    big.close();

    QProcess python;
    const quint16 port = freeLoopbackPort();
    python.start(u"/usr/bin/python3"_s, {u"-m"_s, u"http.server"_s, u"--bind"_s, u"127.0.0.1"_s, u"--directory"_s,
                                         root.path(), QString::number(port)});
    if (!waitUntilListening(python, {port}, 15000)) {
        std::printf("head: python3 -m http.server did not start\n");
        return;
    }
    SettingService settings;
    HttpClientFactory factory(&settings);
    const QString url = u"http://127.0.0.1:%1/big.mp3"_s.arg(port);

    qint64 received = 0;
    qint64 leastReceived = std::numeric_limits<qint64>::max();
    qint64 kept = 0;
    qint64 growthKiB = 0;
    const double head = medianMs(5, [&] {
        resetPeakRss();
        const qint64 before = procStatusKiB("VmRSS:");
        HttpRequest request;
        request.url = url;
        request.headers.insert(u"Range"_s, u"bytes=0-302399"_s);
        request.keepFirstBytes = kAudioHeadBytes;
        const HttpResponse r = QCoro::waitFor(factory.getClient(u"audio-head"_s)->send(request));
        received = std::max(received, r.bytesReceived);
        leastReceived = std::min(leastReceived, r.bytesReceived);
        kept = r.body.size();
        growthKiB = std::max(growthKiB, procStatusKiB("VmHWM:") - before);
    });
    const double whole = medianMs(5, [&] {
        g_sink += QCoro::waitFor(downloadAudioHead(&factory, url, {})).value_or(QByteArray()).size();
    });
    stopServerProcess(python, 2000);
    std::printf("head, Range ignored (200 MB):       %9.2f ms   kept %lld B, received %lld to %lld B, peak RSS "
                "growth at most %lld KiB\n",
                head, static_cast<long long>(kept), static_cast<long long>(leastReceived),
                static_cast<long long>(received), static_cast<long long>(growthKiB));
    std::printf("downloadAudioHead, same server:     %9.2f ms\n", whole);

    WebDavFixture dav(WebDavFixture::Server::Rclone);
    QString error;
    if (!dav.start(root.path(), u"u"_s, u"p"_s, &error)) {
        std::printf("rclone: %s\n", qPrintable(error));
        return;
    }
    const double viaRclone = medianMs(5, [&] {
        HttpRequest request;
        request.url = dav.url() + u"/big.mp3"_s;
        request.headers.insert(u"Range"_s, u"bytes=0-302399"_s);
        request.headers.insert(u"Authorization"_s, u"Basic "_s + QString::fromLatin1(QByteArray("u:p").toBase64()));
        request.keepFirstBytes = kAudioHeadBytes;
        g_sink += QCoro::waitFor(factory.getClient(u"audio-head"_s)->send(request)).body.size();
    });
    const double curl = medianMs(5, [&] {
        QProcess p;
        p.start(u"curl"_s, {u"-s"_s, u"-o"_s, u"/dev/null"_s, u"-u"_s, u"u:p"_s, u"-r"_s, u"0-302399"_s,
                            dav.url() + u"/big.mp3"_s});
        p.waitForFinished(60000);
    });
    std::printf("head from rclone (Range kept):      %9.2f ms   curl -r 0-302399 floor %8.2f ms\n", viaRclone, curl);

    // TagLib over the head: in memory beside a file of the same bytes.
    const QByteArray headBytes = mp3.left(kAudioHeadBytes);
    const QString headFile = root.path() + u"/head.mp3"_s;
    QFile out(headFile);
    if (out.open(QIODevice::WriteOnly))
        out.write(headBytes);
    out.close();
    constexpr int kReads = 200;
    const double memory = medianMs(5, [&] {
        for (int i = 0; i < kReads; ++i) {
            QString e;
            g_sink += readTagRecord(headBytes, &e).has_value();
        }
    });
    const double file = medianMs(5, [&] {
        for (int i = 0; i < kReads; ++i) {
            QString e;
            g_sink += readTagRecordFromFile(headFile, &e).has_value();
        }
    });
    std::printf("tags of the head, %d reads:        %9.2f ms   from a file %8.2f ms   ratio %5.2f\n", kReads, memory,
                file, memory / file);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    lyricFigures();
    headFigures(app);
    std::printf("(checksum %lld)\n", static_cast<long long>(g_sink));
    return 0;
}
