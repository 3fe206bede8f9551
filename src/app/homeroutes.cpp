#include "app/homeroutes.h"

#include "app/router.h"
#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/pages/libraryctr.h"
#include "library/store/librarystore.h"
#include "pages/home/homectr.h"
#include "ui/toastservice.h"

using namespace Qt::StringLiterals;

void registerHomeRoutes(Router &router)
{
    router.setPage(u"/home"_s, QUrl(u"qrc:/Tavolen/Pages/qml/HomePage.qml"_s));
    Router *r = &router;
    router.setBinding(u"/home"_s, [r](RouteContext &ctx) -> QObject * {
        ServiceRegistry &registry = ctx.registry;
        HomeCtr::Deps deps;
        deps.registry = &registry;
        deps.settings = registry.lookup<SettingService>();
        deps.tabs = HomeTabDeps{registry.lookup<DatabaseService>(), deps.settings, registry.lookup<DriverManager>()};
        deps.tvMode = deps.settings && deps.settings->isTvMode();
        deps.navigate = [r](const QString &route, const QVariantMap &args) { r->push(route, args); };
        const ServiceRegistry::Owner owner = ctx.owner;
        // The library tab shows the library page without its title bar, on a controller of its own.
        deps.libraryPageCtr = [&registry, owner]() -> QObject * {
            LibraryPageDeps pageDeps;
            pageDeps.database = registry.lookup<DatabaseService>();
            pageDeps.settings = registry.lookup<SettingService>();
            pageDeps.store = registry.lookup<LibraryStore>();
            pageDeps.drivers = registry.lookup<DriverManager>();
            pageDeps.toast = registry.lookup<ToastService>();
            return registry.registerService(std::make_unique<LibraryCtr>(pageDeps), u"home"_s, owner);
        };
        return registry.registerService(std::make_unique<HomeCtr>(std::move(deps)), ctx.tag, ctx.owner);
    });
}

void connectHomeTabs(ServiceRegistry &registry, LibraryStore &store)
{
    connectHomeTabReload(registry, store);
}
