/*
 * Opens the library list, edit and batch pages and collects the services they share.
 * libraryServiceDeps gives the plain set and is also used by other routes; libraryRouteDeps adds
 * the import and export dialogs for the three pages here. Each binding builds a fresh dependency
 * set and moves a new controller into the registry under the route's owner.
 */
#include "app/routes/libraryroutes.h"

#include "app/router.h"
#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/settings/settingservice.h"
#include "exchange/libraryshare/libraryexportdialogstate.h"
#include "exchange/libraryshare/libraryimportdialogstate.h"
#include "library/driver/drivermanager.h"
#include "library/pages/librarybatchctr.h"
#include "library/pages/libraryctr.h"
#include "library/pages/libraryeditctr.h"
#include "library/store/librarystore.h"
#include "ui/shell/toastservice.h"

using namespace Qt::StringLiterals;

// Results of the lookups are stored as they come, without a test for a service that is not
// registered.
LibraryPageDeps libraryServiceDeps(ServiceRegistry &registry)
{
    LibraryPageDeps deps;
    deps.database = registry.lookup<DatabaseService>();
    deps.settings = registry.lookup<SettingService>();
    deps.store = registry.lookup<LibraryStore>();
    deps.drivers = registry.lookup<DriverManager>();
    deps.toast = registry.lookup<ToastService>();
    return deps;
}

namespace {

LibraryPageDeps libraryRouteDeps(ServiceRegistry &registry)
{
    LibraryPageDeps deps = libraryServiceDeps(registry);
    LibraryShareDeps share;
    // Copied before the dialogs are filled in, so the dialog states get the services alone. Moved
    // below, the copy would also carry the dialog addresses and factories.
    share.library = deps;
    share.http = registry.lookup<HttpClientFactory>();
    deps.dialogs.importDialog = QUrl(u"qrc:/Tavolen/Exchange/qml/LibraryImportDialog.qml"_s);
    deps.dialogs.exportDialog = QUrl(u"qrc:/Tavolen/Exchange/qml/LibraryExportDialog.qml"_s);
    // `share` is captured by value, since the dialog is opened long after this function has
    // returned. The new state is handed the owner as its parent argument.
    deps.dialogs.makeImportState = [share](QObject *owner) -> QObject * {
        return new LibraryImportDialogState(share, owner);
    };
    deps.dialogs.makeExportState = [share](QObject *owner) -> QObject * {
        return new LibraryExportDialogState(share, owner);
    };
    return deps;
}

QUrl libraryPageUrl(const QString &file)
{
    return QUrl(u"qrc:/Tavolen/Library/qml/"_s + file);
}

} // namespace

void registerLibraryRoutes(Router &router)
{
    router.setPage(u"/library"_s, libraryPageUrl(u"LibraryPage.qml"_s));
    router.setPage(u"/libraryEdit"_s, libraryPageUrl(u"LibraryEditPage.qml"_s));
    router.setPage(u"/libraryBatch"_s, libraryPageUrl(u"LibraryBatchPage.qml"_s));
    router.setBinding(u"/library"_s, [](RouteContext &ctx) -> QObject * {
        return ctx.registry.registerService(std::make_unique<LibraryCtr>(libraryRouteDeps(ctx.registry)), ctx.tag,
                                            ctx.owner);
    });
    // The owner's number is added to the tag to keep openings apart: with an empty tag, owners 7
    // and 8 register under "#7" and "#8".
    router.setBinding(u"/libraryEdit"_s, [](RouteContext &ctx) -> QObject * {
        const int type = ctx.args.value(u"libraryType"_s).toInt();
        std::optional<qint64> id;
        // The id stays nullopt when the route was opened without one. Reading it without this test
        // would give 0, which the form could not tell from a real id.
        if (ctx.args.contains(u"libraryId"_s))
            id = ctx.args.value(u"libraryId"_s).toLongLong();
        // One form per opening: a second form must not share the first one's texts.
        return ctx.registry.registerService(std::make_unique<LibraryEditCtr>(libraryRouteDeps(ctx.registry), type, id),
                                            ctx.tag + u'#' + QString::number(ctx.owner), ctx.owner);
    });
    router.setBinding(u"/libraryBatch"_s, [](RouteContext &ctx) -> QObject * {
        return ctx.registry.registerService(std::make_unique<LibraryBatchCtr>(libraryRouteDeps(ctx.registry)), ctx.tag,
                                            ctx.owner);
    });
}
