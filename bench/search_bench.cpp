// The search controller over twenty Emby libraries on the tests' fake server, each answering its
// search with 100 items after 50, 100, ... 1,000 ms, all searched at once:
//  - time to the first result and to the final state, beside the slowest library searched alone
//    through its facade in the same run (the floor; the goal is at most 1.5 × the floor);
//  - the longest gap of the UI event loop while the answers are mapped (a 1 ms timer's ticks);
//  - the process's peak resident memory over the rounds (high-water mark reset before them).
// Times are medians (and bests) of the rounds after one warm-up.
//
// Usage: bench_search [rounds=5]
#include "framestats.h"
#include "embysearchfleet.h"
#include "procstatus.h"
#include "searchctrinit.h"

#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "pages/search/searchctr.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <list>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct SearchBenchRound
{
    double firstMs = -1;
    double finalMs = -1;
    double maxGapMs = 0;
    int libraries = 0;
};

} // namespace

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

    SearchCtr::Deps deps;
    deps.database = &database;
    deps.settings = &settings;
    deps.drivers = &drivers;
    SearchCtr ctr(deps);
    initSearchCtr(ctr);

    auto runRound = [&](int round) {
        SearchBenchRound r;
        QElapsedTimer clock;
        QEventLoop wait;
        QTimer ticker;
        ticker.setInterval(1);
        qint64 lastTick = 0;
        ticker.callOnTimeout([&] {
            const qint64 now = clock.nsecsElapsed();
            r.maxGapMs = std::max(r.maxGapMs, double(now - lastTick) / 1e6);
            lastTick = now;
        });
        const auto first = QObject::connect(ctr.videoResults(), &SearchResultListModel::countChanged, &ctr, [&] {
            if (r.firstMs < 0 && ctr.videoResults()->count() > 0)
                r.firstMs = double(clock.nsecsElapsed()) / 1e6;
        });
        const auto done = QObject::connect(&ctr, &SearchCtr::searchFinished, &wait, [&] {
            r.finalMs = double(clock.nsecsElapsed()) / 1e6;
            wait.quit();
        });
        ctr.textController()->setText(u"Arrival %1"_s.arg(round));
        clock.start();
        ticker.start();
        ctr.search();
        wait.exec();
        ticker.stop();
        QObject::disconnect(first);
        QObject::disconnect(done);
        r.libraries = ctr.videoResults()->count();
        return r;
    };
    auto floorRound = [&] {
        QElapsedTimer clock;
        clock.start();
        const auto found = QCoro::waitFor(VideoFacade(drivers, slowest).searchVideo({}, u"Arrival"_s));
        return found.success ? double(clock.nsecsElapsed()) / 1e6 : -1.0;
    };

    runRound(0); // warm-up: connections open
    floorRound();
    resetPeakRss();
    const qint64 rssBefore = procStatusKiB("VmRSS:");
    std::vector<double> firsts, finals, gaps, floors;
    int answered = 0;
    for (int i = 1; i <= rounds; ++i) {
        const SearchBenchRound r = runRound(i);
        firsts.push_back(r.firstMs);
        finals.push_back(r.finalMs);
        gaps.push_back(r.maxGapMs);
        answered = r.libraries;
        floors.push_back(floorRound());
    }
    const qint64 peak = procStatusKiB("VmHWM:");

    const double finalMedian = benchMedian(finals);
    const double floorMedian = benchMedian(floors);
    std::printf("search of %d Emby libraries (%d items each, answers after 50..1000 ms), %d rounds\n",
                EmbySearchFleet::kLibraries, EmbySearchFleet::kItems, rounds);
    std::printf("  libraries answered:          %d\n", answered);
    std::printf("  first result:                median %8.1f ms  best %8.1f ms\n", benchMedian(firsts),
                *std::min_element(firsts.begin(), firsts.end()));
    std::printf("  final state:                 median %8.1f ms  best %8.1f ms\n", finalMedian,
                *std::min_element(finals.begin(), finals.end()));
    std::printf("  slowest library alone:       median %8.1f ms  best %8.1f ms  (floor)\n", floorMedian,
                *std::min_element(floors.begin(), floors.end()));
    std::printf("  final / floor:               %.2f x  (goal <= 1.5 x)\n", finalMedian / floorMedian);
    std::printf("  longest UI-loop gap:         median %8.1f ms  worst %8.1f ms\n", benchMedian(gaps),
                *std::max_element(gaps.begin(), gaps.end()));
    std::printf("  resident memory:             %lld KiB before, peak %lld KiB\n", static_cast<long long>(rssBefore),
                static_cast<long long>(peak));
    ctr.onClose();
    http.closeAllAndSettle();
    return 0;
}
