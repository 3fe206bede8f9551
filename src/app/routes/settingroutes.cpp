/*
 * Sets up the settings page and gathers what its controller needs. Each opening of the route
 * builds the deps afresh from the registry and the configured links, then registers a controller
 * under the route's tag and owner.
 */
#include "app/routes/settingroutes.h"

#include "app/router.h"
#include "app/settings/settingctr.h"
#include "core/i18n/languageservice.h"
#include "core/settings/settingservice.h"
#include "core/update/updateservice.h"
#include "library/store/librarystore.h"
#include "player/cache/mediacacheservice.h"
#include "ui/images/imagecacheservice.h"
#include "ui/theme/themeservice.h"
#include "ui/shell/toastservice.h"

using namespace Qt::StringLiterals;

#ifndef TAVOLEN_QQ_GROUP_URL
// A definition given by the build wins, because the fallback applies only when the macro is not
// yet defined.
#define TAVOLEN_QQ_GROUP_URL ""
#endif
#ifndef TAVOLEN_TELEGRAM_URL
#define TAVOLEN_TELEGRAM_URL ""
#endif
#ifndef TAVOLEN_SITE_URL
#define TAVOLEN_SITE_URL ""
#endif

SettingLinks buildSettingLinks()
{
    // Strict parsing turns a malformed address into an invalid QUrl instead of a corrected one.
    const auto url = [](const char *text) { return QUrl(QString::fromUtf8(text), QUrl::StrictMode); };
    // The values are matched to the fields of SettingLinks by position, so their order has to
    // follow the struct's.
    return {url(TAVOLEN_QQ_GROUP_URL), url(TAVOLEN_TELEGRAM_URL), url(TAVOLEN_SITE_URL)};
}

SettingCtr::Deps settingCtrDeps(ServiceRegistry &r)
{
    SettingCtr::Deps deps;
    deps.settings = r.lookup<SettingService>();
    deps.theme = r.lookup<ThemeService>();
    deps.language = r.lookup<LanguageService>();
    deps.images = r.lookup<ImageCacheService>();
    deps.videoCache = r.lookup<VideoCacheService>();
    deps.audioCache = r.lookup<AudioCacheService>();
    deps.store = r.lookup<LibraryStore>();
    deps.toast = r.lookup<ToastService>();
    deps.links = buildSettingLinks();
    // Without an update service checkUpdate stays unset. Otherwise it holds the raw pointer, so
    // the service must outlive the controller.
    if (UpdateService *update = r.lookup<UpdateService>())
        deps.checkUpdate = [update](bool manual) { update->checkUpdate(manual); };
    return deps;
}

void registerSettingRoutes(Router &router)
{
    router.setPage(u"/setting"_s, QUrl(u"qrc:/Tavolen/App/qml/SettingPage.qml"_s));
    router.setBinding(u"/setting"_s, [](RouteContext &ctx) -> QObject * {
        // One controller for the page and the home page's tab: the second opening shares it.
        return ctx.registry.registerService(std::make_unique<SettingCtr>(settingCtrDeps(ctx.registry)), ctx.tag,
                                            ctx.owner);
    });
}
