#include "app/homeroutes.h"

#include "app/router.h"
#include "core/db/databaseservice.h"
#include "core/registry/hometabshost.h"
#include "core/settings/settingservice.h"
#include "core/update/updateservice.h"
#include "library/driver/drivermanager.h"
#include "library/pages/libraryctr.h"
#include "library/store/librarystore.h"
#include "pages/home/homectr.h"
#include "pages/home/vodhomectr.h"
#include "ui/toastservice.h"

using namespace Qt::StringLiterals;

namespace {

// What the home settings page asks of the open home page, found in the registry at each call:
// the home controller of this route and the video tab's controller.
class HomeTabsOfRoute final : public HomeTabsHost
{
public:
    HomeTabsOfRoute(ServiceRegistry &registry, QString tag) : m_registry(registry), m_tag(std::move(tag)) {}
    QCoro::Task<> loadHomeTabs() override
    {
        if (HomeCtr *home = m_registry.lookup<HomeCtr>(m_tag))
            home->loadHomeTabs();
        co_return;
    }

private:
    ServiceRegistry &m_registry;
    QString m_tag;
};

class VodLibrariesOfHome final : public VodLibrariesHost
{
public:
    explicit VodLibrariesOfHome(ServiceRegistry &registry) : m_registry(registry) {}
    QCoro::Task<> loadLibraries() override
    {
        if (VodHomeCtr *vod = m_registry.lookup<VodHomeCtr>())
            vod->loadLibraries();
        co_return;
    }

private:
    ServiceRegistry &m_registry;
};

} // namespace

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
        if (UpdateService *update = registry.lookup<UpdateService>())
            deps.checkUpdate = [update](bool manual) { update->checkUpdate(manual); };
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
        // The home settings page reaches the open home page through these while the route lives.
        registry.registerService<HomeTabsHost>(std::make_unique<HomeTabsOfRoute>(registry, ctx.tag), {}, ctx.owner);
        registry.registerService<VodLibrariesHost>(std::make_unique<VodLibrariesOfHome>(registry), {}, ctx.owner);
        return registry.registerService(std::make_unique<HomeCtr>(std::move(deps)), ctx.tag, ctx.owner);
    });
}

void connectHomeTabs(ServiceRegistry &registry, LibraryStore &store)
{
    connectHomeTabReload(registry, store);
}
