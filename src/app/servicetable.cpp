/*
 * Builds the start-up list: named entries in two phases, each a function that registers its
 * service and returns a task covering whatever must be awaited. Building the table starts nothing;
 * services appear in the shared registry as the entries run. The order is therefore a rule: a
 * direct lookup needs its service registered by an earlier entry, and what comes later is reached
 * through a function called at the time of use. An entry ends when its start is done, or at once
 * when it has none or hands it to the background.
 */
#include "app/servicetable.h"

#include "core/async/background.h"

#include "app/routes/libraryroutes.h"
#include "app/trayservice.h"
#include "app/windowservice.h"
#include "audiobook/audiobookplayerservice.h"
#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "drivers/builtin/builtindrivers.h"
#include "drivers/tmdb/tmdbtrendsource.h"
#include "library/driver/drivermanager.h"
#include "library/progress/playprogressreporter.h"
#include "library/store/libraryrepository.h"
#include "core/http/useragentservice.h"
#include "core/i18n/languageservice.h"
#include "ui/input/gamepadinput.h"
#include "ui/images/imagecacheservice.h"
#include "core/registry/serviceregistry.h"
#include "core/settings/settingservice.h"
#include "core/stats/analyticsservice.h"
#include "core/update/ownhosts.h"
#include "core/update/updateservice.h"
#include "exchange/datashare/receivedialoghost.h"
#include "exchange/datashareservices.h"
#include "music/audioplayerservice.h"
#include "music/musicplayerservice.h"
#include "player/danmaku/danmakuservice.h"
#include "player/liveplay/epgservice.h"
#include "player/cache/mediacacheservice.h"
#include "ui/theme/screenbrightnessservice.h"
#include "ui/theme/themeservice.h"
#include "ui/shell/loadingdialogservice.h"
#include "ui/shell/toastservice.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

// Creates and registers T, then awaits its start.
template<typename T, typename Start>
ServiceInit started(ServiceRegistry &registry, QString name, Start start)
{
    // The service is registered before its start is awaited, so a lookup during the start already
    // finds it. A coroutine lambda reads its captures from the closure, so the entry must stay
    // alive until its task has finished, and the registry too.
    return {std::move(name), [&registry, start]() -> QCoro::Task<> {
                T *service = registry.registerService(std::make_unique<T>());
                co_await start(*service);
            }};
}

// Creates and registers T; its start runs in the background and nobody waits for it.
template<typename T, typename Start>
ServiceInit background(ServiceRegistry &registry, QString name, Start start)
{
    return {std::move(name), [&registry, start]() -> QCoro::Task<> {
                T *service = registry.registerService(std::make_unique<T>());
                runInBackground([service, start]() -> QCoro::Task<> { co_await start(*service); });
                co_return;
            }};
}

// Creates and registers T; it has no start of its own.
template<typename T>
ServiceInit registered(ServiceRegistry &registry, QString name)
{
    // The co_return makes the lambda a coroutine, so the entry yields a task like the others, one
    // with nothing to wait for.
    return {std::move(name), [&registry]() -> QCoro::Task<> {
                registry.registerService(std::make_unique<T>());
                co_return;
            }};
}

} // namespace

// Reads the registry at the time of the call, so the HTTP factory and the settings must be
// registered by then.
UpdateService::Deps updateServiceDeps(ServiceRegistry &registry)
{
    UpdateService::Deps deps;
    deps.http = registry.lookup<HttpClientFactory>();
    deps.settings = registry.lookup<SettingService>();
    // Must be set before the loopback test further down, which reads it back from the deps.
    deps.baseUrl = OwnHosts::fileHostUrl();
    deps.version = QCoreApplication::applicationVersion();
    deps.buildNumber = OwnHosts::buildNumberText();
    // The toasts are looked up for each message, so this function may be made before they are
    // registered. Until then a message is dropped.
    deps.showToast = [&registry](const QString &message) {
        if (auto *toast = registry.lookup<ToastService>())
            toast->showToast(message);
    };
    deps.dialog.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    // A run against a local file host may fetch its package over plain http.
    deps.dialog.allowLoopbackHttp = OwnHosts::isLoopbackHttp(QUrl(deps.baseUrl));
    return deps;
}

// The entries refer to the registry, which must outlive the table, and hold their own copies of
// the other arguments. They are meant to run in list order, phase1 before phase2, because later
// entries look up what earlier ones registered.
ServiceTable buildServiceTable(ServiceRegistry &registry, bool hostTvMode, QString tmdbApiKeyDefault,
                               MpvOptionList audioMpvOptions)
{
    ServiceTable t;
    t.phase1.push_back(started<SettingService>(registry, u"SettingService"_s,
                                               [hostTvMode, tmdbApiKeyDefault](SettingService &s) {
                                                   // Both values are put in place before init runs, so
                                                   // they are already there while the settings start.
                                                   // The returned task is what the entry awaits.
                                                   s.setTvMode(hostTvMode);
                                                   s.setTmdbApiKeyDefault(tmdbApiKeyDefault);
                                                   return s.init();
                                               }));
    // The HTTP clients and the driver cache: built right after the settings they read.
    t.phase1.push_back({u"DriverManager"_s, [&registry]() -> QCoro::Task<> {
                            // The settings entry has to run first: this pointer goes to the HTTP
                            // factory and is dereferenced for the trend source.
                            auto *settings = registry.lookup<SettingService>();
                            auto *http = registry.registerService(std::make_unique<HttpClientFactory>(settings));
                            auto *drivers = registry.registerService(std::make_unique<DriverManager>());
                            // The two hooks link the caches. A settings change reported by the
                            // HTTP factory clears the drivers, and clearing the drivers closes the
                            // clients, so no driver goes on with a client made from old settings.
                            // Each hook holds a raw pointer to the other object, so both must live
                            // until the last call.
                            drivers->setClearHook([http] { http->closeAllClients(); });
                            http->setSettingsChangedHook([drivers] { drivers->clear(); });
                            // The public trend lists (TMDB), read by the trend pages.
                            registry.registerService<TrendSource>(std::make_unique<TmdbTrendSource>(http, *settings));
                            co_return;
                        }});
    t.phase1.push_back(started<DatabaseService>(registry, u"DatabaseService"_s,
                                                [](DatabaseService &s) { return s.init(); }));
    t.phase1.push_back({u"AudioPlayerService"_s, [&registry, audioMpvOptions]() -> QCoro::Task<> {
                            AudioPlayerService::Deps deps;
                            deps.settings = registry.lookup<SettingService>();
                            deps.mpvOptions = audioMpvOptions;
                            // The audio stream cache starts later, with the other services.
                            deps.audioCache = [&registry]() -> MediaCacheService * {
                                // Looked up by its concrete type and returned as the base type the
                                // player asks for. Since this happens at each call, the player
                                // picks up the cache once that entry has run.
                                return registry.lookup<AudioCacheService>();
                            };
                            deps.mediaControls = true;
                            // The image cache is also registered in the second phase, so it is
                            // passed as a function for the same reason.
                            deps.images = [&registry] { return registry.lookup<ImageCacheService>(); };
                            // Brings the application to the front. It takes the first top-level
                            // window that is a QQuickWindow, skips other kinds and stops after
                            // that one. With no such window it does nothing.
                            deps.raiseWindow = [] {
                                const QWindowList windows = QGuiApplication::topLevelWindows();
                                for (QWindow *w : windows) {
                                    if (!qobject_cast<QQuickWindow *>(w))
                                        continue;
                                    if (w->windowState() & Qt::WindowMinimized)
                                        w->showNormal();
                                    else
                                        w->show();
                                    // Raising changes the stacking order and activating asks for
                                    // keyboard focus; neither does the other's work.
                                    w->raise();
                                    w->requestActivate();
                                    return;
                                }
                            };
                            auto *s = registry.registerService(std::make_unique<AudioPlayerService>(std::move(deps)));
                            // Awaited, so the audio player has finished its start before the
                            // entries after it attach to it.
                            co_await s->init();
                        }});

    // Everything from phase1 can be looked up directly from here on. Functions are used only for
    // services that are registered further down or after the table.
    auto &p = t.phase2;
    p.push_back({u"WindowService"_s, [&registry]() -> QCoro::Task<> {
                     auto *s =
                         registry.registerService(std::make_unique<WindowService>(registry.lookup<SettingService>()));
                     // Awaited, so the window's start is complete before this entry ends.
                     co_await s->init();
                 }});
    p.push_back({u"LanguageService"_s, [&registry]() -> QCoro::Task<> {
                     auto *service =
                         registry.registerService(std::make_unique<LanguageService>(registry.lookup<SettingService>()));
                     // The start goes to the background, so the next entries may run before the
                     // language service is ready. The inner lambda copies the service pointer,
                     // because this coroutine's locals are gone once the entry ends.
                     runInBackground([service]() -> QCoro::Task<> { co_await service->init(); });
                     co_return;
                 }});
    // The two user agent services must stay above the music player's entry, which looks them up
    // directly while it builds its driver services.
    p.push_back(registered<MediaBrowserUserAgentService>(registry, u"MediaBrowserUserAgentService"_s));
    p.push_back(registered<UserAgentService>(registry, u"UserAgentService"_s));
    p.push_back({u"ThemeService"_s, [&registry]() -> QCoro::Task<> {
                     auto *s =
                         registry.registerService(std::make_unique<ThemeService>(registry.lookup<SettingService>()));
                     // Unlike the language service, the theme is awaited, so later entries find it
                     // fully started.
                     co_await s->init();
                 }});
    p.push_back(started<TrayService>(registry, u"TrayService"_s, [](TrayService &s) { return s.init(); }));
    p.push_back({u"DataSendService"_s, [&registry]() -> QCoro::Task<> {
                     DataSendService::Deps deps;
                     deps.http = registry.lookup<HttpClientFactory>();
                     registry.registerService(std::make_unique<DataSendService>(deps));
                     co_return;
                 }});
    p.push_back({u"AnalyticsService"_s, [&registry]() -> QCoro::Task<> {
                     AnalyticsService::Deps deps;
                     deps.settings = registry.lookup<SettingService>();
                     deps.statsUrl = OwnHosts::statsUrl();
                     deps.version = QCoreApplication::applicationVersion();
                     auto *s = registry.registerService(std::make_unique<AnalyticsService>(std::move(deps)));
                     // Statistics hold up nothing: the service is registered at once and its start
                     // is left to run by itself.
                     runInBackground([s]() -> QCoro::Task<> { co_await s->init(); });
                     co_return;
                 }});
    p.push_back({u"ImageCacheService"_s, [&registry]() -> QCoro::Task<> {
                     // Covers are fetched through the shared clients; its start runs in the background.
                     auto *s = registry.registerService(
                         std::make_unique<ImageCacheService>(registry.lookup<HttpClientFactory>()));
                     // The limit is set before the start is launched. The cast comes first so that
                     // the product is computed in 64 bits: 2048 MiB is 2,147,483,648 bytes, one
                     // more than a 32-bit int can hold. Without settings the cache keeps its own
                     // limit.
                     if (const auto *settings = registry.lookup<SettingService>())
                         s->setMaxBytes(qint64{settings->getImageMemoryCacheMib()} * 1024 * 1024);
                     runInBackground([s]() -> QCoro::Task<> { co_await s->init(); });
                     co_return;
                 }});
    p.push_back({u"VideoCacheService"_s, [&registry]() -> QCoro::Task<> {
                     auto *s = registry.registerService(std::make_unique<VideoCacheService>(
                         registry.lookup<SettingService>(), registry.lookup<HttpClientFactory>()));
                     // The manager itself is not kept. Awaiting it means the entry ends only once
                     // the cache has delivered it.
                     auto getting = s->getCacheManager();
                     co_await std::move(getting);
                 }});
    // Once this has registered the cache, the function given to the audio player in phase1 finds
    // it. As with the video cache, the entry waits for the manager.
    p.push_back({u"AudioCacheService"_s, [&registry]() -> QCoro::Task<> {
                     auto *s = registry.registerService(std::make_unique<AudioCacheService>(
                         registry.lookup<SettingService>(), registry.lookup<HttpClientFactory>()));
                     auto getting = s->getCacheManager();
                     co_await std::move(getting);
                 }});
    p.push_back({u"EpgService"_s, [&registry]() -> QCoro::Task<> {
                     EpgService::Deps deps;
                     deps.settings = registry.lookup<SettingService>();
                     deps.http = registry.lookup<HttpClientFactory>();
                     auto *s = registry.registerService(std::make_unique<EpgService>(std::move(deps)));
                     // This service starts through reloadApis, which is awaited, so the entry ends
                     // after that first load.
                     co_await s->reloadApis();
                 }});
    p.push_back({u"MusicPlayerService"_s, [&registry]() -> QCoro::Task<> {
                     MusicPlayerService::Deps deps;
                     deps.settings = registry.lookup<SettingService>();
                     deps.drivers = registry.lookup<DriverManager>();
                     // The values are matched by position, and deps.settings must already be set
                     // because it is reused here. The user agents come from entries higher up in
                     // this phase.
                     deps.services = DriverServices{registry.lookup<HttpClientFactory>(), deps.settings,
                                                    registry.lookup<UserAgentService>(),
                                                    registry.lookup<MediaBrowserUserAgentService>()};
                     auto *database = registry.lookup<DatabaseService>();
                     // The library is read anew at each call, not held from start-up. The lambda
                     // keeps the database and settings pointers, so both services must outlive the
                     // player.
                     deps.loadLibrary = [database, settings = deps.settings](qint64 id) {
                         return LibraryRepository::readLibrary(database, settings, id);
                     };
                     // The reporter and the toasts start with the library layer, after the services.
                     deps.reporter = [&registry] { return registry.lookup<PlayProgressReporter>(); };
                     deps.toast = [&registry](const QString &message) {
                         if (auto *toast = registry.lookup<ToastService>())
                             toast->showToast(message);
                     };
                     auto *s = registry.registerService(std::make_unique<MusicPlayerService>(std::move(deps)));
                     // The audio player is attached before init, so the start already has it.
                     s->setAudioPlayer(registry.lookup<AudioPlayerService>());
                     co_await s->init();
                 }});
    p.push_back({u"AudiobookPlayerService"_s, [&registry]() -> QCoro::Task<> {
                     AudiobookPlayerService::Deps deps;
                     deps.settings = registry.lookup<SettingService>();
                     deps.drivers = registry.lookup<DriverManager>();
                     // Reads a library by id at each call, in the same way as the music player
                     // does.
                     deps.findLibrary = [database = registry.lookup<DatabaseService>(),
                                         settings = deps.settings](qint64 libraryId) {
                         return LibraryRepository::readLibrary(database, settings, libraryId);
                     };
                     // Both are registered later than this service starts.
                     deps.reporter = [&registry] { return registry.lookup<PlayProgressReporter>(); };
                     // Hands out the service itself, where the music player gets a function that
                     // takes a message. Checking for null is therefore left to the caller.
                     deps.toast = [&registry] { return registry.lookup<ToastService>(); };
                     auto *s = registry.registerService(std::make_unique<AudiobookPlayerService>(std::move(deps)));
                     // Music and audiobooks get the same AudioPlayerService, so both play through
                     // one audio player. It was started in phase1.
                     s->setAudioPlayer(registry.lookup<AudioPlayerService>());
                     co_await s->init();
                 }});
    p.push_back(registered<ToastService>(registry, u"ToastService"_s));
    p.push_back(registered<LoadingDialogService>(registry, u"LoadingDialogService"_s));
    // After the toasts, which it shows.
    p.push_back({u"DataReceiveService"_s, [&registry]() -> QCoro::Task<> {
                     // The import that a confirmation's "sure" starts finds the library services
                     // then: they all live for the run.
                     ReceiveDialogHost::ApiDeps apiDeps;
                     // The settings are registered already and are passed as a pointer, while the
                     // guide service and the library services are passed as functions that look
                     // them up on demand.
                     apiDeps.settings = registry.lookup<SettingService>();
                     apiDeps.epg = [&registry] { return registry.lookup<EpgService>(); };
                     auto *dialogs = registry.registerService(std::make_unique<ReceiveDialogHost>(
                         [&registry] { return libraryServiceDeps(registry); }, std::move(apiDeps)));
                     DataReceiveService::Deps deps;
                     // The dialog host is registered first and is owned by the registry, so the
                     // receive service holds only a plain pointer to it.
                     deps.dialogs = dialogs;
                     deps.settings = registry.lookup<SettingService>();
                     deps.toast = registry.lookup<ToastService>();
                     registry.registerService(std::make_unique<DataReceiveService>(std::move(deps)));
                     co_return;
                 }});
    p.push_back({u"UpdateService"_s, [&registry]() -> QCoro::Task<> {
                     // The deps are gathered when the entry runs, not when the table is built; at
                     // build time the registry would not yet hold the services they need.
                     registry.registerService(std::make_unique<UpdateService>(updateServiceDeps(registry)));
                     co_return;
                 }});
    p.push_back({u"DanmakuService"_s, [&registry]() -> QCoro::Task<> {
                     DanmakuService::Deps deps;
                     // Both services come from phase1. Nothing has to be awaited, so the entry is
                     // done once the service is registered.
                     deps.settings = registry.lookup<SettingService>();
                     deps.http = registry.lookup<HttpClientFactory>();
                     registry.registerService(std::make_unique<DanmakuService>(deps));
                     co_return;
                 }});
    // Awaited like the tray, so the phase does not end before the brightness service has started.
    p.push_back(started<ScreenBrightnessService>(registry, u"ScreenBrightnessService"_s,
                                                 [](ScreenBrightnessService &s) { return s.init(); }));
    // A game pad's A button acts as the Select key. SDL's start loads several libraries and
    // scans the devices, and nothing on the first frame needs it: the root view starts it once
    // that frame is up.
    p.push_back(registered<GamepadInput>(registry, u"GamepadInput"_s));
    return t;
}
