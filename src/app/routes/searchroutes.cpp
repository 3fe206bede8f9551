/*
 * Opens the search page and supplies its controller. The binding first passes the requested search
 * to a controller that is already registered, if there is one, then calls the helper, which
 * gathers the services and navigation callbacks and registers a controller for the route's owner.
 */
#include "app/routes/searchroutes.h"

#include "app/router.h"
#include "app/routes/musicroutes.h"
#include "app/routes/routeopeners.h"
#include "audiobook/audiobookdetailopener.h"
#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/settings/settingservice.h"
#include "core/async/throttleutil.h"
#include "library/driver/drivermanager.h"
#include "pages/search/searchctr.h"
#include "ui/shell/toastservice.h"

#include <QFile>
#include <QJSEngine>

using namespace Qt::StringLiterals;

namespace {

SearchCtr *registerSearchCtr(Router &router, const RouteOpeners &openers, ServiceRegistry &registry,
                             ServiceRegistry::Owner owner)
{
    SearchCtr::Deps deps;
    deps.database = registry.lookup<DatabaseService>();
    deps.settings = registry.lookup<SettingService>();
    deps.drivers = registry.lookup<DriverManager>();
    deps.throttle = registry.lookup<ThrottleUtil>();
    deps.toast = registry.lookup<ToastService>();
    deps.http = registry.lookup<HttpClientFactory>();
    deps.userAgent = registry.lookup<UserAgentService>();
    deps.openVideo = openers.openVideo();
    // The callback below is kept by the controller, so the router must outlive it.
    Router *r = &router;
    deps.openAudiobookDetail = [r](const QString &audiobookId, qint64 libraryId) {
        openAudiobookDetail([r](const QString &route, const QVariantMap &args) { return r->push(route, args); },
                            audiobookId, libraryId);
    };
    deps.music = musicPageDeps(registry, router);
    // Go on with the pointer returned here, not the object just built, since an open search page
    // shares its controller. The tag is empty, in line with the untagged lookup in the binding.
    SearchCtr *ctr = registry.registerService(std::make_unique<SearchCtr>(std::move(deps)), {}, owner);
    // The registry owns the controller. Without this mark the QML engine could claim the
    // parentless object and delete it too.
    QJSEngine::setObjectOwnership(ctr, QJSEngine::CppOwnership);
    return ctr;
}

} // namespace

void registerSearchRoutes(Router &router, const RouteOpeners &openers)
{
    // Until the page is built into the pages module the route opens the placeholder page.
    if (QFile::exists(u":/Tavolen/Pages/qml/SearchPage.qml"_s))
        router.setPage(u"/search"_s, QUrl(u"qrc:/Tavolen/Pages/qml/SearchPage.qml"_s));
    Router *r = &router;
    // `openers` is copied, as the caller's reference need not last until the route opens. The
    // lookup must come before the registration, or a first opening would find its own new
    // controller and start a search on it. A missing argument reads as an empty string.
    router.setBinding(u"/search"_s, [r, openers](RouteContext &ctx) -> QObject * {
        // A search page already open (under the home page) searches too; the new page shares
        // its controller.
        if (SearchCtr *open = ctx.registry.lookup<SearchCtr>())
            open->startSearch(ctx.args.value(u"searchKey"_s).toString(), ctx.args.value(u"searchType"_s).toString());
        return registerSearchCtr(*r, openers, ctx.registry, ctx.owner);
    });
}
