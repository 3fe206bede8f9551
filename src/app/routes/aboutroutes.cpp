/*
 * Gives "/agree" its page and a controller built from the registry's HTTP client factory and the
 * file host's address, registered under the route's tag and owner, while "/sponsor" gets a page
 * and no binding here.
 */
#include "app/routes/aboutroutes.h"

#include "app/about/agreectr.h"
#include "app/router.h"
#include "core/http/httpclientfactory.h"
#include "core/update/ownhosts.h"

using namespace Qt::StringLiterals;

void registerAboutRoutes(Router &router)
{
    router.setPage(u"/agree"_s, QUrl(u"qrc:/Tavolen/App/qml/AgreePage.qml"_s));
    router.setBinding(u"/agree"_s, [](RouteContext &ctx) -> QObject * {
        AgreeCtr::Deps deps;
        deps.http = ctx.registry.lookup<HttpClientFactory>();
        deps.baseUrl = OwnHosts::fileHostUrl();
        return ctx.registry.registerService(std::make_unique<AgreeCtr>(deps), ctx.tag, ctx.owner);
    });
    router.setPage(u"/sponsor"_s, QUrl(u"qrc:/Tavolen/App/qml/SponsorPage.qml"_s));
}
