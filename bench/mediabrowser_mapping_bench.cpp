// Maps one 10,000-item Emby answer (about 20 MB of JSON) to VideoBean records and prints, side by
// side: QJsonDocument::fromJson alone, simdjson's parser alone, the QJsonDocument + JsonUtil mapping
// and the simdjson mapping the driver uses. Times are medians (and bests) of interleaved rounds.
// Peak memory is measured in a fresh child process per side that reads the answer from a file,
// resets the high-water mark and reports how far the side raised it (the answer itself excluded).
#include "procstatus.h"
#include "drivers/media_server/mediabrowser/mediabrowserjson.h"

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
// An odd count gives a real middle value: times[9 / 2] is the fifth of nine sorted rounds.
constexpr int kRounds = 9;

QByteArray buildAnswer(int count)
{
    // The phrase has 68 characters, so 22 copies put 1,496 bytes of text in each item, which makes
    // up about 15 MB of the whole answer.
    const QString overview =
        QString(u"A long overview of the item that the server sends with every entry. "_s).repeated(22);
    QJsonArray items;
    for (int n = 0; n < count; ++n) {
        QJsonArray genres{u"Drama"_s, u"Thriller"_s, u"Science Fiction"_s};
        // Ids are hex numbers padded to 32 digits: n = 255 gives thirty zeros and "ff". The
        // products for the tags must fit an int; the largest here is 9,999 * 104,729 =
        // 1,047,185,271, and a count above 20,506 would overflow.
        items.append(QJsonObject{{u"Id"_s, u"%1"_s.arg(n, 32, 16, QLatin1Char('0'))},
                                 {u"Name"_s, u"Item number %1"_s.arg(n)},
                                 {u"Type"_s, n % 3 ? u"Movie"_s : u"Series"_s},
                                 {u"Overview"_s, overview},
                                 {u"PremiereDate"_s, u"2019-05-03T00:00:00.0000000Z"_s},
                                 {u"ProductionYear"_s, 1990 + n % 30},
                                 {u"CommunityRating"_s, 6.5 + (n % 30) / 10.0},
                                 {u"Genres"_s, genres},
                                 {u"ProductionLocations"_s, QJsonArray{u"United States"_s, u"Germany"_s}},
                                 {u"ImageTags"_s,
                                  QJsonObject{{u"Primary"_s, u"%1"_s.arg(n * 7919, 32, 16, QLatin1Char('a'))},
                                              {u"Thumb"_s, u"%1"_s.arg(n * 104729, 32, 16, QLatin1Char('b'))}}},
                                 {u"UserData"_s, QJsonObject{{u"UnplayedItemCount"_s, n % 12},
                                                             {u"PlaybackPositionTicks"_s, 0},
                                                             {u"Played"_s, false},
                                                             {u"Key"_s, u"%1"_s.arg(n)}}}});
    }
    return QJsonDocument(QJsonObject{{u"Items"_s, items}, {u"TotalRecordCount"_s, count}})
        .toJson(QJsonDocument::Compact);
}

const ItemContext kContext{u"http://emby.local:8096"_s, 1, u"maxWidth=840&maxHeight=1260&quality=90"_s,
                           u"maxWidth=854&maxHeight=480&quality=90"_s};

// One side of the comparison: consumes its own copy of the answer and keeps what it made in `keep`
// until the caller drops it, so that peak memory includes the result. Answers the records made.
struct Side
{
    // The key of a side: the child finds its side by it, and the at() calls in main spell it out,
    // so a rename has to reach them too.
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
                    // Only the root is looked at, since counting the items would add work to a
                    // side that stands for parsing alone.
                    return qsizetype(doc->isObject() ? 1 : 0);
                }});
    out.append({"simdjson", "simdjson parse alone (DOM)", [](QByteArray body, std::shared_ptr<void> *keep) {
                    // Like the mapping's own parser, kept between answers.
                    static simdjson::dom::parser parser;
                    // simdjson may read up to SIMDJSON_PADDING bytes past the end of the text. The
                    // reserve makes that room without changing the size, and the false below tells
                    // the parser not to make a padded copy of its own.
                    body.reserve(body.size() + qsizetype(simdjson::SIMDJSON_PADDING));
                    simdjson::dom::element root;
                    // The parsed document lives in the static parser, so only the text has to go
                    // into `keep`. In a fresh process the parser starts empty, and its buffers
                    // then count towards the peak.
                    const auto error = parser
                                           .parse(reinterpret_cast<const uint8_t *>(body.constData()),
                                                  size_t(body.size()), false)
                                           .get(root);
                    *keep = std::make_shared<QByteArray>(std::move(body));
                    return qsizetype(error ? 0 : 1);
                }});
    out.append({"today", "mapping, QJsonDocument + JsonUtil", [](QByteArray body, std::shared_ptr<void> *keep) {
                    auto list = std::make_shared<VideoItemList>(readVideoItemsByQt(body, u"Items"_s, true, kContext));
                    *keep = list;
                    return list->items.size();
                }});
    out.append({"ours", "mapping, simdjson (the driver's)", [](QByteArray body, std::shared_ptr<void> *keep) {
                    auto list = std::make_shared<VideoItemList>(readVideoItems(std::move(body), u"Items"_s, true,
                                                                               kContext));
                    *keep = list;
                    // Answers -1 when the result came through the Qt reader instead, so that the
                    // records column shows that simdjson was not what got measured.
                    return list->readByQt ? -1 : list->items.size();
                }});
    return out;
}

// Child mode: one side once in a fresh process, reporting how far it raised the resident
// high-water mark and how long that first call took.
int measureCold(const QString &sideName, const QString &file)
{
    // Exits with 2 for an unreadable file or an unknown side and with 3 when the mark cannot be
    // reset; the parent drops the figures of a child that does not exit with 0.
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return 2;
    QByteArray body = in.readAll(); // the side owns it, as the driver owns the reply body
    in.close();
    const QList<Side> all = sides();
    const auto side = std::find_if(all.begin(), all.end(),
                                   [&](const Side &s) { return sideName == QLatin1String(s.name); });
    if (side == all.end())
        return 2;
    // Hands free heap pages back to the kernel. Otherwise the side could reuse pages that are
    // already resident, and the mark would rise by less than the side needs.
    malloc_trim(0);
    // On Linux, writing 5 to clear_refs sets the process's VmHWM back to its present resident
    // size.
    QFile clear(u"/proc/self/clear_refs"_s);
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return 3;
    // QFile buffers the write, so the byte may reach the kernel only here; the mark must not be
    // read earlier.
    clear.close();
    // The body is already in memory at this point, which is what keeps the answer out of the
    // difference.
    const qint64 before = procStatusKiB("VmHWM:");
    std::shared_ptr<void> keep;
    QElapsedTimer t;
    t.start();
    const qsizetype made = side->run(std::move(body), &keep);
    // Taken before /proc is read again, so that the reading is not timed.
    const qint64 ns = t.nsecsElapsed();
    const qint64 peak = procStatusKiB("VmHWM:");
    // KiB, nanoseconds and records, split by single spaces: measureInChild expects exactly these
    // three fields in this order.
    std::printf("%lld %lld %lld\n", static_cast<long long>(peak - before), static_cast<long long>(ns),
                static_cast<long long>(made));
    return 0;
}

struct Figures
{
    double medianMs = 0;
    double bestMs = 0;
    // -1 here and in peakMiB means that no child has reported yet; measureInChild then takes the
    // first value as it is instead of the smaller of the two.
    double coldMs = -1;
    double peakMiB = -1;
    qsizetype made = 0;
};

// The smallest of three fresh processes: the high-water mark and the time only grow with noise.
void measureInChild(const QString &self, const char *side, const QString &file, Figures *f)
{
    for (int i = 0; i < 3; ++i) {
        QProcess p;
        p.start(self, {u"--cold"_s, QString::fromLatin1(side), file});
        // A child that fails or takes over 120 s ends the series, and the figures keep the minimum
        // of the children before it.
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            return;
        const QList<QByteArray> v = p.readAllStandardOutput().trimmed().split(' ');
        if (v.size() != 3)
            return;
        // The child reports KiB and nanoseconds: 51,200 KiB become 50 MiB, and 40,000,000 ns
        // become 40 ms.
        const double mib = static_cast<double>(v[0].toLongLong()) / 1024.0;
        const double ms = static_cast<double>(v[1].toLongLong()) / 1e6;
        f->peakMiB = f->peakMiB < 0 ? mib : std::min(f->peakMiB, mib);
        f->coldMs = f->coldMs < 0 ? ms : std::min(f->coldMs, ms);
    }
}

const char *verdict(bool met)
{
    return met ? "met" : "NOT met";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // This has to come before buildAnswer: a child that first built the answer itself would not
    // make its call in a fresh process.
    if (args.size() == 4 && args[1] == u"--cold"_s)
        return measureCold(args[2], args[3]);

    const QByteArray answer = buildAnswer(kItems);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"answer.json"_s);
    {
        // The block closes the file, and so flushes it, before a child opens it.
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(answer) != answer.size())
            return 1;
    }
    const QList<Side> all = sides();
    // `all`, `times` and `figures` share one index per side.
    QList<QList<qint64>> times(all.size());
    QList<Figures> figures(all.size());
    // Round 0 warms caches and the allocator and is not counted; each round starts with another side.
    for (int round = 0; round <= kRounds; ++round) {
        for (qsizetype k = 0; k < all.size(); ++k) {
            // With four sides, round 1 runs them in the order 1, 2, 3, 0 and round 2 in the order
            // 2, 3, 0, 1, so that no side always follows the same warm or cold start.
            const qsizetype i = (k + round) % all.size();
            // This constructor copies the bytes. A plain copy of `answer` would share its buffer,
            // and a side that writes to its body would then pay for the detaching inside the timed
            // part.
            QByteArray body(answer.constData(), answer.size());
            std::shared_ptr<void> keep;
            QElapsedTimer t;
            t.start();
            figures[i].made = all[i].run(std::move(body), &keep);
            const qint64 ns = t.nsecsElapsed();
            // The result is freed after the clock is read, so destroying it is not timed, and
            // before the next side runs.
            keep.reset();
            if (round > 0)
                times[i].append(ns);
        }
    }
    for (qsizetype i = 0; i < all.size(); ++i) {
        std::sort(times[i].begin(), times[i].end());
        figures[i].medianMs = static_cast<double>(times[i][times[i].size() / 2]) / 1e6;
        figures[i].bestMs = static_cast<double>(times[i].first()) / 1e6;
        // The children start once all rounds are over, so they cannot disturb the interleaved
        // timings.
        measureInChild(app.applicationFilePath(), all[i].name, file, &figures[i]);
    }

    std::printf("answer: %d items, %.1f MB of JSON; %d interleaved rounds after one warm-up\n", kItems,
                static_cast<double>(answer.size()) / 1e6, kRounds);
    std::printf("%-36s %10s %9s %9s %10s %8s\n", "side", "median ms", "best ms", "cold ms", "peak MiB", "records");
    for (qsizetype i = 0; i < all.size(); ++i)
        std::printf("%-36s %10.1f %9.1f %9.1f %10.1f %8lld\n", all[i].label, figures[i].medianMs, figures[i].bestMs,
                    figures[i].coldMs, figures[i].peakMiB, static_cast<long long>(figures[i].made));
    std::printf("cold ms: the first call in a fresh process; peak MiB: how far that call raised the resident\n"
                "high-water mark above the answer it was given (the answer itself and building it excluded)\n");

    // An unknown name falls back to the first side. The references stay valid because `figures` is
    // not resized after this.
    const auto at = [&](const char *name) -> const Figures & {
        for (qsizetype i = 0; i < all.size(); ++i)
            if (qstrcmp(all[i].name, name) == 0)
                return figures[i];
        return figures.first();
    };
    const Figures &qt = at("qt");
    const Figures &today = at("today");
    const Figures &ours = at("ours");
    const double timeRatio = ours.medianMs / qt.medianMs;
    const double coldRatio = ours.coldMs / qt.coldMs;
    const double memoryRatio = ours.peakMiB / today.peakMiB;
    // The verdict uses the unrounded ratio: 0.604 prints as 0.60x and is still NOT met. A missed
    // goal changes only the text, not the exit code.
    std::printf("goal: mapping 10,000 items <= 0.6x QJsonDocument::fromJson alone: %.2fx (%.1f / %.1f ms), %s;"
                " cold %.2fx\n",
                timeRatio, ours.medianMs, qt.medianMs, verdict(timeRatio <= 0.6), coldRatio);
    std::printf("goal: peak memory <= 0.6x the QJsonDocument mapping's: %.2fx (%.1f / %.1f MiB), %s\n", memoryRatio,
                ours.peakMiB, today.peakMiB, verdict(memoryRatio <= 0.6));
    std::printf("the simdjson mapping is %.1fx faster than the QJsonDocument mapping\n",
                today.medianMs / ours.medianMs);
    return 0;
}
