// Maps one 10,000-item Emby answer (about 20 MB of JSON) to VideoBean records and prints, side by
// side: QJsonDocument::fromJson alone, simdjson's parser alone, the QJsonDocument + JsonUtil mapping
// and the simdjson mapping the driver uses. Times are medians (and bests) of interleaved rounds.
// Peak memory is measured in a fresh child process per side that reads the answer from a file,
// resets the high-water mark and reports how far the side raised it (the answer itself excluded).
#include "core/json/jsonutil.h"
#include "drivers/media_server/mediabrowseritems.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <simdjson.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

constexpr int kItems = 10000;
constexpr int kRounds = 9;

QByteArray buildAnswer(int count)
{
    const QString overview = QString(u"A long overview of the item that the server sends with every entry. "_s).repeated(22);
    QJsonArray items;
    for (int n = 0; n < count; ++n) {
        QJsonArray genres{u"Drama"_s, u"Thriller"_s, u"Science Fiction"_s};
        items.append(QJsonObject{{u"Id"_s, u"%1"_s.arg(n, 32, 16, QLatin1Char('0'))},
                                 {u"Name"_s, u"Item number %1"_s.arg(n)},
                                 {u"Type"_s, n % 3 ? u"Movie"_s : u"Series"_s},
                                 {u"Overview"_s, overview},
                                 {u"PremiereDate"_s, u"2019-05-03T00:00:00.0000000Z"_s},
                                 {u"ProductionYear"_s, 1990 + n % 30},
                                 {u"CommunityRating"_s, 6.5 + (n % 30) / 10.0},
                                 {u"Genres"_s, genres},
                                 {u"ProductionLocations"_s, QJsonArray{u"United States"_s, u"Germany"_s}},
                                 {u"ImageTags"_s, QJsonObject{{u"Primary"_s, u"%1"_s.arg(n * 7919, 32, 16, QLatin1Char('a'))},
                                                              {u"Thumb"_s, u"%1"_s.arg(n * 104729, 32, 16, QLatin1Char('b'))}}},
                                 {u"UserData"_s, QJsonObject{{u"UnplayedItemCount"_s, n % 12},
                                                             {u"PlaybackPositionTicks"_s, 0},
                                                             {u"Played"_s, false},
                                                             {u"Key"_s, u"%1"_s.arg(n)}}}});
    }
    return QJsonDocument(QJsonObject{{u"Items"_s, items}, {u"TotalRecordCount"_s, count}}).toJson(QJsonDocument::Compact);
}

const ItemContext kContext{u"http://emby.local:8096"_s, 1, u"maxWidth=840&maxHeight=1260&quality=90"_s,
                           u"maxWidth=854&maxHeight=480&quality=90"_s};

// One side of the comparison: consumes its own copy of the answer and keeps what it made in `keep`
// until the caller drops it, so that peak memory includes the result. Answers the records made.
struct Side
{
    const char *name;
    const char *label;
    std::function<qsizetype(QByteArray body, std::shared_ptr<void> *keep)> run;
};

QList<Side> sides()
{
    QList<Side> out;
    out.append({"qt", "QJsonDocument::fromJson alone", [](QByteArray body, std::shared_ptr<void> *keep) {
                    auto doc = std::make_shared<QJsonDocument>(QJsonDocument::fromJson(body));
                    *keep = doc;
                    return qsizetype(doc->isObject() ? 1 : 0);
                }});
    out.append({"simdjson", "simdjson parse alone (DOM)", [](QByteArray body, std::shared_ptr<void> *keep) {
                    body.reserve(body.size() + qsizetype(simdjson::SIMDJSON_PADDING));
                    auto parser = std::make_shared<simdjson::dom::parser>();
                    simdjson::dom::element root;
                    const auto error = parser->parse(reinterpret_cast<const uint8_t *>(body.constData()),
                                                     size_t(body.size()), false)
                                           .get(root);
                    *keep = parser;
                    return qsizetype(error ? 0 : 1);
                }});
    out.append({"today", "mapping, QJsonDocument + JsonUtil", [](QByteArray body, std::shared_ptr<void> *keep) {
                    auto beans = std::make_shared<QList<VideoBean>>();
                    const QJsonObject map = JsonUtil::toMap(JsonUtil::parse(body));
                    const QJsonArray items = JsonUtil::getList(map, u"Items"_s);
                    beans->reserve(items.size());
                    for (const QJsonValue &v : items)
                        if (std::optional<VideoBean> bean = parseEmbyVideoItem(JsonUtil::toMap(v), kContext, nullptr))
                            beans->append(std::move(*bean));
                    *keep = beans;
                    return beans->size();
                }});
    return out;
}

qint64 statusKiB(const char *field)
{
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Child mode: one side once, reporting how far it raised the resident high-water mark.
int measurePeak(const QString &sideName, const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray answer = in.readAll();
    in.close();
    const QList<Side> all = sides();
    const auto side = std::find_if(all.begin(), all.end(), [&](const Side &s) { return sideName == QLatin1String(s.name); });
    if (side == all.end())
        return 2;
    QByteArray body(answer.constData(), answer.size()); // the side owns its copy, as the driver owns the reply body
    malloc_trim(0);
    QFile clear(u"/proc/self/clear_refs"_s);
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return 3;
    clear.close();
    const qint64 before = statusKiB("VmHWM:");
    std::shared_ptr<void> keep;
    const qsizetype made = side->run(std::move(body), &keep);
    const qint64 peak = statusKiB("VmHWM:");
    std::printf("%lld %lld %lld\n", static_cast<long long>(peak - before), static_cast<long long>(peak),
                static_cast<long long>(made));
    return 0;
}

struct Figures
{
    double medianMs = 0;
    double bestMs = 0;
    double peakMiB = -1;
    qsizetype made = 0;
};

double peakOf(const QString &self, const char *side, const QString &file, qsizetype *made)
{
    // The smallest of three runs: the high-water mark only grows with noise.
    double best = -1;
    for (int i = 0; i < 3; ++i) {
        QProcess p;
        p.start(self, {u"--peak"_s, QString::fromLatin1(side), file});
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            return -1;
        const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
        if (f.size() != 3)
            return -1;
        const double mib = static_cast<double>(f[0].toLongLong()) / 1024.0;
        *made = f[2].toLongLong();
        best = best < 0 ? mib : std::min(best, mib);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == u"--peak"_s)
        return measurePeak(args[2], args[3]);

    const QByteArray answer = buildAnswer(kItems);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"answer.json"_s);
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(answer) != answer.size())
            return 1;
    }
    const QList<Side> all = sides();
    QList<QList<qint64>> times(all.size());
    QList<Figures> figures(all.size());
    // Round 0 warms caches and the allocator and is not counted; each round starts with another side.
    for (int round = 0; round <= kRounds; ++round) {
        for (qsizetype k = 0; k < all.size(); ++k) {
            const qsizetype i = (k + round) % all.size();
            QByteArray body(answer.constData(), answer.size());
            std::shared_ptr<void> keep;
            QElapsedTimer t;
            t.start();
            figures[i].made = all[i].run(std::move(body), &keep);
            const qint64 ns = t.nsecsElapsed();
            keep.reset();
            if (round > 0)
                times[i].append(ns);
        }
    }
    for (qsizetype i = 0; i < all.size(); ++i) {
        std::sort(times[i].begin(), times[i].end());
        figures[i].medianMs = static_cast<double>(times[i][times[i].size() / 2]) / 1e6;
        figures[i].bestMs = static_cast<double>(times[i].first()) / 1e6;
        qsizetype made = 0;
        figures[i].peakMiB = peakOf(app.applicationFilePath(), all[i].name, file, &made);
    }

    std::printf("answer: %d items, %.1f MB of JSON; %d interleaved rounds\n", kItems,
                static_cast<double>(answer.size()) / 1e6, kRounds);
    std::printf("%-40s %10s %10s %14s %9s\n", "side", "median ms", "best ms", "peak MiB", "records");
    for (qsizetype i = 0; i < all.size(); ++i)
        std::printf("%-40s %10.1f %10.1f %14.1f %9lld\n", all[i].label, figures[i].medianMs, figures[i].bestMs,
                    figures[i].peakMiB, static_cast<long long>(figures[i].made));
    std::printf("(peak MiB: how far the side raised the resident high-water mark above the answer it was given)\n");
    return 0;
}
