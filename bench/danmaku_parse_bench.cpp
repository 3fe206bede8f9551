// One episode's 50,000 danmaku comments: the worker's decode, read and sort of the answer beside
// QJsonDocument::fromJson alone on the same bytes, and the whole load through the client from a
// loopback fake API (a child process) with the longest gap of the UI loop meanwhile, beside the
// same parse awaited on a worker without network and an idle loop (the stall floors). Peak
// memory per run.
//
//   bench_danmaku_parse [COUNT]
//
// Each figure is the best of five child processes ("--one MODE COUNT"), so that each peak
// resident size (VmHWM) is its run's own; "peak" is VmHWM minus the resident size before the run.
#include "core/http/httpclientfactory.h"
#include "core/settings/settingservice.h"
#include "player/danmaku/danmakuapiclient.h"
#include "support/fakedanmakuserver.h"

#include "procstatus.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrentRun>
#include <QCoroFuture>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// The longest gap between turns of this loop while it lives, from a 1 ms timer.
struct DanmakuLoopGaps
{
    QElapsedTimer gap;
    QTimer ticker;
    qint64 longestMs = 0;
    DanmakuLoopGaps()
    {
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [this] { longestMs = std::max(longestMs, gap.restart()); });
        gap.start();
        ticker.start();
    }
};

int danmakuBenchOne(QCoreApplication &app, const QString &mode, int count)
{
    const QByteArray body = FakeDanmakuServer::manyComments(count);
    resetPeakRss();
    const qint64 base = procStatusKiB("VmRSS:");
    QElapsedTimer t;
    qint64 items = 0;
    qint64 stallMs = 0;
    if (mode == u"fromjson"_s) {
        t.start();
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        items = doc.object().value(u"comments"_s).toArray().size();
    } else if (mode == u"parse"_s) {
        t.start();
        items = DanmakuApiClient::parseComments(body).items.size();
    } else if (mode == u"worker"_s) {
        // The worker's parse with this loop waiting for it, no network.
        DanmakuLoopGaps gaps;
        t.start();
        auto waiting = [&body]() -> QCoro::Task<qint64> {
            QFuture<DanmakuParsed<DanmakuCommentBean>> f = QtConcurrent::run([&body]() {
                return DanmakuApiClient::parseComments(body);
            });
            const DanmakuParsed<DanmakuCommentBean> parsed = co_await std::move(f);
            co_return parsed.items.size();
        };
        items = QCoro::waitFor(waiting());
        stallMs = gaps.longestMs;
    } else if (mode == u"idle"_s) {
        // The loop's own longest gap on this machine at this moment, with nothing to do.
        DanmakuLoopGaps gaps;
        t.start();
        QTimer::singleShot(1000, &app, &QCoreApplication::quit);
        QCoreApplication::exec();
        stallMs = gaps.longestMs;
    } else {
        // The whole road: request, answer, worker, sorted list back on this loop. The fake API
        // runs in a process of its own, so that its writing is not counted as this loop's stall.
        QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        SettingService settings;
        HttpClientFactory http(&settings);
        QProcess server;
        server.start(QCoreApplication::applicationFilePath(), {u"--serve"_s, QString::number(count)});
        if (!server.waitForReadyRead(60000))
            return 1;
        DanmakuApiClient client(&http);
        DanMuApiBean source;
        source.name = u"bench"_s;
        source.url = QString::fromLatin1(server.readLine().trimmed());
        // A first, small request makes the network stack (and its TLS backend) ready.
        QCoro::waitFor(client.getComments(source, u"0"_s));
        DanmakuLoopGaps gaps;
        t.start();
        items = QCoro::waitFor(client.getComments(source, u"1"_s)).size();
        stallMs = gaps.longestMs;
        server.kill();
        server.waitForFinished();
    }
    const qint64 ms = t.elapsed();
    const qint64 peak = procStatusKiB("VmHWM:") - base;
    std::printf("%lld %lld %lld %lld\n", static_cast<long long>(ms), static_cast<long long>(peak),
                static_cast<long long>(stallMs), static_cast<long long>(items));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args.at(1) == u"--one"_s)
        return danmakuBenchOne(app, args.at(2), args.at(3).toInt());
    if (args.size() >= 3 && args.at(1) == u"--serve"_s) {
        FakeDanmakuServer api;
        if (!api.start())
            return 1;
        api.setCommentBody(u"1"_s, FakeDanmakuServer::manyComments(args.at(2).toInt()));
        std::printf("%s\n", qPrintable(api.baseUrl()));
        std::fflush(stdout);
        return app.exec();
    }
    const int count = args.size() >= 2 ? args.at(1).toInt() : 50000;
    std::printf("danmaku answer: %d comments, %.1f MB\n", count,
                double(FakeDanmakuServer::manyComments(count).size()) / 1e6);
    std::printf("%-52s %8s %10s %10s %8s\n", "run (best of 5)", "ms", "peak KiB", "stall ms", "items");
    const struct
    {
        const char *mode;
        const char *label;
    } runs[] = {{"fromjson", "QJsonDocument::fromJson alone (floor)"},
                {"parse", "worker: decode, read and sort"},
                {"worker", "the parse on a worker, UI loop stall (no network)"},
                {"client", "getComments from loopback, UI loop stall"},
                {"idle", "idle UI loop for 1 s (stall floor)"}};
    for (const auto &run : runs) {
        const QList<QByteArray> words = bestChildRun(QString::fromLatin1(run.mode), QString::number(count), 5, 4);
        if (words.isEmpty()) {
            std::printf("%-52s failed\n", run.label);
            continue;
        }
        std::printf("%-52s %8s %10s %10s %8s\n", run.label, words[0].constData(), words[1].constData(),
                    words[2].constData(), words[3].constData());
    }
    return 0;
}
