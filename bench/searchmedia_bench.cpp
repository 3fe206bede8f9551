// The assistant's search_media over twenty Emby libraries on the tests' fake server, each answering
// its search with 100 items after 50, 100, ... 1,000 ms:
//  - time to the tool's answer, beside the slowest library searched alone through its facade in
//    the same run (the floor; the goal is at most the floor + 100 ms);
//  - the longest gap of the UI event loop while the 2,000 rows are mapped, merged and filtered
//    (a 1 ms timer's ticks; the goal is at most 16 ms);
//  - the process's peak resident memory over the rounds (high-water mark reset before them).
// Times are medians (and bests) of the rounds after one warm-up.
//
// Usage: bench_searchmedia [rounds=5]
#include "framestats.h"
#include "loopgapprobe.h"
#include "embysearchfleet.h"
#include "procstatus.h"

#include "assistant/tools/searchmediatool.h"
#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <list>
#include <vector>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;

    EmbySearchFleet fleet;
    if (!fleet.start())
        return 1;
    DatabaseService &database = fleet.database;
    SettingService &settings = fleet.settings;
    DriverManager &drivers = fleet.drivers;
    HttpClientFactory &http = fleet.http;
    const QList<LibraryBean> &libraries = fleet.libraries;
    const LibraryBean slowest = libraries.constLast();

    SearchMediaTool tool(AiToolDeps{&database, &settings, &drivers, nullptr});
    LoopGapProbe probe;
    struct Round
    {
        double totalMs = -1;
        double gapMs = 0;
        qsizetype items = 0;
    };
    // Start and stop as the floor's: from the call to its answer.
    auto toolRound = [&](int round) {
        Round r;
        const QJsonObject args{{u"media_type"_s, u"vod"_s}, {u"keyword"_s, u"Arrival %1"_s.arg(round % 10)}};
        QElapsedTimer clock;
        probe.start();
        clock.start();
        const AiToolResult answer = QCoro::waitFor(tool.call(args, false));
        r.totalMs = double(clock.nsecsElapsed()) / 1e6;
        r.gapMs = probe.stopMs();
        if (const auto *found = std::get_if<MediaSearchResult>(&answer.data))
            r.items = found->items.size();
        return r;
    };
    auto floorRound = [&] {
        QElapsedTimer clock;
        clock.start();
        const auto found = QCoro::waitFor(VideoFacade(drivers, slowest).searchVideo({}, u"Arrival"_s));
        return found.success ? double(clock.nsecsElapsed()) / 1e6 : -1.0;
    };

    toolRound(0); // warm-up: connections open
    floorRound();
    resetPeakRss();
    const qint64 rssBefore = procStatusKiB("VmRSS:");
    std::vector<double> totals, gaps, floors;
    qsizetype kept = 0;
    for (int i = 1; i <= rounds; ++i) {
        const Round r = toolRound(i);
        totals.push_back(r.totalMs);
        gaps.push_back(r.gapMs);
        kept = r.items;
        floors.push_back(floorRound());
    }
    const qint64 peak = procStatusKiB("VmHWM:");

    const double totalMedian = benchMedian(totals);
    const double floorMedian = benchMedian(floors);
    std::printf("search_media over %d Emby libraries (%d items each, answers after 50..1000 ms), %d rounds\n",
                EmbySearchFleet::kLibraries, EmbySearchFleet::kItems, rounds);
    std::printf("  load averages:               %s\n", loadAverages().constData());
    std::printf("  rows kept by the filter:     %lld of %d\n", static_cast<long long>(kept),
                EmbySearchFleet::kLibraries * EmbySearchFleet::kItems);
    std::printf("  tool answer:                 median %8.1f ms  best %8.1f ms\n", totalMedian,
                *std::min_element(totals.begin(), totals.end()));
    std::printf("  slowest library alone:       median %8.1f ms  best %8.1f ms  (floor)\n", floorMedian,
                *std::min_element(floors.begin(), floors.end()));
    std::printf("  answer - floor:              %8.1f ms  (goal <= 100 ms)\n", totalMedian - floorMedian);
    std::printf("  longest UI-loop gap:         median %8.1f ms  worst %8.1f ms  (goal <= 16 ms)\n", benchMedian(gaps),
                *std::max_element(gaps.begin(), gaps.end()));
    std::printf("  resident memory:             %lld KiB before, peak %lld KiB\n", static_cast<long long>(rssBefore),
                static_cast<long long>(peak));
    http.closeAllAndSettle();
    return 0;
}
