/*
 * Creates the openers in dependency order, gives them to the registry and returns plain pointers
 * for the route bindings to share. The play, live and detail openers each get a factory for their
 * controller and a function that pushes a route. The video opener comes last, because its
 * callbacks hand a video on to the play or the detail opener. Detail controllers need it in turn,
 * so they read it from a shared cell that is filled at the very end.
 */
#include "app/routes/routeopeners.h"

#include "app/router.h"
#include "audiobook/audiobookplayerservice.h"
#include "core/async/throttleutil.h"
#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/progress/playprogressreporter.h"
#include "music/musicplayerservice.h"
#include "pages/video/detail/videodetailctr.h"
#include "pages/video/detail/videodetailopener.h"
#include "pages/video/videoopener.h"
#include "player/cache/mediacacheservice.h"
#include "player/danmaku/danmakuservice.h"
#include "player/engines/videoplayerplugin.h"
#include "player/liveplay/epgservice.h"
#include "player/liveplay/liveplayerctr.h"
#include "player/liveplay/liveplayeropener.h"
#include "player/videoplay/videoplayctr.h"
#include "player/videoplay/videoplayopener.h"
#include "ui/shell/loadingdialogservice.h"
#include "ui/shell/toastservice.h"

#include <QPointer>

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
    // The same HTTP factory and settings go to the driver services and to the player, so drivers
    // and playback work on one set of clients.
    auto *http = registry.lookup<HttpClientFactory>();
    deps.driverServices = DriverServices{http, deps.settings, registry.lookup<UserAgentService>(),
                                         registry.lookup<MediaBrowserUserAgentService>()};
    deps.player.settings = deps.settings;
    deps.player.plugin = registry.lookup<VideoPlayerPlugin>();
    deps.player.http = http;
    deps.player.mpvOptions = mpvOptions;
    // A service that is not registered is skipped, so audioOwners gets no null entry and holds two
    // owners at most, music first.
    if (auto *music = registry.lookup<MusicPlayerService>())
        deps.audioOwners.append(music);
    if (auto *books = registry.lookup<AudiobookPlayerService>())
        deps.audioOwners.append(books);
}

} // namespace

// The returned function may outlive the opener. It holds a guarded pointer, so once the opener is
// destroyed, or if `video` was never set, a call does nothing.
std::function<void(qint64, const QString &)> RouteOpeners::openVideo() const
{
    return [opener = QPointer<VideoOpener>(video)](qint64 libraryId, const QString &videoId) {
        if (opener)
            opener->open(libraryId, videoId);
    };
}

RouteOpeners registerRouteOpeners(Router &router, ServiceRegistry &registry, MpvOptionList mpvOptions,
                                  CmsPlayParser *cmsParser)
{
    // Every opener below keeps a copy of this function, and the copy refers to the router, which
    // must therefore outlive them.
    auto navigate = [&router](const QString &route) { return router.push(route); };
    RouteOpeners openers;

    // The options and the parser pointer are copied now, but the services are looked up each time
    // a controller is made. A service registered between this call and that moment is still found.
    auto makePlayCtr = [&registry, mpvOptions, cmsParser]() {
        VideoPlayCtr::Deps deps;
        fillPlayerPageDeps(deps, registry, mpvOptions);
        deps.drivers = registry.lookup<DriverManager>();
        deps.reporter = registry.lookup<PlayProgressReporter>();
        deps.danmaku = registry.lookup<DanmakuService>();
        deps.cmsParser = cmsParser;
        return std::make_unique<VideoPlayCtr>(std::move(deps));
    };
    openers.videoPlay = registry.registerService(std::make_unique<VideoPlayOpener>(registry, makePlayCtr, navigate));

    auto makeLiveCtr = [&registry, mpvOptions]() {
        LivePlayerCtr::Deps deps;
        fillPlayerPageDeps(deps, registry, mpvOptions);
        deps.epg = registry.lookup<EpgService>();
        return std::make_unique<LivePlayerCtr>(std::move(deps));
    };
    openers.livePlayer = registry.registerService(std::make_unique<LivePlayerOpener>(registry, makeLiveCtr, navigate));

    // These four are looked up once, here, and captured as pointers. They must be registered
    // before this function runs, since a later registration would not reach the captured values.
    auto *database = registry.lookup<DatabaseService>();
    auto *settings = registry.lookup<SettingService>();
    auto *drivers = registry.lookup<DriverManager>();
    auto *toast = registry.lookup<ToastService>();

    // The detail page's controller plays through the video opener, which opens the detail page:
    // the one made second is given to the other's factory once it exists.
    auto video = std::make_shared<VideoOpener *>(nullptr);
    // The lambda shares the cell, not its present value, which is still null. `*video` is read
    // when a controller is made, so no detail page may be opened before the last assignment below.
    auto makeDetailCtr = [&registry, database, settings, drivers, toast, video]() {
        return std::make_unique<VideoDetailCtr>(VideoDetailCtr::Deps{database, settings, drivers, toast, *video,
                                                                     registry.lookup<PlayProgressReporter>()});
    };
    openers.videoDetail = registry.registerService(std::make_unique<VideoDetailOpener>(registry, makeDetailCtr,
                                                                                       navigate));

    VideoOpener::Deps deps;
    deps.database = database;
    deps.settings = settings;
    deps.drivers = drivers;
    deps.toast = toast;
    deps.loadingDialog = registry.lookup<LoadingDialogService>();
    // Captures just the opener's pointer, because `openers` is a local. The bean and the opened
    // video arrive by value and are moved on, and the opener's result goes back to the caller.
    deps.openVideoPlayPage = [player = openers.videoPlay](int sourceIndex, int episodeIndex, VideoBean item,
                                                          OpenedVideo opened) {
        return player->openVideoPlayPage(sourceIndex, episodeIndex, std::move(item), std::move(opened));
    };
    deps.openVideoDetailPage = [detail = openers.videoDetail](VideoBean item, OpenedVideo opened) {
        return detail->openVideoDetailPage(std::move(item), std::move(opened));
    };
    openers.video = registry.registerService(std::make_unique<VideoOpener>(std::move(deps)));
    *video = openers.video;
    return openers;
}
