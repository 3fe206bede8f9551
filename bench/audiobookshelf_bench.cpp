// Two audiobookshelf answers of a large library, each mapped the way the driver maps them, beside
// QJsonDocument::fromJson alone on the same bytes (the floor):
//  - the filter data (5,000 authors, 5,000 tags, 2,000 series, 3,000 narrators) turned into an
//    AudiobookFilterBean with every key encoded;
//  - a play session of 2,000 audio files, with the resume walk to the last file.
// Times are medians (and bests) of interleaved rounds. Peak memory: each side runs once in a fresh
// child process that resets the resident high-water mark after reading the answer and reports how
// far the side raised it.
#include "procstatus.h"
#include "drivers/audiobook/audiobookshelfdriver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Odd on purpose: after the sort, index kRounds / 2 is 4, with four times on either side, so the
// median is a measured time. An even count would pick the upper of the two middle ones.
constexpr int kRounds = 9;

QByteArray buildFilterData()
{
    QJsonArray authors, tags, series, narrators;
    // The id is i in base 36, padded with zeros to 20 characters: 35 ends in "0z" and 36 in "10".
    // All ids are therefore distinct and equally long, however small i is.
    for (int i = 0; i < 5000; ++i)
        authors.append(QJsonObject{{u"id"_s, u"aut_%1"_s.arg(i, 20, 36, QLatin1Char('0'))},
                                   {u"name"_s, u"Autorin Nummer %1 von Büchern"_s.arg(i)}});
    for (int i = 0; i < 5000; ++i)
        tags.append(u"Schlagwort %1 / ~?+"_s.arg(i));
    for (int i = 0; i < 2000; ++i)
        series.append(QJsonObject{{u"id"_s, u"ser_%1"_s.arg(i, 20, 36, QLatin1Char('0'))},
                                  {u"name"_s, u"Reihe %1"_s.arg(i)}});
    for (int i = 0; i < 3000; ++i)
        narrators.append(u"Sprecher %1"_s.arg(i));
    const QJsonObject data{{u"authors"_s, authors},
                           {u"genres"_s, QJsonArray{u"Fantasy"_s, u"Krimi"_s, u"Sachbuch"_s}},
                           {u"tags"_s, tags},
                           {u"series"_s, series},
                           {u"narrators"_s, narrators},
                           {u"languages"_s, QJsonArray{u"de"_s, u"en"_s}},
                           {u"publishers"_s, QJsonArray{u"Verlag"_s}},
                           {u"publishedDecades"_s, QJsonArray{u"1990"_s, u"2000"_s}}};
    // The "filter" side looks the data up under "filterdata"; under another key it would map an
    // empty object.
    return QJsonDocument(QJsonObject{{u"filterdata"_s, data}, {u"issues"_s, 0}}).toJson(QJsonDocument::Compact);
}

QByteArray buildSession()
{
    QJsonArray files, tracks;
    // Sum of the durations so far. Every duration is a multiple of 0.5, which a double holds
    // exactly, so the offsets gather no rounding error.
    double total = 0;
    for (int i = 1; i <= 2000; ++i) {
        // Lengths run from 600.5 to 606.5 s: file 1 has 601.5, file 7 has 600.5. Because they
        // differ, an offset can't be had by multiplying the index.
        const double d = 600.5 + i % 7;
        files.append(QJsonObject{{u"index"_s, i},
                                 {u"ino"_s, u"%1"_s.arg(i * 7919)},
                                 {u"duration"_s, d},
                                 {u"chapters"_s, QJsonArray{QJsonObject{{u"id"_s, 0}, {u"start"_s, 0}, {u"end"_s, d}}}},
                                 {u"metadata"_s,
                                  QJsonObject{{u"filename"_s, u"Kapitel %1.mp3"_s.arg(i)},
                                              {u"size"_s, 9'600'000 + i},
                                              {u"path"_s, u"/audiobooks/Reihe/Band/Kapitel %1.mp3"_s.arg(i)}}}});
        // The offset is the total before this track is added: 0 for track 1, 601.5 for track 2,
        // 1204 for track 3. The addition must stay below this append.
        tracks.append(QJsonObject{{u"index"_s, i},
                                  {u"startOffset"_s, total},
                                  {u"duration"_s, d},
                                  {u"contentUrl"_s, u"/s/item/li_1/Kapitel %1.mp3"_s.arg(i)}});
        total += d;
    }
    // The total is 1,207,000 s, so playback resumes at 1,206,990. The last track starts at
    // 1,206,394.5 and lasts 605.5 s, which puts the resume point inside it and makes the walk pass
    // all the tracks before it.
    const QJsonObject s{{u"id"_s, u"play_1"_s},
                        {u"libraryId"_s, u"lib_1"_s},
                        {u"mediaMetadata"_s, QJsonObject{{u"title"_s, u"Das lange Buch"_s},
                                                         {u"description"_s, u"Erster Absatz.\n\nZweiter Absatz."_s}}},
                        {u"duration"_s, total},
                        {u"startTime"_s, total - 10},
                        {u"audioTracks"_s, tracks},
                        {u"libraryItem"_s,
                         QJsonObject{{u"id"_s, u"li_1"_s}, {u"media"_s, QJsonObject{{u"audioFiles"_s, files}}}}}};
    return QJsonDocument(s).toJson(QJsonDocument::Compact);
}

struct BenchSide
{
    // Serves as the child's argument, as the name of the answer's temporary file and, by its
    // prefix, as the choice of answer. It must be unique and valid as a file name.
    const char *name;
    const char *label;
    // Returns a count of what was made; main reports zero or less as "nothing made". Using the
    // result also keeps the work from being dropped as unused.
    std::function<qsizetype(const QByteArray &)> run;
};

QList<BenchSide> benchSides()
{
    return {
        {"filter-floor", "filter data: QJsonDocument::fromJson alone",
         [](const QByteArray &b) { return qsizetype(QJsonDocument::fromJson(b).isObject()); }},
        {"filter", "filter data: fromJson + AudiobookFilterBean",
         [](const QByteArray &b) {
             const QJsonObject o = QJsonDocument::fromJson(b).object();
             const AudiobookFilterBean f = AudiobookshelfDriver::filterFromData(o.value(u"filterdata"_s).toObject());
             return f.authors.size() + f.tags.size() + f.series.size() + f.narrators.size();
         }},
        {"session-floor", "play session: QJsonDocument::fromJson alone",
         [](const QByteArray &b) { return qsizetype(QJsonDocument::fromJson(b).isObject()); }},
        {"session", "play session: fromJson + tracks + resume walk",
         [](const QByteArray &b) {
             const AudiobookDetailBean d = AudiobookshelfDriver::detailFromSession(QJsonDocument::fromJson(b).object(),
                                                                                   u"http://abs.local"_s);
             // Folds the track count and the resume index into one number, so both results are
             // used: 2,000 tracks give 20,000,000 plus the index.
             return d.tracks.size() * 10000 + d.startTrackIndex;
         }},
    };
}

// Names starting with "filter" get the filter data and every other name gets the session, so a
// floor and its mapped side share the same bytes.
QByteArray benchAnswer(const char *side)
{
    return QByteArray(side).startsWith("filter") ? buildFilterData() : buildSession();
}

int benchChild(const QString &name, const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return 2;
    // Read before the reset, so the answer's own buffer belongs to the baseline and not to the
    // side's peak.
    const QByteArray body = in.readAll();
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5"); // resets VmHWM to the current resident size
    // QFile buffers the write; closing flushes it to the kernel. The reset has to happen before
    // the baseline is read below.
    clear.close();
    const qint64 before = procStatusKiB("VmHWM:");
    // The side runs in the condition, before the mark is read again. Since the mark doesn't fall
    // when memory is freed, what the side released before returning still counts. An unknown name
    // prints nothing.
    for (const BenchSide &s : benchSides())
        if (name == QLatin1String(s.name))
            std::printf("%lld\n", static_cast<long long>(s.run(body) >= 0 ? procStatusKiB("VmHWM:") - before : -1));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == u"--child"_s)
        return benchChild(args[2], args[3]);

    const QByteArray filter = buildFilterData();
    const QByteArray session = buildSession();
    std::printf("answers: filter data %.1f MB, play session %.1f MB\n", double(filter.size()) / 1e6,
                double(session.size()) / 1e6);
    const QList<BenchSide> sides = benchSides();
    QList<QList<double>> times(sides.size());
    // Each round runs every side once, so a slow spell of the machine spreads over the sides
    // instead of hitting just one.
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < sides.size(); ++i) {
            const QByteArray &body = QByteArray(sides[i].name).startsWith("filter") ? filter : session;
            QElapsedTimer t;
            t.start();
            const qsizetype n = sides[i].run(body);
            // The clock is read after the side has returned, so freeing its parsed document and
            // beans is part of the time.
            times[i] << double(t.nsecsElapsed()) / 1e6;
            if (n <= 0)
                std::printf("%s: nothing made\n", sides[i].name);
        }
    }
    QTemporaryDir dir;
    for (int i = 0; i < sides.size(); ++i) {
        const QString file = dir.filePath(QString::fromLatin1(sides[i].name));
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write(benchAnswer(sides[i].name));
        // Closed before the child starts, so that it finds the whole answer on disk.
        out.close();
        QProcess child;
        // Starts this same program again; the three arguments plus the program name make the four
        // that main checks for.
        child.start(QCoreApplication::applicationFilePath(), {u"--child"_s, QString::fromLatin1(sides[i].name), file});
        child.waitForFinished(120000);
        const QByteArray peak = child.readAllStandardOutput().trimmed();
        // The median and the best below are taken by position, so the sort must come first.
        std::sort(times[i].begin(), times[i].end());
        std::printf("%-48s median %8.2f ms  best %8.2f ms  peak +%s KiB\n", sides[i].label, times[i][kRounds / 2],
                    times[i].first(), peak.isEmpty() ? "?" : peak.constData());
    }
    return 0;
}
