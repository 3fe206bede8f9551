#include "app/routes/exchangeroutes.h"

#include "app/router.h"
#include "exchange/datashareservices.h"

using namespace Qt::StringLiterals;

void registerExchangeRoutes(Router &router)
{
    router.setPage(u"/dataCenter"_s, QUrl(u"qrc:/Tavolen/Exchange/qml/DataCenterPage.qml"_s));
    router.setPage(u"/dataShare"_s, QUrl(u"qrc:/Tavolen/Exchange/qml/DataSharePage.qml"_s));
    router.setPage(u"/dataReceive"_s, QUrl(u"qrc:/Tavolen/Exchange/qml/DataReceivePage.qml"_s));
    // The page drives the global service, which outlives it; leaving the page stops the server.
    router.setBinding(u"/dataReceive"_s,
                      [](RouteContext &ctx) -> QObject * { return ctx.registry.lookup<DataReceiveService>(); });
}
