// Parsing and mapping two large Subsonic answers (a getArtists index of 20,000 artists in 27
// entries, a search2 answer of 30 artists, 30 albums and 100 songs) into records with their
// cover and stream addresses, beside QJsonDocument::fromJson alone on the same bytes (the floor).
// Prints the median and best time of interleaved rounds and, from fresh processes, how far one
// call raises the resident high-water mark.

#include "core/http/httpclientfactory.h"
#include "core/json/jsonutil.h"
#include "drivers/music/subsonicdriver.h"
#include "procstatus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Timed rounds per side. The loop in main runs one more, whose times are dropped. An odd count
// gives the sorted times a true middle entry: index 7 of 15.
constexpr int kRounds = 15;

// Puts the members in the envelope that getSubsonicResponse takes off again, beside status and
// version. A member already named "status" or "version" would be overwritten.
QByteArray wrapOk(const QJsonObject &members)
{
    QJsonObject r = members;
    r.insert(u"status"_s, u"ok"_s);
    r.insert(u"version"_s, u"1.16.1"_s);
    return QJsonDocument(QJsonObject{{u"subsonic-response"_s, r}}).toJson(QJsonDocument::Compact);
}

QByteArray artistsAnswer()
{
    QJsonArray index;
    int id = 1;
    for (int e = 0; e < 27; ++e) {
        QJsonArray artists;
        // 26 entries of 741 artists make 19266, so the last entry takes the remaining 734 and the
        // total is exactly 20000.
        const int count = e < 26 ? 741 : 20000 - 26 * 741;
        // The id carries on from one entry to the next, so ids run from 1 to 20000 without
        // repeats.
        for (int k = 0; k < count; ++k, ++id)
            artists.append(QJsonObject{{u"id"_s, QString::number(id)},
                                       {u"name"_s, u"Artist number %1"_s.arg(id)},
                                       {u"coverArt"_s, u"ar-%1"_s.arg(id)},
                                       {u"albumCount"_s, id % 13}});
        index.append(QJsonObject{{u"name"_s, e < 26 ? QString(QChar(u'A' + e)) : u"#"_s}, {u"artist"_s, artists}});
    }
    return wrapOk({{u"artists"_s,
                    QJsonObject{{u"ignoredArticles"_s, u"The El La Los Las Le Les"_s}, {u"index"_s, index}}}});
}

// Songs point back to albums and artists by n % 30, so each reference names a record in the same
// answer: song 31 belongs to al1 and ar1. Albums 0 to 9 get four songs, the others three.
QByteArray searchAnswer()
{
    QJsonArray artists, albums, songs;
    for (int n = 0; n < 30; ++n)
        artists.append(QJsonObject{{u"id"_s, u"ar%1"_s.arg(n)}, {u"name"_s, u"Artist %1"_s.arg(n)}});
    for (int n = 0; n < 30; ++n)
        albums.append(QJsonObject{{u"id"_s, u"al%1"_s.arg(n)},
                                  {u"name"_s, u"Album %1"_s.arg(n)},
                                  {u"artist"_s, u"Artist %1"_s.arg(n)},
                                  {u"artistId"_s, u"ar%1"_s.arg(n)},
                                  {u"songCount"_s, 12},
                                  {u"year"_s, 1990 + n}});
    for (int n = 0; n < 100; ++n)
        songs.append(QJsonObject{{u"id"_s, u"so%1"_s.arg(n)},
                                 {u"title"_s, u"Song title %1"_s.arg(n)},
                                 {u"album"_s, u"Album %1"_s.arg(n % 30)},
                                 {u"albumId"_s, u"al%1"_s.arg(n % 30)},
                                 {u"artist"_s, u"Artist %1"_s.arg(n % 30)},
                                 {u"artistId"_s, u"ar%1"_s.arg(n % 30)},
                                 {u"duration"_s, 200 + n},
                                 {u"suffix"_s, u"flac"_s},
                                 {u"bitRate"_s, 900},
                                 {u"path"_s, u"Artist/Album/%1.flac"_s.arg(n)}});
    return wrapOk({{u"searchResult2"_s,
                    QJsonObject{{u"artist"_s, artists}, {u"album"_s, albums}, {u"song"_s, songs}}}});
}

std::shared_ptr<SubsonicDriver> benchDriver()
{
    // Static because drivers are handed its address: it has to outlive every driver made here. It
    // is built on the first call, which main makes only after the QCoreApplication exists.
    static HttpClientFactory factory(nullptr);
    auto library = std::make_shared<LibraryBean>();
    library->id = 1;
    library->name = u"Bench"_s;
    library->type = 7;
    library->url = u"http://127.0.0.1:4533"_s;
    library->account = u"alice"_s;
    library->password = u"secret"_s;
    return std::make_shared<SubsonicDriver>(DriverContext{library, {}},
                                            DriverServices{&factory, nullptr, nullptr, nullptr});
}

// One side: parses `body` and keeps what it made alive in `keep`; answers the records made.
using Run = qsizetype (*)(const SubsonicDriver &, QByteArray, std::shared_ptr<void> *);

// Has the driver parameter only to fit Run. The document goes into `keep`, so freeing it falls
// outside the timed call.
qsizetype floorOnly(const SubsonicDriver &, QByteArray body, std::shared_ptr<void> *keep)
{
    auto doc = std::make_shared<QJsonDocument>(QJsonDocument::fromJson(body));
    // A failed parse leaves a null document and gives 0, so the records column shows 1 for a floor
    // side whose answer was readable.
    const qsizetype n = doc->isObject() ? 1 : 0;
    *keep = doc;
    return n;
}

// Walks index entries, then the artists of each, and maps them one by one into a flat list; the
// full answer gives 20000 records.
qsizetype mapArtists(const SubsonicDriver &d, QByteArray body, std::shared_ptr<void> *keep)
{
    auto out = std::make_shared<QList<ArtistBean>>();
    // The parsed JSON is a local, so releasing it is part of the measured call; only the records
    // outlive it through `keep`.
    const QJsonObject response = SubsonicDriver::getSubsonicResponse(body);
    for (const QJsonValue &entry : JsonUtil::getValueByPath<QJsonArray>(response, {u"artists"_s, u"index"_s}))
        for (const QJsonValue &a : JsonUtil::getList(entry, u"artist"_s))
            out->append(d.parseArtist(a.toObject()));
    *keep = out;
    return out->size();
}

// Groups the three lists so that one shared_ptr<void> can own them all; it still destroys them as
// this type.
struct SearchRecords
{
    QList<ArtistBean> artists;
    QList<AlbumBean> albums;
    QList<MusicBean> songs;
};

// Maps the three lists of one answer in turn. The count returned is their sum, 30 + 30 + 100 = 160
// for the full answer.
qsizetype mapSearch(const SubsonicDriver &d, QByteArray body, std::shared_ptr<void> *keep)
{
    auto out = std::make_shared<SearchRecords>();
    const QJsonObject found = JsonUtil::getMap(SubsonicDriver::getSubsonicResponse(body), u"searchResult2"_s);
    for (const QJsonValue &v : JsonUtil::getList(found, u"artist"_s))
        out->artists.append(d.parseArtist(v.toObject()));
    for (const QJsonValue &v : JsonUtil::getList(found, u"album"_s))
        out->albums.append(d.parseAlbum(v.toObject()));
    for (const QJsonValue &v : JsonUtil::getList(found, u"song"_s))
        out->songs.append(d.parseSong(v.toObject()));
    *keep = out;
    return out->artists.size() + out->albums.size() + out->songs.size();
}

struct Side
{
    // Key passed to the child process after --cold; measureCold looks the side up by it, so it
    // must be unique.
    const char *name;
    const char *label;
    const char *answer; // "artists" or "search"
    Run run;
};

// The order matters: main takes the two answer sizes from positions 0 and 2, so a getArtists side
// must stay first and a search2 side third.
const QList<Side> &benchSides()
{
    static const QList<Side> all{{"artists-floor", "getArtists: fromJson alone", "artists", floorOnly},
                                 {"artists-map", "getArtists: parsed and mapped", "artists", mapArtists},
                                 {"search-floor", "search2: fromJson alone", "search", floorOnly},
                                 {"search-map", "search2: parsed and mapped", "search", mapSearch}};
    return all;
}

QByteArray answerFor(const Side &s)
{
    return qstrcmp(s.answer, "artists") == 0 ? artistsAnswer() : searchAnswer();
}

// Child mode: one side once in a fresh process; prints the rise of the high-water mark in KiB.
int measureCold(const QString &name)
{
    const auto &all = benchSides();
    const auto side = std::find_if(all.begin(), all.end(),
                                   [&](const Side &s) { return name == QLatin1String(s.name); });
    if (side == all.end())
        return 2;
    auto driver = benchDriver();
    QByteArray body = answerFor(*side);
    // Building the answer leaves freed heap behind. Handing it back to the kernel keeps the
    // measured call from reusing resident pages, which would hide part of the rise.
    malloc_trim(0);
    // Writing 5 to this Linux file resets the process's peak resident size to its current size, so
    // the peak from building the answer doesn't count.
    QFile clear(u"/proc/self/clear_refs"_s);
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return 3;
    // QFile buffers writes, so closing it makes sure the reset has reached the kernel before the
    // starting mark is read.
    clear.close();
    const qint64 before = procStatusKiB("VmHWM:");
    std::shared_ptr<void> keep;
    side->run(*driver, std::move(body), &keep);
    std::printf("%lld\n", static_cast<long long>(procStatusKiB("VmHWM:") - before));
    return 0;
}

// Runs the side in up to three child processes and keeps the smallest rise, converted from KiB. A
// failed or late child ends the series: the result is then the best so far, or -1 if there is
// none.
double peakMiB(const QString &self, const char *name)
{
    double best = -1;
    for (int i = 0; i < 3; ++i) {
        QProcess p;
        p.start(self, {u"--cold"_s, QString::fromLatin1(name)});
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            return best;
        const double mib = static_cast<double>(p.readAllStandardOutput().trimmed().toLongLong()) / 1024.0;
        best = best < 0 ? mib : std::min(best, mib);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The child leaves here, before main builds any answers that would add to its memory.
    if (args.size() == 3 && args[1] == u"--cold"_s)
        return measureCold(args[2]);

    auto driver = benchDriver();
    const auto &all = benchSides();
    QList<QByteArray> answers;
    for (const Side &s : all)
        answers << answerFor(s);
    QList<QList<qint64>> times(all.size());
    QList<qsizetype> made(all.size());
    // Round 0 is the warm-up, hence <= and 16 passes for 15 kept times.
    for (int round = 0; round <= kRounds; ++round) {
        for (qsizetype k = 0; k < all.size(); ++k) {
            // Shifts the starting side each round so none always runs first: round 1 goes 1, 2, 3,
            // 0.
            const qsizetype i = (k + round) % all.size();
            // Copies the bytes before the clock starts, giving each call a buffer of its own that
            // it can take over by move.
            QByteArray body(answers[i].constData(), answers[i].size());
            std::shared_ptr<void> keep;
            QElapsedTimer t;
            t.start();
            made[i] = all[i].run(*driver, std::move(body), &keep);
            const qint64 ns = t.nsecsElapsed();
            // Frees the results after the time is taken, so their destruction isn't counted and
            // the next side doesn't run with them still in memory.
            keep.reset();
            if (round > 0)
                times[i].append(ns);
        }
    }
    std::printf("getArtists answer %.2f MB, search2 answer %.3f MB; %d interleaved rounds after one warm-up\n",
                static_cast<double>(answers[0].size()) / 1e6, static_cast<double>(answers[2].size()) / 1e6, kRounds);
    std::printf("%-34s %10s %9s %10s %8s\n", "side", "median ms", "best ms", "peak MiB", "records");
    for (qsizetype i = 0; i < all.size(); ++i) {
        // Both the median by middle index and the best time by first() rely on this sort.
        std::sort(times[i].begin(), times[i].end());
        // The memory children start only now, one at a time, so they can't disturb the timed
        // rounds.
        std::printf("%-34s %10.2f %9.2f %10.1f %8lld\n", all[i].label,
                    static_cast<double>(times[i][times[i].size() / 2]) / 1e6,
                    static_cast<double>(times[i].first()) / 1e6, peakMiB(app.applicationFilePath(), all[i].name),
                    static_cast<long long>(made[i]));
    }
    std::printf("peak MiB: how far one call raised the resident high-water mark in a fresh process (best of 3)\n");
    return 0;
}
