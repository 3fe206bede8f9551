// The LAN receiving server on 127.0.0.1, driven by curl, each figure beside a floor taken in the
// same run:
// - a 1 MiB "/danMu/send" body (about 8,000 entries): the time from the end of the upload to the
//   answer (from curl's trace: its last body write to the answer's status line), beside
//   QJsonDocument::fromJson and the entry mapping alone on the same bytes;
// - 100 pings a second for 5 s from curl --parallel: the longest stall of the UI loop (the
//   largest gap of a 1 ms timer), beside the same timer without traffic.
// Median and best of interleaved rounds.

#include "framestats.h"
#include "exchange/datashare/datareceiveservice.h"
#include "exchange/datashare/receivedialoghost.h"
#include "loopgapprobe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRounds = 9;

// Every dialog closes at once, so the cap on waiting dialogs never answers.
class ClosingHost : public ReceiveDialogHost
{
public:
    qsizetype received = 0;
    bool canOpen(DataShareKind) const override { return true; }
    void openDanMuApis(const QList<DanMuApiBean> &e) override
    {
        received = e.size();
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT dialogClosed(); }, Qt::QueuedConnection);
    }
};

QByteArray danmakuBody(qint64 maxBytes, int *entries)
{
    QJsonArray list;
    QByteArray body;
    for (int n = 0;; ++n) {
        list.append(QJsonObject{
            {u"name"_s, u"弹幕源 %1"_s.arg(n)},
            {u"url"_s,
             u"http://danmu%1.example.net/api/v2/comment/search/episode?source=%1&with_related=true"_s.arg(n)},
            {u"type"_s, 1}});
        if (n % 200 != 0)
            continue;
        const QByteArray next = QJsonDocument(QJsonObject{{u"list"_s, list}}).toJson(QJsonDocument::Compact);
        if (next.size() > maxBytes)
            break;
        body = next;
        *entries = n + 1;
    }
    return body;
}

double best(const QList<double> &v)
{
    return v.isEmpty() ? 0 : *std::min_element(v.begin(), v.end());
}

// Runs curl while the event loop turns (a plain loop: Qt Test's waits sleep between turns, which
// would hold the server's reads back); its standard output.
QByteArray curl(const QStringList &args)
{
    QProcess p;
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    p.start(QStandardPaths::findExecutable(u"curl"_s), args);
    loop.exec();
    return p.readAllStandardOutput();
}

// Turns the event loop for `ms` without traffic.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Seconds of the day of a trace line's "HH:MM:SS.ffffff" stamp.
double traceSeconds(const QByteArray &line)
{
    const QList<QByteArray> hms = line.left(line.indexOf(' ')).split(':');
    return hms.value(0).toDouble() * 3600 + hms.value(1).toDouble() * 60 + hms.value(2).toDouble();
}

// From a curl trace: the time from its last "Send data" to the first "Recv header" after it.
std::optional<double> lastSendToAnswerMs(const QByteArray &trace)
{
    std::optional<double> lastSend;
    const QList<QByteArray> lines = trace.split('\n');
    for (const QByteArray &line : lines) {
        if (line.contains("=> Send data"))
            lastSend = traceSeconds(line);
        else if (line.contains("<= Recv header") && lastSend)
            return (traceSeconds(line) - *lastSend) * 1000.0;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (QStandardPaths::findExecutable(u"curl"_s).isEmpty()) {
        std::printf("curl is not installed\n");
        return 1;
    }
    ClosingHost host;
    DataReceiveService::Deps deps;
    deps.dialogs = &host;
    deps.bindAddress = QHostAddress(QHostAddress::LocalHost);
    deps.port = 0;
    deps.lan.interfaces = [] { return QList<LanInterface>{}; };
    DataReceiveService service(std::move(deps));
    QCoro::waitFor(service.startServer());
    if (service.address().isEmpty()) {
        std::printf("the service did not start\n");
        return 1;
    }
    const QString base = service.address();

    int entries = 0;
    const QByteArray body = danmakuBody(1024 * 1024, &entries);
    QTemporaryFile file;
    file.open();
    file.write(body);
    file.flush();

    QList<double> answer;
    QList<double> floor;
    for (int round = 0; round < kRounds; ++round) {
        // curl's own trace: the time of its last body write and of the answer's status line.
        const QByteArray trace = curl({u"-s"_s, u"-o"_s, u"/dev/null"_s, u"--trace-time"_s, u"--trace-ascii"_s, u"-"_s,
                                       u"-H"_s, u"Content-Type: application/json"_s, u"-H"_s, u"Expect:"_s,
                                       u"--data-binary"_s, u"@"_s + file.fileName(), base + u"/danMu/send"_s});
        const std::optional<double> gap = lastSendToAnswerMs(trace);
        if (!gap || !trace.contains("HTTP/1.1 200") || host.received != entries) {
            std::printf("unexpected answer (%lld entries)\n", static_cast<long long>(host.received));
            return 1;
        }
        answer << *gap;

        QElapsedTimer t;
        t.start();
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        QList<DanMuApiBean> mapped;
        const QJsonArray list = doc.object().value(u"list"_s).toArray();
        for (const QJsonValue &v : list)
            mapped << DanMuApiBean::fromJson(v.toObject());
        floor << double(t.nsecsElapsed()) / 1e6;
        if (mapped.size() != entries)
            return 1;
    }
    std::printf("1 MiB /danMu/send body, %d entries (%lld bytes), %d rounds\n", entries,
                static_cast<long long>(body.size()), kRounds);
    std::printf("  last byte sent to answer  median %.2f ms  best %.2f ms\n", benchMedian(answer), best(answer));
    std::printf("  floor (fromJson + map) median %.2f ms  best %.2f ms\n", benchMedian(floor), best(floor));
    std::printf("  target <= 1.5 x floor + 5 ms = %.2f ms: %s\n", 1.5 * benchMedian(floor) + 5,
                benchMedian(answer) <= 1.5 * benchMedian(floor) + 5 ? "met" : "missed");

    // The UI loop while pings arrive, beside the same watch without traffic.
    QStringList pings{u"-s"_s, u"--parallel"_s, u"--parallel-max"_s, u"4"_s, u"--rate"_s, u"100/s"_s};
    for (int i = 0; i < 500; ++i)
        pings << u"-o"_s << u"/dev/null"_s << base + u"/ping?q=%1"_s.arg(i);
    QList<double> loaded;
    QList<double> quiet;
    for (int round = 0; round < 3; ++round) {
        LoopGapProbe probe;
        probe.start();
        idle(5000);
        quiet << probe.stopMs();
        probe.start();
        curl(pings);
        loaded << probe.stopMs();
    }
    std::printf("100 pings/s for 5 s (curl --parallel), 3 rounds\n");
    std::printf("  longest UI-loop gap with pings  median %.2f ms  worst %.2f ms\n", benchMedian(loaded),
                *std::max_element(loaded.begin(), loaded.end()));
    std::printf("  floor (no traffic)              median %.2f ms\n", benchMedian(quiet));
    std::printf("  target <= 50 ms and <= floor + 20 ms: %s\n",
                benchMedian(loaded) <= 50 && benchMedian(loaded) <= benchMedian(quiet) + 20 ? "met" : "missed");
    service.stopServer();
    return 0;
}
