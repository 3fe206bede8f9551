// Maps one 10,000-item Emby answer (about 20 MB of JSON) to VideoBean records and prints the time
// beside the time of QJsonDocument::fromJson alone on the same bytes (the floor), and peak memory.
#include "drivers/media_server/mediabrowseritems.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/resource.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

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

double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = 10000;
    const QByteArray answer = buildAnswer(count);
    const double afterBuild = peakMiB();
    const ItemContext context{u"http://emby.local:8096"_s, 1, u"maxWidth=840&maxHeight=1260&quality=90"_s,
                              u"maxWidth=854&maxHeight=480&quality=90"_s};
    constexpr int rounds = 5;
    qint64 parseBest = -1;
    qint64 mapBest = -1;
    qsizetype mapped = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer t;
        t.start();
        const QJsonDocument floor = QJsonDocument::fromJson(answer);
        const qint64 parse = t.nsecsElapsed();
        Q_UNUSED(floor)

        t.restart();
        const QJsonObject body = QJsonDocument::fromJson(answer).object();
        QList<VideoBean> beans;
        const QJsonArray items = body.value(u"Items"_s).toArray();
        beans.reserve(items.size());
        for (const QJsonValue &v : items)
            if (std::optional<VideoBean> bean = parseEmbyVideoItem(v.toObject(), context, nullptr))
                beans.append(std::move(*bean));
        const qint64 map = t.nsecsElapsed();
        mapped = beans.size();
        parseBest = parseBest < 0 ? parse : std::min(parseBest, parse);
        mapBest = mapBest < 0 ? map : std::min(mapBest, map);
    }
    std::printf("answer: %d items, %.1f MB of JSON\n", count, static_cast<double>(answer.size()) / 1e6);
    std::printf("QJsonDocument::fromJson alone (floor): %.1f ms (best of %d)\n", static_cast<double>(parseBest) / 1e6, rounds);
    std::printf("fromJson + mapping to %lld VideoBean: %.1f ms (best of %d), mapping share %.1f ms\n",
                static_cast<long long>(mapped), static_cast<double>(mapBest) / 1e6, rounds,
                static_cast<double>(mapBest - parseBest) / 1e6);
    std::printf("peak memory: %.1f MiB (%.1f MiB after building the answer)\n", peakMiB(), afterBuild);
    return 0;
}
