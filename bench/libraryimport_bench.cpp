// An import of 300 Apple-CMS entries (as a large TvBox subscription gives them) against one fake
// site on 127.0.0.1 that answers every availability check after a fixed delay, with the checks
// uncapped and capped at 8 at a time, for delays of 50 ms and 400 ms. Per run: the time from
// start() to the run's end, the most checks the fake held open at once, the entries that failed
// (all of them time-outs: the fake answers every check), and the longest stall of the UI loop.
//
//   bench_libraryimport [ENTRIES]
#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/settings/settingservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "library/driver/drivermanager.h"
#include "library/pages/libraryimportrun.h"
#include "library/records/librarytype.h"
#include "library/store/librarystore.h"
#include "loopgapprobe.h"
#include "support/fixtureserver.h"
#include "support/tempxdg.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

struct ImportFigures
{
    double totalMs = 0;
    int mostOpen = 0;
    int failed = 0;
    double stallMs = 0;
};

ImportFigures importOnce(int entries, int delayMs, int cap)
{
    TempXdg xdg;
    SettingService settings;
    DatabaseService database{[] {
        DatabaseService::Options o;
        o.useCredentialStore = false;
        return o;
    }()};
    QCoro::waitFor(database.init());
    HttpClientFactory http(&settings);
    DriverManager drivers;
    DriverServices services;
    services.http = &http;
    services.settings = &settings;
    registerBuiltinDrivers(drivers, services);
    LibraryStore store{LibraryStore::Deps{&database, &settings, &drivers}};

    FixtureServer site;
    site.listen();
    int open = 0;
    int mostOpen = 0;
    const QByteArray answer = R"({"code":1,"msg":"ok","page":1,"pagecount":1,"limit":"20","total":0,)"
                              R"("list":[],"class":[{"type_id":1,"type_name":"Movies"}]})";
    site.route("GET", u"/api*"_s, [&](const FixtureRequest &) {
        mostOpen = std::max(mostOpen, ++open);
        QTimer::singleShot(delayMs, &site, [&open] { --open; });
        return FixtureResponse::json(answer).withDelay(delayMs);
    });

    QList<LibraryImportBean> list;
    for (int i = 0; i < entries; ++i) {
        LibraryImportBean b;
        b.type = LibraryType::AppleCms;
        b.name = u"site%1"_s.arg(i);
        b.url = site.baseUrl() + u"/api%1/api.php/provide/vod"_s.arg(i);
        list << b;
    }
    LibraryPageDeps deps;
    deps.database = &database;
    deps.settings = &settings;
    deps.store = &store;
    deps.drivers = &drivers;
    auto *run = new LibraryImportRun(deps, list);
    run->setMaxChecks(cap);
    QPointer<LibraryImportRun> alive(run);
    ImportFigures f;
    bool finished = false;
    QObject::connect(run, &LibraryImportRun::finished, run, [&] {
        f.failed = run->failed();
        finished = true;
    });
    LoopGapProbe probe;
    QElapsedTimer clock;
    probe.start();
    clock.start();
    run->start();
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    f.totalMs = double(clock.nsecsElapsed()) / 1e6;
    f.stallMs = probe.stopMs();
    f.mostOpen = mostOpen;
    // Let the run go and the server close its connections before the next one starts.
    for (int i = 0; i < 20 && alive; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int entries = argc > 1 ? QByteArray(argv[1]).toInt() : 300;
    std::printf("library import of %d Apple-CMS entries against one fake site on 127.0.0.1\n", entries);
    std::printf("%-10s %-8s %12s %12s %10s %14s\n", "delay", "checks", "total ms", "most open", "failed",
                "longest stall");
    for (int delay : {50, 400}) {
        double uncapped = 0;
        for (int cap : {0, LibraryImportRun::kMaxChecks}) {
            const ImportFigures f = importOnce(entries, delay, cap);
            if (cap == 0)
                uncapped = f.totalMs;
            std::printf("%-10s %-8s %12.0f %12d %10d %11.1f ms", qPrintable(QString::number(delay) + u" ms"_s),
                        cap == 0 ? "all" : "8", f.totalMs, f.mostOpen, f.failed, f.stallMs);
            if (cap != 0 && uncapped > 0)
                std::printf("   (%.2fx the uncapped total)", f.totalMs / uncapped);
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
