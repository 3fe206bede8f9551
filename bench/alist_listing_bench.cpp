// One AList folder listing of 10,000 entries (9,500 files of mixed kinds and 500 folders, as
// "/api/fs/list" answers them) decoded, read into the strict reply records and mapped to
// FileItemBeans with their signed links, beside QJsonDocument::fromJson alone on the same bytes
// (the floor). Prints the median and best time of interleaved rounds and, from fresh processes,
// how far one call raises the resident high-water mark.

#include "core/http/httpclientfactory.h"
#include "drivers/files/alistdriver.h"
#include "library/records/librarytype.h"
#include "procstatus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Odd, so the median printed by main is a measured time: after sorting, index 15 / 2 = 7 has seven
// times on either side.
constexpr int kAlistRounds = 15;
constexpr int kAlistEntries = 10000;

// Builds the same bytes on each call, so the timed rounds and a separately started cold run decode
// identical input.
QByteArray alistListingAnswer()
{
    // Indexed by n % 8. Folders fall on multiples of 20, which are 0 or 4 modulo 8, so ".mkv" and
    // ".nfo" get 1,000 files each and the other kinds 1,250.
    static const char *const kinds[] = {".mkv", ".mp4", ".flac", ".jpg", ".nfo", ".m3u", ".zip", ".srt"};
    QJsonArray content;
    for (int n = 0; n < kAlistEntries; ++n) {
        const bool folder = n % 20 == 0;
        const QString name = folder ? u"Season %1"_s.arg(n)
                                    : u"Episode 第%1集 %2"_s.arg(n).arg(QLatin1StringView(kinds[n % 8]));
        // Sizes differ per file yet still fit an int: the largest is 1073741824 + 9999 =
        // 1073751823. Empty strings, a null and thumbnails on every third entry vary the fields
        // the reader has to handle.
        content.append(QJsonObject{{u"id"_s, QString()},
                                   {u"path"_s, QString()},
                                   {u"name"_s, name},
                                   {u"size"_s, folder ? 0 : 1073741824 + n},
                                   {u"is_dir"_s, folder},
                                   {u"modified"_s, u"2024-05-01T08:00:00.123456789+08:00"_s},
                                   {u"created"_s, u"2024-05-01T08:00:00Z"_s},
                                   {u"sign"_s, folder ? QString() : u"m0aB3xYz_%1=:0"_s.arg(n)},
                                   {u"thumb"_s,
                                    n % 3 == 0 ? u"http://127.0.0.1:5244/d/thumb/%1.jpg"_s.arg(n) : QString()},
                                   {u"type"_s, folder ? 1 : 2},
                                   {u"hashinfo"_s, u"null"_s},
                                   {u"hash_info"_s, QJsonValue::Null}});
    }
    const QJsonObject data{{u"content"_s, content},  {u"total"_s, kAlistEntries}, {u"readme"_s, QString()},
                           {u"header"_s, QString()}, {u"write"_s, true},          {u"provider"_s, u"Local"_s}};
    return QJsonDocument(QJsonObject{{u"code"_s, 200}, {u"message"_s, u"success"_s}, {u"data"_s, data}})
        .toJson(QJsonDocument::Compact);
}

std::shared_ptr<AlistDriver> alistBenchDriver()
{
    // The driver receives a raw pointer to this factory; static storage keeps it valid after the
    // function returns.
    static HttpClientFactory factory(nullptr);
    auto library = std::make_shared<LibraryBean>();
    library->id = 6;
    library->name = u"Bench"_s;
    library->type = LibraryType::Alist;
    library->url = u"http://127.0.0.1:5244"_s;
    library->extend = u"{\"token\":\"t\"}"_s;
    return std::make_shared<AlistDriver>(DriverContext{library, {}},
                                         DriverServices{&factory, nullptr, nullptr, nullptr});
}

using AlistRun = qsizetype (*)(const AlistDriver &, QByteArray, std::shared_ptr<void> *);

// Each side hands its result out through keep, so the caller decides when it is destroyed and can
// leave that out of the time. The body is taken by value and its release is still timed.
qsizetype alistFloor(const AlistDriver &, QByteArray body, std::shared_ptr<void> *keep)
{
    auto doc = std::make_shared<QJsonDocument>(QJsonDocument::fromJson(body));
    *keep = doc;
    return doc->isObject() ? 1 : 0;
}

// What the driver does with a listing answer of status 200.
qsizetype alistMap(const AlistDriver &d, QByteArray body, std::shared_ptr<void> *keep)
{
    QString error;
    // The temporary document is freed at the end of this statement and the reply records on
    // return, so both costs belong to this side's time. Only the mapped list outlives the call.
    const std::optional<AlistFsListBean> reply = AlistFsListBean::fromJson(QJsonDocument::fromJson(body).object(),
                                                                           &error);
    // The reply, its data and its content can each be absent; -1 then shows up in the records
    // column, distinct from a listing with 0 items.
    if (!reply || !reply->data || !reply->data->content)
        return -1;
    auto out = std::make_shared<QList<FileItemBean>>(d.mapFileItems(u"/TV/Show/"_s, *reply->data->content));
    *keep = out;
    return out->size();
}

struct AlistSide
{
    // The key given after --cold to select this side; label is only for the printed table.
    const char *name;
    const char *label;
    AlistRun run;
};

const QList<AlistSide> &alistSides()
{
    // The position here is also the index into main's times and made lists.
    static const QList<AlistSide> all{{"floor", "fromJson alone", alistFloor},
                                      {"map", "decoded, read and mapped", alistMap}};
    return all;
}

// Child mode: one side once in a fresh process; prints the rise of the high-water mark in KiB.
int alistMeasureCold(const QString &name)
{
    const auto &all = alistSides();
    const auto side = std::find_if(all.begin(), all.end(),
                                   [&](const AlistSide &s) { return name == QLatin1String(s.name); });
    if (side == all.end())
        return 2;
    auto driver = alistBenchDriver();
    QByteArray body = alistListingAnswer();
    // Hands heap pages freed while building the answer back to the system; left resident, they
    // could be reused by the run and hide part of its rise.
    malloc_trim(0);
    std::shared_ptr<void> keep;
    // The body is moved out, so this callable works for a single call; a second would decode an
    // empty array.
    const qint64 rise = peakRiseKiB([&] { side->run(*driver, std::move(body), &keep); });
    if (rise < 0)
        return 3;
    std::printf("%lld\n", static_cast<long long>(rise));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Checked before main builds its own driver and answer, so a cold process holds nothing beyond
    // what its side needs.
    if (args.size() == 3 && args[1] == u"--cold"_s)
        return alistMeasureCold(args[2]);

    auto driver = alistBenchDriver();
    const auto &all = alistSides();
    const QByteArray answer = alistListingAnswer();
    QList<QList<qint64>> times(all.size());
    QList<qsizetype> made(all.size());
    for (int round = 0; round <= kAlistRounds; ++round) {
        for (qsizetype k = 0; k < all.size(); ++k) {
            // Rotates the starting side: even rounds run the floor first, odd rounds the mapping,
            // so neither always follows the other.
            const qsizetype i = (k + round) % all.size();
            // A deep copy made before the timer starts. A plain assignment would share the buffer
            // with answer, and the run would not own its bytes.
            QByteArray body(answer.constData(), answer.size());
            std::shared_ptr<void> keep;
            QElapsedTimer t;
            t.start();
            made[i] = all[i].run(*driver, std::move(body), &keep);
            // Read before keep is reset, so destroying the result is not timed.
            const qint64 ns = t.nsecsElapsed();
            keep.reset();
            // Round 0 only warms up, which is why the loop runs to kAlistRounds inclusive and
            // still keeps 15 times.
            if (round > 0)
                times[i].append(ns);
        }
    }
    std::printf("AList listing of %d entries, %.2f MB; %d interleaved rounds after one warm-up\n", kAlistEntries,
                static_cast<double>(answer.size()) / 1e6, kAlistRounds);
    std::printf("%-28s %10s %9s %10s %8s\n", "side", "median ms", "best ms", "peak MiB", "records");
    for (qsizetype i = 0; i < all.size(); ++i) {
        // Both the median index and first() as the best time rely on this order. The cold runs
        // start only now, after all timed rounds are over.
        std::sort(times[i].begin(), times[i].end());
        std::printf("%-28s %10.2f %9.2f %10.1f %8lld\n", all[i].label,
                    static_cast<double>(times[i][times[i].size() / 2]) / 1e6,
                    static_cast<double>(times[i].first()) / 1e6, bestColdRiseMiB(QString::fromLatin1(all[i].name)),
                    static_cast<long long>(made[i]));
    }
    std::printf("peak MiB: how far one call raised the resident high-water mark in a fresh process (best of 3)\n");
    return 0;
}
