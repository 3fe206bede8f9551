/*
 * Shows the trend list with a controller that gets its data source from the registry and opens
 * further pages through the router.
 */
#include "app/routes/trendroutes.h"

#include "app/router.h"
#include "library/driver/trendsource.h"
#include "pages/video/trend/trendlistctr.h"

using namespace Qt::StringLiterals;

void registerTrendRoutes(Router &router)
{
    router.setPage(u"/trend_list"_s, QUrl(u"qrc:/Tavolen/Pages/qml/TrendListPage.qml"_s));
    Router *r = &router;
    router.setBinding(u"/trend_list"_s, [r](RouteContext &ctx) -> QObject * {
        TrendListCtr::Deps deps;
        deps.source = ctx.registry.lookup<TrendSource>();
        // The controller keeps this callback, so the router must outlive it.
        deps.navigate = [r](const QString &route, const QVariantMap &args) { r->push(route, args); };
        return registerTrendListCtr(ctx.registry, std::move(deps), ctx.owner);
    });
}
