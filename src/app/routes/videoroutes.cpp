#include "app/routes/videoroutes.h"

#include "app/router.h"
#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "pages/video/detail/videodetailctr.h"
#include "pages/video/detail/videodetailopener.h"
#include "pages/video/videoopener.h"
#include "player/videoplay/videoplayopener.h"
#include "ui/shell/loadingdialogservice.h"
#include "ui/shell/toastservice.h"

using namespace Qt::StringLiterals;

void registerVideoRoutes(Router &router, ServiceRegistry &registry)
{
    auto *database = registry.lookup<DatabaseService>();
    auto *settings = registry.lookup<SettingService>();
    auto *drivers = registry.lookup<DriverManager>();
    auto *toast = registry.lookup<ToastService>();

    VideoOpener::Deps deps;
    deps.database = database;
    deps.settings = settings;
    deps.drivers = drivers;
    deps.toast = toast;
    deps.loadingDialog = registry.lookup<LoadingDialogService>();
    if (VideoPlayOpener *player = registry.lookup<VideoPlayOpener>()) {
        deps.openVideoPlayPage = [player](int sourceIndex, int episodeIndex, VideoBean item) {
            return player->openVideoPlayPage(sourceIndex, episodeIndex, std::move(item));
        };
    }
    deps.openVideoDetailPage = [&registry](VideoBean item) {
        auto *detail = registry.lookup<VideoDetailOpener>();
        return detail && detail->openVideoDetailPage(std::move(item));
    };
    VideoOpener *opener = registry.registerService(std::make_unique<VideoOpener>(std::move(deps)));

    auto makeDetailCtr = [database, settings, drivers, toast, opener]() {
        return std::make_unique<VideoDetailCtr>(VideoDetailCtr::Deps{database, settings, drivers, toast, opener});
    };
    auto navigate = [&router](const QString &route) { return router.push(route); };
    VideoDetailOpener *detail = registry.registerService(std::make_unique<VideoDetailOpener>(registry, makeDetailCtr,
                                                                                             navigate));

    router.setPage(u"/videoDetail"_s, QUrl(u"qrc:/Tavolen/Pages/qml/VideoDetailPage.qml"_s));
    router.setBinding(u"/videoDetail"_s, [detail](RouteContext &ctx) -> QObject * { return detail->adopt(ctx.owner); });
}
