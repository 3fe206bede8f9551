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
#include "loopgapprobe.h"
#include "procstatus.h"

#include "assistant/tools/searchmediatool.h"
#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/i18n/languageservice.h"
#include "core/settings/settingservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "support/fakemediabrowserserver.h"
#include "support/tempxdg.h"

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

namespace {

constexpr int kLibraries = 20;
constexpr int kItems = 100;

QByteArray answerOf(int library)
{
    QJsonArray items;
    for (int n = 0; n < kItems; ++n) {
        items.append(QJsonObject{{u"Id"_s, u"l%1-i%2"_s.arg(library).arg(n)},
                                 {u"Name"_s, u"Arrival %1"_s.arg(n)},
                                 {u"Type"_s, n % 2 ? u"Series"_s : u"Movie"_s},
                                 {u"Overview"_s, u"A linguist is recruited to talk with visitors. "_s.repeated(4)},
                                 {u"ProductionYear"_s, 2000 + n % 20},
                                 {u"ProductionLocations"_s, QJsonArray{u"United States"_s}},
                                 {u"ImageTags"_s, QJsonObject{{u"Primary"_s, u"tag%1"_s.arg(n)}}}});
    }
    return QJsonDocument(QJsonObject{{u"Items"_s, items}, {u"TotalRecordCount"_s, kItems}})
        .toJson(QJsonDocument::Compact);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;

    TempXdg xdg;
    LanguageService language{nullptr};
    SettingService settings;
    QCoro::waitFor(settings.init());
    DatabaseService::Options options;
    options.useCredentialStore = false;
    DatabaseService database(options);
    QCoro::waitFor(database.init());
    HttpClientFactory http{&settings};
    UserAgentService ua;
    MediaBrowserUserAgentService mbua;
    DriverManager drivers;
    registerBuiltinDrivers(drivers, DriverServices{&http, &settings, &ua, &mbua});

    std::list<FakeMediaBrowserServer> servers;
    QList<LibraryBean> libraries;
    LibraryRepository repository(database, &settings);
    for (int i = 0; i < kLibraries; ++i) {
        FakeMediaBrowserServer &server = servers.emplace_back(FakeMediaBrowserServer::Flavor::Emby);
        if (!server.start()) {
            std::fprintf(stderr, "a fake server does not listen\n");
            return 1;
        }
        server.addUser(u"bench"_s, u"pw"_s, u"u-bench"_s, u"tok"_s);
        const int latency = 50 * (i + 1);
        server.server().route("GET", u"/emby/Users/u-bench/Items"_s,
                              FixtureResponse::json(answerOf(i)).withDelay(latency));
        LibraryBean l;
        l.type = LibraryType::Emby;
        l.name = u"Emby %1 (%2 ms)"_s.arg(i + 1, 2, 10, QLatin1Char('0')).arg(latency);
        l.url = server.baseUrl();
        l.account = u"bench"_s;
        l.password = u"pw"_s;
        // Signed in already: the search answers do not check the token.
        l.extend = QString::fromUtf8(QJsonDocument(QJsonObject{{u"userId"_s, u"u-bench"_s},
                                                               {u"accessToken"_s, u"tok"_s}})
                                         .toJson(QJsonDocument::Compact));
        const auto stored = QCoro::waitFor(repository.insertLibrary(l));
        if (!stored.ok()) {
            std::fprintf(stderr, "the library was not stored\n");
            return 1;
        }
        libraries << stored.value();
    }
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

    const double totalMedian = median(totals);
    const double floorMedian = median(floors);
    std::printf("search_media over %d Emby libraries (%d items each, answers after 50..1000 ms), %d rounds\n",
                kLibraries, kItems, rounds);
    std::printf("  load averages:               %s\n", loadAverages().constData());
    std::printf("  rows kept by the filter:     %lld of %d\n", static_cast<long long>(kept), kLibraries * kItems);
    std::printf("  tool answer:                 median %8.1f ms  best %8.1f ms\n", totalMedian,
                *std::min_element(totals.begin(), totals.end()));
    std::printf("  slowest library alone:       median %8.1f ms  best %8.1f ms  (floor)\n", floorMedian,
                *std::min_element(floors.begin(), floors.end()));
    std::printf("  answer - floor:              %8.1f ms  (goal <= 100 ms)\n", totalMedian - floorMedian);
    std::printf("  longest UI-loop gap:         median %8.1f ms  worst %8.1f ms  (goal <= 16 ms)\n", median(gaps),
                *std::max_element(gaps.begin(), gaps.end()));
    std::printf("  resident memory:             %lld KiB before, peak %lld KiB\n", static_cast<long long>(rssBefore),
                static_cast<long long>(peak));
    http.closeAllAndSettle();
    return 0;
}
