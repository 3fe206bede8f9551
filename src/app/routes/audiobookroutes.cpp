/*
 * Binds the audiobook list and detail pages to controllers made from the route's arguments. Both
 * bindings fill the same three dependencies through one template, and the detail page adds the
 * player service. The registry takes over each controller under the route's tag and owner, and the
 * binding hands back a plain pointer that QML must not delete.
 */
#include "app/routes/audiobookroutes.h"

#include "app/router.h"
#include "audiobook/audiobookplayerservice.h"
#include "audiobook/detail/audiobookdetailctr.h"
#include "audiobook/list/audiobooklistctr.h"
#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/store/libraryrepository.h"

#include <QJSEngine>

using namespace Qt::StringLiterals;

namespace {

// Works for any Deps type with the fields drivers, findLibrary and navigate, which lets two
// unrelated controller structs share this code.
template<typename Deps>
Deps audiobookDeps(Router *router, ServiceRegistry &registry)
{
    Deps deps;
    deps.drivers = registry.lookup<DriverManager>();
    // The two services are looked up once, here, and kept in the callback, but the library itself
    // is read at each call, so the controller does not work on a stored copy. Both services must
    // outlive the callback.
    deps.findLibrary = [database = registry.lookup<DatabaseService>(),
                        settings = registry.lookup<SettingService>()](qint64 libraryId) {
        return LibraryRepository::readLibrary(database, settings, libraryId);
    };
    deps.navigate = [router](const QString &route, const QVariantMap &args) { return router->push(route, args); };
    return deps;
}

} // namespace

void registerAudiobookRoutes(Router &router)
{
    router.setPage(u"/audiobook_list"_s, QUrl(u"qrc:/Tavolen/Audiobook/qml/AudiobookListPage.qml"_s));
    router.setPage(u"/audiobook_detail"_s, QUrl(u"qrc:/Tavolen/Audiobook/qml/AudiobookDetailPage.qml"_s));
    Router *r = &router;
    router.setBinding(u"/audiobook_list"_s, [r](RouteContext &ctx) -> QObject * {
        const QVariantMap &a = ctx.args;
        std::optional<int> filterType;
        // Absence is kept apart from zero: without this test a missing filterType would read as 0
        // and look like a chosen filter. The text filter below is treated the same way, so an
        // empty text still counts as given.
        if (a.contains(u"filterType"_s))
            filterType = a.value(u"filterType"_s).toInt();
        std::optional<QString> filter;
        if (a.contains(u"filter"_s))
            filter = a.value(u"filter"_s).toString();
        auto *ctr = ctx.registry.registerService(
            std::make_unique<AudiobookListCtr>(audiobookDeps<AudiobookListCtr::Deps>(r, ctx.registry),
                                               a.value(u"libraryId"_s).toLongLong(),
                                               a.value(u"librariesId"_s).toString(), filterType, filter),
            ctx.tag, ctx.owner);
        // The registry owns the controller. Without this call the QML engine could take a
        // parentless object as its own and let the garbage collector delete it.
        QJSEngine::setObjectOwnership(ctr, QJSEngine::CppOwnership);
        return ctr;
    });
    router.setBinding(u"/audiobook_detail"_s, [r](RouteContext &ctx) -> QObject * {
        auto deps = audiobookDeps<AudiobookDetailCtr::Deps>(r, ctx.registry);
        deps.player = ctx.registry.lookup<AudiobookPlayerService>();
        auto *ctr = ctx.registry.registerService(
            std::make_unique<AudiobookDetailCtr>(std::move(deps), ctx.args.value(u"libraryId"_s).toLongLong(),
                                                 ctx.args.value(u"audiobookId"_s).toString()),
            ctx.tag, ctx.owner);
        QJSEngine::setObjectOwnership(ctr, QJSEngine::CppOwnership);
        return ctr;
    });
}
