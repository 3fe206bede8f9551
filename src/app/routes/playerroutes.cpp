#include "app/routes/playerroutes.h"

#include "app/router.h"
#include "audiobook/audiobookplayerservice.h"
#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/progress/playprogressreporter.h"
#include "music/musicplayerservice.h"
#include "player/danmaku/danmakuservice.h"
#include "player/liveplay/epgservice.h"
#include "player/liveplay/liveplayerctr.h"
#include "player/liveplay/liveplayeropener.h"
#include "player/cache/mediacacheservice.h"
#include "player/videoplay/videoplayctr.h"
#include "player/engines/videoplayerplugin.h"
#include "player/videoplay/videoplayopener.h"
#include "ui/shell/toastservice.h"

using namespace Qt::StringLiterals;

namespace {

// What the video and the live player's controllers both take from the registry.
template<typename Deps>
void fillPlayerPageDeps(Deps &deps, ServiceRegistry &registry, const MpvOptionList &mpvOptions)
{
    deps.settings = registry.lookup<SettingService>();
    deps.database = registry.lookup<DatabaseService>();
    deps.videoCache = registry.lookup<VideoCacheService>();
    deps.toast = registry.lookup<ToastService>();
    auto *http = registry.lookup<HttpClientFactory>();
    deps.driverServices = DriverServices{http, deps.settings, registry.lookup<UserAgentService>(),
                                         registry.lookup<MediaBrowserUserAgentService>()};
    deps.player.settings = deps.settings;
    deps.player.plugin = registry.lookup<VideoPlayerPlugin>();
    deps.player.http = http;
    deps.player.mpvOptions = mpvOptions;
    if (auto *music = registry.lookup<MusicPlayerService>())
        deps.audioOwners.append(music);
    if (auto *books = registry.lookup<AudiobookPlayerService>())
        deps.audioOwners.append(books);
}

} // namespace

void registerPlayerRoutes(Router &router, ServiceRegistry &registry, MpvOptionList mpvOptions, CmsPlayParser *cmsParser)
{
    auto makeCtr = [&registry, mpvOptions, cmsParser]() {
        VideoPlayCtr::Deps deps;
        fillPlayerPageDeps(deps, registry, mpvOptions);
        deps.drivers = registry.lookup<DriverManager>();
        deps.reporter = registry.lookup<PlayProgressReporter>();
        deps.danmaku = registry.lookup<DanmakuService>();
        deps.cmsParser = cmsParser;
        return std::make_unique<VideoPlayCtr>(std::move(deps));
    };
    auto navigate = [&router](const QString &route) { return router.push(route); };
    VideoPlayOpener *opener = registry.registerService(std::make_unique<VideoPlayOpener>(registry, makeCtr, navigate));
    router.setPage(u"/videoPlay"_s, QUrl(u"qrc:/Tavolen/Player/qml/VideoPlayPage.qml"_s));
    router.setBinding(u"/videoPlay"_s, [opener](RouteContext &ctx) -> QObject * { return opener->adopt(ctx.owner); });

    auto makeLiveCtr = [&registry, mpvOptions]() {
        LivePlayerCtr::Deps deps;
        fillPlayerPageDeps(deps, registry, mpvOptions);
        deps.epg = registry.lookup<EpgService>();
        return std::make_unique<LivePlayerCtr>(std::move(deps));
    };
    LivePlayerOpener *liveOpener = registry.registerService(std::make_unique<LivePlayerOpener>(registry, makeLiveCtr,
                                                                                               navigate));
    // The page finds its controller as `controller`, like the video player's.
    router.setBinding(u"/livePlayer"_s,
                      [liveOpener](RouteContext &ctx) -> QObject * { return liveOpener->adopt(ctx.owner); });
    router.setPage(u"/livePlayer"_s, QUrl(u"qrc:/Tavolen/Player/qml/LivePlayerPage.qml"_s));
}
