/*
 * Connects the home and history pages to their controllers and gathers what the home tabs need.
 * The home binding fills one large dependency struct in steps: services, navigation callbacks, tab
 * openers, then factories for the assistant sheet and for the library and history controllers.
 * Those factories run later than the binding and register under the home route's owner, so what
 * they make is tied to that route. The history controller is registered through one helper for
 * both of its users. Router and registry are kept by pointer or reference and must outlive the
 * callbacks.
 */
#include "app/routes/homeroutes.h"

#include "audiobook/audiobookplayerservice.h"

#include "app/router.h"
#include "app/routes/assistantroutes.h"
#include "app/routes/routeopeners.h"
#include "core/async/background.h"
#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "core/update/updateservice.h"
#include "library/driver/drivermanager.h"
#include "library/driver/trendsource.h"
#include "library/pages/libraryctr.h"
#include "library/store/librarystore.h"
#include "library/progress/playprogressreporter.h"
#include "music/musicplayerservice.h"
#include "pages/home/homectr.h"
#include "pages/video/history/historyctr.h"
#include "pages/video/videoopener.h"
#include "player/liveplay/liveplayeropener.h"
#include "ui/shell/loadingdialogservice.h"
#include "ui/shell/toastservice.h"

#include <QJSEngine>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// The history page's controller, shared by "/history" and the home page's history tab: each
// holder registers it with its own route as owner, so it lives while either is open.
HistoryCtr *registerHistoryCtr(const RouteOpeners &openers, ServiceRegistry &registry, ServiceRegistry::Owner owner)
{
    HistoryCtr::Deps deps;
    deps.database = registry.lookup<DatabaseService>();
    deps.toast = registry.lookup<ToastService>();
    deps.openVideo = openers.openVideo();
    // The tag is empty for both holders, so their registrations differ in the owner alone.
    HistoryCtr *ctr = registry.registerService(std::make_unique<HistoryCtr>(std::move(deps)), {}, owner);
    // Keeps an open history list current when playback progress is saved. Qt drops the connection
    // once the reporter or the controller is destroyed, so nothing has to disconnect it.
    if (auto *reporter = registry.lookup<PlayProgressReporter>())
        QObject::connect(reporter, &PlayProgressReporter::historySaved, ctr, &HistoryCtr::refresh);
    QJSEngine::setObjectOwnership(ctr, QJSEngine::CppOwnership);
    return ctr;
}

// What the home tabs open: the openers made before the routes and the shell's services.
void fillTabOpeners(HomeTabDeps &tabs, const RouteOpeners &openers, ServiceRegistry &registry)
{
    tabs.openVideo = openers.openVideo();
    // QPointer turns null when the opener is destroyed, which these long-lived callbacks need
    // because they may be called after that.
    tabs.openVideoWithOptions = [opener = QPointer<VideoOpener>(openers.video)](qint64 libraryId,
                                                                                const QString &videoId,
                                                                                VideoOpenOptions options) {
        runInBackground([opener, libraryId, videoId, options = std::move(options)]() -> QCoro::Task<> {
            // Tested inside the coroutine, at the point of use, because the opener may go away
            // between the request and the start of this body.
            if (!opener)
                co_return;
            auto opening = opener->openVideo(libraryId, videoId, options);
            co_await std::move(opening);
        });
    };
    tabs.openLivePlayer = [opener = QPointer<LivePlayerOpener>(openers.livePlayer)](int group, int channel,
                                                                                    LiveListBean list) {
        // Answers false when the opener no longer exists, so the caller sees that nothing was
        // opened.
        return opener && opener->openLivePlayer(group, channel, std::move(list));
    };
    tabs.music = registry.lookup<MusicPlayerService>();
    tabs.audiobook = registry.lookup<AudiobookPlayerService>();
    tabs.toast = registry.lookup<ToastService>();
    tabs.loadingDialog = registry.lookup<LoadingDialogService>();
    tabs.trends = registry.lookup<TrendSource>();
}

} // namespace

QUrl homePageUrl()
{
    return QUrl(u"qrc:/Tavolen/Pages/qml/HomePage.qml"_s);
}

void registerHomeRoutes(Router &router, const RouteOpeners &openers)
{
    router.setPage(u"/home"_s, homePageUrl());
    router.setPage(u"/history"_s, QUrl(u"qrc:/Tavolen/Pages/qml/HistoryPage.qml"_s));
    // The openers are copied into the binding, as it outlives this function and the reference
    // passed to it.
    router.setBinding(u"/history"_s, [openers](RouteContext &ctx) -> QObject * {
        return registerHistoryCtr(openers, ctx.registry, ctx.owner);
    });
    Router *r = &router;
    router.setBinding(u"/home"_s, [r, openers](RouteContext &ctx) -> QObject * {
        ServiceRegistry &registry = ctx.registry;
        HomeCtr::Deps deps;
        deps.registry = &registry;
        deps.settings = registry.lookup<SettingService>();
        deps.store = registry.lookup<LibraryStore>();
        // "/search" lists both arguments as optional texts, so they are passed as QString and
        // under exactly these names.
        auto openSearch = [r](const QString &type, const QString &key) {
            r->push(u"/search"_s, {{u"searchType"_s, type}, {u"searchKey"_s, key}});
        };
        deps.navigate = [r](const QString &route, const QVariantMap &args) { r->push(route, args); };
        // The struct is filled by position, so the order of these values must follow its
        // declaration. It also copies deps.settings and deps.navigate, which therefore have to be
        // set above.
        deps.tabs = HomeTabDeps{registry.lookup<DatabaseService>(),
                                deps.settings,
                                registry.lookup<DriverManager>(),
                                &registry,
                                {},
                                openSearch,
                                deps.navigate};
        // Must follow the assignment to deps.tabs, which replaces the whole struct and would wipe
        // the openers if they were filled in earlier.
        fillTabOpeners(deps.tabs, openers, registry);
        // Without an update service checkUpdate is not set.
        if (UpdateService *update = registry.lookup<UpdateService>())
            deps.checkUpdate = [update](bool manual) { update->checkUpdate(manual); };
        deps.assistantButton = assistantButtonUrl();
        deps.newAssistantSheet = assistantSheetFactory(*r, registry, openers);
        // The owner is copied because the factories below run after this call, when ctx may be
        // gone. They capture the registry itself by reference, not the context that led to it.
        const ServiceRegistry::Owner owner = ctx.owner;
        // The library tab shows the library page without its title bar, on a controller of its own.
        deps.libraryPageCtr = [&registry, owner]() -> QObject * {
            // Holds the same five services as libraryServiceDeps and sets no dialogs, unlike the
            // controller of "/library". It is registered with the fixed tag "home" instead of a
            // route's tag.
            LibraryPageDeps pageDeps;
            pageDeps.database = registry.lookup<DatabaseService>();
            pageDeps.settings = registry.lookup<SettingService>();
            pageDeps.store = registry.lookup<LibraryStore>();
            pageDeps.drivers = registry.lookup<DriverManager>();
            pageDeps.toast = registry.lookup<ToastService>();
            return registry.registerService(std::make_unique<LibraryCtr>(pageDeps), u"home"_s, owner);
        };
        deps.historyCtr = [openers, &registry, owner]() -> QObject * {
            return registerHistoryCtr(openers, registry, owner);
        };
        return registry.registerService(std::make_unique<HomeCtr>(std::move(deps)), ctx.tag, ctx.owner);
    });
}
