/*
 * Connects the settings subpages to their controllers. Each binding looks up its services when the
 * route opens and registers a controller under the route's tag and owner. The three API source
 * pages differ only in controller type, route and page file, so one template binds them, while the
 * home and AI pages fill deps of their own.
 */
#include "app/routes/settingsubpageroutes.h"

#include "app/settings/apisourcectr.h"
#include "app/settings/homesettingctr.h"
#include "app/settings/settingctr.h"
#include "app/router.h"
#include "assistant/settings/aisettingctr.h"
#include "core/settings/settingservice.h"
#include "player/liveplay/epgservice.h"
#include "ui/shell/toastservice.h"

using namespace Qt::StringLiterals;

namespace {

QUrl settingSubpageUrl(const QString &file)
{
    // The file name is simply appended: "EpgApiPage.qml" gives
    // "qrc:/Tavolen/App/qml/EpgApiPage.qml".
    return QUrl(u"qrc:/Tavolen/App/qml/"_s + file);
}

ApiSourceCtr::Deps apiSourceRouteDeps(ServiceRegistry &registry)
{
    ApiSourceCtr::Deps deps;
    deps.settings = registry.lookup<SettingService>();
    deps.toast = registry.lookup<ToastService>();
    deps.epg = registry.lookup<EpgService>();
    return deps;
}

// Ctr must be constructible from ApiSourceCtr::Deps. The type is fixed at compile time, so the
// binding captures nothing and each route registers its own controller class.
template<typename Ctr>
void bindApiSourceRoute(Router &router, const QString &route, const QString &page)
{
    router.setPage(route, settingSubpageUrl(page));
    router.setBinding(route, [](RouteContext &ctx) -> QObject * {
        return ctx.registry.registerService(std::make_unique<Ctr>(apiSourceRouteDeps(ctx.registry)), ctx.tag,
                                            ctx.owner);
    });
}

} // namespace

void registerSettingSubpageRoutes(Router &router)
{
    router.setPage(u"/homeSetting"_s, settingSubpageUrl(u"HomeSettingPage.qml"_s));
    router.setBinding(u"/homeSetting"_s, [](RouteContext &ctx) -> QObject * {
        HomeSettingCtr::Deps deps;
        deps.settings = ctx.registry.lookup<SettingService>();
        deps.toast = ctx.registry.lookup<ToastService>();
        return ctx.registry.registerService(std::make_unique<HomeSettingCtr>(deps), ctx.tag, ctx.owner);
    });
    // This page belongs to the Assistant module, so its address is written out and does not use
    // the helper's App prefix.
    router.setPage(u"/aiSetting"_s, QUrl(u"qrc:/Tavolen/Assistant/qml/AiSettingPage.qml"_s));
    router.setBinding(u"/aiSetting"_s, [](RouteContext &ctx) -> QObject * {
        AiSettingCtr::Deps deps;
        deps.settings = ctx.registry.lookup<SettingService>();
        deps.toast = ctx.registry.lookup<ToastService>();
        // `ctx` belongs to this one binding call, so the callback keeps the registry's address. It
        // looks the settings controller up at each change, and nothing happens when none is
        // registered.
        ServiceRegistry *registry = &ctx.registry;
        // The settings page (or the home page's tab) shows the switch from its own copy.
        deps.settingsChanged = [registry] {
            if (SettingCtr *page = registry->lookup<SettingCtr>())
                page->reloadAiSetting();
        };
        return ctx.registry.registerService(std::make_unique<AiSettingCtr>(deps), ctx.tag, ctx.owner);
    });
    bindApiSourceRoute<DanMuApiCtr>(router, u"/danMuApi"_s, u"DanMuApiPage.qml"_s);
    bindApiSourceRoute<EpgApiCtr>(router, u"/epgApi"_s, u"EpgApiPage.qml"_s);
    bindApiSourceRoute<CmsParseApiCtr>(router, u"/cmsParseApi"_s, u"CmsParseApiPage.qml"_s);
}
