// The FeiNiu driver against the tests' fake FeiNiu server, every answer 20 ms late:
//  - the detail of a series of 30 seasons (item, cast, season list, then one episode list per
//    season: 33 requests, the seasons one after another), beside its floor of 33 sequential
//    requests × 20 ms, and beside 33 bare sequential GETs through the same client (the measured floor);
//  - the play links of an episode of 8 files (play info, stream list, then the 8 stream requests
//    side by side), beside 3 × 20 ms.
// Times are medians (and bests) of the rounds after one warm-up. Peak memory: the process's
// resident high-water mark is reset before the rounds and read after them.
//
// Usage: bench_feiniu [rounds=7]
#include "procstatus.h"

#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/settings/settingservice.h"
#include "drivers/media_server/feiniu/feiniumoviedriver.h"
#include "support/fakefeiniuserver.h"
#include "support/tempxdg.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kFeiNiuLatencyMs = 20;
constexpr int kFeiNiuSeasons = 30;
constexpr int kFeiNiuFiles = 8;

struct FeiNiuFigures
{
    double median = 0;
    double best = 0;
};

FeiNiuFigures feiNiuTime(int rounds, const std::function<void()> &run)
{
    run(); // warm-up: connections open, caches filled
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front()};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 7;

    TempXdg xdg;
    SettingService settings;
    const QString secret = u"BenchSecretBenchSecretBench123"_s;
    const QString appKey = u"00000000-1111-2222-3333-444444444444"_s;
    settings.saveFeiNiuSignSecret(secret);
    settings.saveFeiNiuAppKey(appKey);
    HttpClientFactory http{&settings};
    UserAgentService ua;
    FakeFeiNiuServer fake(secret, appKey);
    if (!fake.start()) {
        std::fprintf(stderr, "the fake server does not listen\n");
        return 1;
    }
    fake.addUser(u"bench"_s, u"pw"_s, u"bench-token"_s);
    fake.setSeasons(kFeiNiuSeasons, 12);
    fake.setFileCount(kFeiNiuFiles);
    fake.setLatency(kFeiNiuLatencyMs);

    LibraryBean library;
    library.id = 1;
    library.name = u"bench"_s;
    library.type = 13;
    library.url = fake.baseUrl();
    library.account = u"bench"_s;
    library.password = u"pw"_s;
    auto driver = std::make_shared<FeiNiuMovieDriver>(DriverContext{std::make_shared<LibraryBean>(library), {}},
                                                      DriverServices{&http, &settings, &ua, nullptr});
    if (!QCoro::waitFor(driver->login()).success) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }

    resetPeakRss();
    const qint64 rssBefore = procStatusKiB("VmRSS:");

    VideoBean series;
    series.id = u"tv1"_s;
    int groups = 0;
    fake.server().clearRequests();
    const FeiNiuFigures detail = feiNiuTime(rounds, [&] {
        const auto r = QCoro::waitFor(driver->getVideoDetail(series));
        groups = r.success ? int(r.data->groups->size()) : -1;
    });
    const qsizetype detailRequests = fake.server().requests().size() / (rounds + 1);

    HttpClientPtr client = http.getClient(fake.baseUrl());
    const FeiNiuFigures bare = feiNiuTime(rounds, [&] {
        for (int i = 0; i < 33; ++i) {
            HttpRequest r;
            r.url = u"/v/api/v1/mediadb/sum"_s;
            QCoro::waitFor(client->send(r));
        }
    });

    VideoPlayBean episode;
    episode.id = u"s1e1"_s;
    int links = 0;
    const FeiNiuFigures play = feiNiuTime(rounds, [&] {
        const VideoPlayBean out = QCoro::waitFor(driver->getPlayLinks(VideoBean{}, episode));
        links = out.links ? int(out.links->size()) : -1;
    });

    const qint64 peak = procStatusKiB("VmHWM:");
    std::printf("FeiNiu fake, %d ms a request, %d rounds after one warm-up (median / best, ms)\n", kFeiNiuLatencyMs,
                rounds);
    std::printf("detail of %d seasons (%d groups, %lld requests): %.1f / %.1f   floor 33 x %d = %d   "
                "33 bare sequential GETs: %.1f / %.1f\n",
                kFeiNiuSeasons, groups, static_cast<long long>(detailRequests), detail.median, detail.best,
                kFeiNiuLatencyMs, 33 * kFeiNiuLatencyMs, bare.median, bare.best);
    std::printf("play links of %d files (%d links): %.1f / %.1f   floor 3 x %d = %d\n", kFeiNiuFiles, links,
                play.median, play.best, kFeiNiuLatencyMs, 3 * kFeiNiuLatencyMs);
    std::printf("peak resident: %lld KiB (%lld KiB above the resident size before the rounds)\n",
                static_cast<long long>(peak), static_cast<long long>(peak - rssBefore));
    return 0;
}
