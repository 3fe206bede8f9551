// One episode's 50,000 danmaku comments: the worker's decode, read and sort of the answer beside
// QJsonDocument::fromJson alone on the same bytes, and the whole load through the client from a
// loopback fake API with the longest gap of the UI loop meanwhile. Peak memory per run.
//
//   bench_danmaku [COUNT]
//
// Each figure is the best of five child processes ("--one MODE COUNT"), so that each peak
// resident size (VmHWM) is its run's own; "peak" is VmHWM minus the resident size before the run.
#include "core/http/httpclientfactory.h"
#include "core/settings/settingservice.h"
#include "player/danmakuapiclient.h"
#include "support/fakedanmakuserver.h"

#include "procstatus.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

int danmakuBenchOne(const QString &mode, int count)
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
    } else {
        // The whole road: request, answer, worker, sorted list back on this loop.
        QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        SettingService settings;
        HttpClientFactory http(&settings);
        FakeDanmakuServer api;
        api.start();
        api.setCommentBody(u"1"_s, body);
        DanmakuApiClient client(&http);
        DanMuApiBean source;
        source.name = u"bench"_s;
        source.url = api.baseUrl();
        QElapsedTimer gap;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            stallMs = std::max(stallMs, gap.restart());
        });
        gap.start();
        ticker.start();
        t.start();
        items = QCoro::waitFor(client.getComments(source, u"1"_s)).size();
        ticker.stop();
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
        return danmakuBenchOne(args.at(2), args.at(3).toInt());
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
                {"client", "getComments from loopback, UI loop stall"}};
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
