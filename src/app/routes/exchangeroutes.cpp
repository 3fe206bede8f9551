/*
 * Sets up the pages for moving data between devices and for the TVBox import. The data centre and
 * share pages get no binding here, and receiving hands out the registry's existing service.
 * Sending and the import each build a controller around the shared library services and register
 * it under the route's tag and owner.
 */
#include "app/routes/exchangeroutes.h"

#include "app/router.h"
#include "app/routes/libraryroutes.h"
#include "core/http/httpclientfactory.h"
#include "core/settings/settingservice.h"
#include "exchange/datasend/datasendctr.h"
#include "exchange/datashareservices.h"
#include "exchange/tvbox/tvboximportctr.h"
#include "ui/shell/loadingdialogservice.h"
#include "ui/shell/toastservice.h"

using namespace Qt::StringLiterals;

namespace {

// The name is appended to a prefix that ends in a slash, so pass a bare file name such as
// "DataSendPage.qml".
QUrl exchangePageUrl(const QString &file)
{
    return QUrl(u"qrc:/Tavolen/Exchange/qml/"_s + file);
}

} // namespace

void registerExchangeRoutes(Router &router)
{
    router.setPage(u"/dataCenter"_s, exchangePageUrl(u"DataCenterPage.qml"_s));
    router.setPage(u"/dataShare"_s, exchangePageUrl(u"DataSharePage.qml"_s));
    router.setPage(u"/dataReceive"_s, exchangePageUrl(u"DataReceivePage.qml"_s));
    router.setPage(u"/dataSend"_s, exchangePageUrl(u"DataSendPage.qml"_s));
    router.setPage(u"/tvboxImport"_s, exchangePageUrl(u"TvBoxImportPage.qml"_s));
    // The page drives the global service, which outlives it; leaving the page stops the server.
    router.setBinding(u"/dataReceive"_s,
                      [](RouteContext &ctx) -> QObject * { return ctx.registry.lookup<DataReceiveService>(); });
    // The controller belongs to the route, but the sender it drives is looked up in the registry
    // and not made here, so closing the page does not by itself end that service.
    router.setBinding(u"/dataSend"_s, [](RouteContext &ctx) -> QObject * {
        SendDialogDeps deps;
        deps.sender = ctx.registry.lookup<DataSendService>();
        deps.settings = ctx.registry.lookup<SettingService>();
        deps.toast = ctx.registry.lookup<ToastService>();
        // The plain service set is enough here: it comes without the import and export dialogs
        // that the library pages get.
        deps.library = libraryServiceDeps(ctx.registry);
        return ctx.registry.registerService(std::make_unique<DataSendCtr>(deps), ctx.tag, ctx.owner);
    });
    // Takes its messages through the loading dialog service, where sending uses the toast service.
    router.setBinding(u"/tvboxImport"_s, [](RouteContext &ctx) -> QObject * {
        TvBoxImportCtr::Deps deps;
        deps.library = libraryServiceDeps(ctx.registry);
        deps.http = ctx.registry.lookup<HttpClientFactory>();
        deps.loading = ctx.registry.lookup<LoadingDialogService>();
        return ctx.registry.registerService(std::make_unique<TvBoxImportCtr>(deps), ctx.tag, ctx.owner);
    });
}
