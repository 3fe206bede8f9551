#include "app/appshell.h"
#include "library/play/playaddress.h"
#include "app/routes/audiobookroutes.h"
#include "app/routes/aboutroutes.h"
#include "app/routes/exchangeroutes.h"
#include "app/routes/homeroutes.h"
#include "app/routes/libraryroutes.h"
#include "app/routes/settingsubpageroutes.h"
#include "app/routes/playerroutes.h"
#include "app/routes/routeopeners.h"
#include "app/routes/videoroutes.h"
#include "app/routes/searchroutes.h"
#include "app/routes/trendroutes.h"
#include "app/routes/musicroutes.h"
#include "app/routes/settingroutes.h"

#include "app/appcontext.h"
#include "ui/shell/fullscreenmanager.h"
#include "ui/input/gamepadinput.h"
#include "app/router.h"
#include "audiobook/audiobookplayerservice.h"
#include "music/musicplayerservice.h"
#include "app/servicetable.h"
#include "app/trayservice.h"
#include "app/windowservice.h"
#include "core/i18n/languageservice.h"
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/log/applogger.h"
#include "core/settings/settingservice.h"
#include "core/async/background.h"
#include "core/startup/serviceinit.h"
#include "core/startup/startuptrace.h"
#include "core/update/ownhosts.h"
#include "core/update/updateservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "core/db/databaseservice.h"
#include "library/driver/drivermanager.h"
#include "library/progress/playprogressreporter.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"
#include "core/platform/appdirs.h"
#include "core/platform/mpvlibrary.h"
#include "core/platform/nativechannel.h"
#include "core/platform/tvmode.h"
#include "core/registry/serviceregistry.h"
#include "core/async/throttleutil.h"
#include "player/engines/videoplayerplugin.h"
#include "ui/images/coverimageprovider.h"
#include "ui/i18n/qmlretranslator.h"
#include "ui/images/imagecacheservice.h"
#include "ui/theme/apptheme.h"
#include "ui/theme/screenbrightnessservice.h"
#include "ui/theme/themeservice.h"
#include "ui/shell/loadingdialogservice.h"
#include "ui/shell/toastservice.h"

#include <QCoroSignal>
#include <QGuiApplication>
#include <QTimer>
#include <QQuickStyle>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlError>
#include <QQuickWindow>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
QUrl rootViewUrl()
{
    return QUrl(u"qrc:/Tavolen/App/qml/AppRoot.qml"_s);
}

// How long after the show the work that waits for the first frame starts without it.
constexpr auto kAfterFirstFrameBackstop = 1500ms;
} // namespace

AppShell::AppShell(ServiceRegistry &registry, Options options, QObject *parent)
    : QObject(parent)
    , m_registry(registry)
    , m_options(std::move(options))
    , m_channel(std::make_unique<NativeChannel>(nativeChannelName()))
    , m_tableFactory([this](ServiceRegistry &r) {
        return buildServiceTable(r, m_hostTvMode, m_options.tmdbApiKeyDefault, m_options.playerMpvOptions);
    })
{
}

AppShell::~AppShell()
{
    // What still waits on the network (a background sign-in, a page's load) ends now, while the
    // pages and services it reports to exist.
    if (auto *http = m_registry.lookup<HttpClientFactory>())
        http->closeAllAndSettle();
    // QML goes first: it reads the services.
    m_preloads.clear();
    m_retranslator.reset();
    m_engine.reset();
    m_context.reset();
    m_router.reset();
    m_cmsParser.reset();
}

void AppShell::setServiceTableFactory(std::function<ServiceTable(ServiceRegistry &)> factory)
{
    m_tableFactory = std::move(factory);
}

void AppShell::start()
{
    // The coroutine is started here and runs on; QCoro keeps it alive until it ends.
    [](AppShell *shell) -> QCoro::Task<> {
        QString failure;
        try {
            auto started = shell->startApp();
            co_await std::move(started);
        } catch (...) {
            AppLogger::handle(std::current_exception(), u"未捕获异步异常"_s);
            failure = describeError(std::current_exception());
        }
        if (!failure.isEmpty() && !shell->m_shown)
            Q_EMIT shell->startFailed(failure);
    }(this);
}

QCoro::Task<> AppShell::startApp()
{
    preloadRootView();
    try {
        auto *fullScreen = m_registry.registerService(std::make_unique<FullScreenManager>());
        co_await fullScreen->init();
    } catch (...) {
        // Without full-screen support nothing further starts.
        AppLogger::handle(std::current_exception(), u"未捕获异步异常"_s);
        co_return;
    }

    StartupTrace::mark(u"full screen");
    m_hostTvMode = co_await detectTvMode(*m_channel);
    StartupTrace::mark(u"tv mode");

    // The one keyed throttle map of the run (play progress, gestures, reports).
    m_registry.registerService(std::make_unique<ThrottleUtil>());
    // The plugin engines' platforms, shared by every player of the run.
    m_registry.registerService(std::make_unique<VideoPlayerPlugin>());

    ServiceTable table = m_tableFactory(m_registry);
    co_await initServices(std::move(table.phase1), std::move(table.phase2));
    StartupTrace::mark(u"services");

    startLibraryLayer();
    StartupTrace::mark(u"library layer");

    if (!loadRootView())
        co_return;
    StartupTrace::mark(u"root view loaded");
    showRootView();
    StartupTrace::mark(u"root view shown");
    // The playback engine's library loads once the first frame is up: its load holds the dynamic
    // loader's lock, which the GL driver, the key store and the QML plugins need before that
    // frame. The end of the start-up waits for it. Without it the program has no use: the window
    // goes, and the error ends the start-up as any other would.
    if (!m_afterFirstFrameStarted) {
        auto started = qCoro(this, &AppShell::afterFirstFrameStarted);
        co_await std::move(started);
    }
    auto engineLoad = MpvLibrary::whenLoaded();
    if (!co_await std::move(engineLoad)) {
        closeRootView();
        throw std::runtime_error(MpvLibrary::errorString().toStdString());
    }
    StartupTrace::mark(u"engine loaded");
}

void AppShell::startLibraryLayer()
{
    auto *drivers = m_registry.lookup<DriverManager>();
    auto *database = m_registry.lookup<DatabaseService>();
    auto *settings = m_registry.lookup<SettingService>();
    if (!drivers || !database)
        return;
    registerBuiltinDrivers(*drivers, DriverServices{m_registry.lookup<HttpClientFactory>(), settings,
                                                    m_registry.lookup<UserAgentService>(),
                                                    m_registry.lookup<MediaBrowserUserAgentService>()});
    // A driver that signed in stores its new login state.
    drivers->setLibrarySaver([database, settings](const LibraryBean &library) {
        if (!library.id)
            return;
        runInBackground([database, settings, library]() -> QCoro::Task<> {
            LibraryRepository repository(*database, settings);
            const auto saved = co_await repository.updateLibrary(library);
            if (!saved.ok())
                AppLogger::error(u"保存library失败 => "_s + saved.error());
        });
    });
    // A cookie drive stores its own keys only, so the folder tab's "lastPath" beside them stays.
    drivers->setLibraryStateSaver([database, settings](const LibraryStatePatch &patch) {
        if (patch.id <= 0)
            return;
        runInBackground([database, settings, patch]() -> QCoro::Task<> {
            LibraryRepository repository(*database, settings);
            auto merging = repository.mergeLibraryState(patch);
            const auto saved = co_await std::move(merging);
            if (!saved.ok())
                AppLogger::error(u"保存library失败 => "_s + saved.error());
        });
    });
    m_registry.registerService(std::make_unique<LibraryStore>(LibraryStore::Deps{database, settings, drivers}));
    m_registry.registerService(std::make_unique<PlayProgressReporter>(
        PlayProgressReporter::Deps{drivers, m_registry.lookup<ThrottleUtil>(), database}));
}

void AppShell::preloadRootView()
{
    // Material is the base look; the themes change its colours. Set before the first import of
    // the controls.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
        QQuickStyle::setStyle(u"Material"_s);
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImportPath(u"qrc:/"_s);
    // Only the types are read here; nothing is created before the services run. A file that
    // fails to load reports its errors when the root view or the page is made from it.
    for (const QUrl &url : {rootViewUrl(), homePageUrl()})
        m_preloads.push_back(std::make_unique<QQmlComponent>(m_engine.get(), url, QQmlComponent::Asynchronous));
}

bool AppShell::loadRootView()
{
    // Every text without a family of its own (plain Text items too) takes the interface's.
    QGuiApplication::setFont(AppTheme::interfaceFont(QGuiApplication::font()));

    if (const auto *language = m_registry.lookup<LanguageService>())
        AppLogger::info(u"当前语言: "_s + language->locale());

    m_router = std::make_unique<Router>(m_registry);
    if (auto *music = m_registry.lookup<MusicPlayerService>()) {
        music->setPlayPageOpener([router = QPointer<Router>(m_router.get())] {
            openMusicPlayPage([router] { return router ? router->currentRoute() : QString(); },
                              [router](const QString &route) {
                                  if (router)
                                      router->push(route);
                              });
        });
    }
    if (m_options.makeCmsParser && !m_cmsParser)
        m_cmsParser = m_options.makeCmsParser(m_registry);
    // Made before the routes, which hand them to their controllers.
    const RouteOpeners openers = registerRouteOpeners(*m_router, m_registry, m_options.playerMpvOptions,
                                                      dynamic_cast<CmsPlayParser *>(m_cmsParser.get()));
    registerLibraryRoutes(*m_router);
    registerSettingSubpageRoutes(*m_router);
    registerPlayerRoutes(*m_router, openers);
    registerVideoRoutes(*m_router, openers);
    registerSearchRoutes(*m_router, openers);
    registerTrendRoutes(*m_router);
    registerMusicRoutes(*m_router);
    registerSettingRoutes(*m_router);
    registerHomeRoutes(*m_router, openers);
    registerAboutRoutes(*m_router);
    registerAudiobookRoutes(*m_router);
    if (auto *books = m_registry.lookup<AudiobookPlayerService>()) {
        Router *router = m_router.get();
        books->setNavigation([router](const QString &route,
                                      const QVariantMap &args) { return router->push(route, args); },
                             [router] { return router->currentRoute(); });
    }
    registerExchangeRoutes(*m_router);
    AppContext::Deps deps;
    deps.audiobookPlayer = m_registry.lookup<AudiobookPlayerService>();
    deps.receiveDialogs = m_registry.lookup<ReceiveDialogHost>();
    deps.screenBrightness = m_registry.lookup<ScreenBrightnessService>();
    deps.router = m_router.get();
    deps.theme = m_registry.lookup<ThemeService>();
    deps.toast = m_registry.lookup<ToastService>();
    deps.fullScreen = m_registry.lookup<FullScreenManager>();
    deps.loadingDialog = m_registry.lookup<LoadingDialogService>();
    deps.language = m_registry.lookup<LanguageService>();
    deps.update = m_registry.lookup<UpdateService>();
    deps.cmsParse = m_cmsParser.get();
    deps.sponsorQrUrl = QUrl(OwnHosts::sponsorQrUrl());
    m_context = std::make_unique<AppContext>(deps);
    AppContext::provide(*m_engine, *m_context);
    // Every qsTr() binding follows the language as soon as it changes.
    if (auto *language = m_registry.lookup<LanguageService>())
        m_retranslator = std::make_unique<QmlRetranslator>(*language, *m_engine);
    if (auto *images = m_registry.lookup<ImageCacheService>())
        CoverImageProvider::install(*m_engine, *images);
    if (deps.theme)
        AppTheme::provide(*m_engine, *deps.theme->theme());
    // The toolkit prints its own report first; the log gets the entry too.
    QStringList loadErrors;
    const auto collecting = connect(m_engine.get(), &QQmlEngine::warnings, this,
                                    [&loadErrors](const QList<QQmlError> &errors) {
                                        for (const QQmlError &e : errors)
                                            loadErrors << e.toString();
                                    });
    connect(m_engine.get(), &QQmlEngine::warnings, this, [](const QList<QQmlError> &errors) {
        for (const QQmlError &e : errors)
            AppLogger::handle(e.toString(), QString(), e.url().toString());
    });
    m_engine->load(rootViewUrl());
    disconnect(collecting);
    const auto roots = m_engine->rootObjects();
    m_window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.constFirst());
    if (!m_window) {
        AppLogger::error(u"根视图加载失败"_s);
        if (loadErrors.isEmpty())
            loadErrors << u"the root view is no window"_s;
        Q_EMIT startFailed(loadErrors.join(u'\n'));
        return false;
    }
    return true;
}

void AppShell::startAfterFirstFrame()
{
    if (std::exchange(m_afterFirstFrameStarted, true))
        return;
    MpvLibrary::startLoading();
    if (auto *gamepad = m_registry.lookup<GamepadInput>())
        runInBackground([gamepad]() -> QCoro::Task<> { co_await gamepad->init(); });
    Q_EMIT afterFirstFrameStarted();
}

void AppShell::closeRootView()
{
    if (!m_window)
        return;
    // The process ends with the failure's status, not with the quit of a last closed window.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    m_window->close();
    m_shown = false;
}

void AppShell::showRootView()
{
    m_router->start();
    StartupTrace::mark(u"home page made");
    if (auto *fullScreen = m_registry.lookup<FullScreenManager>())
        fullScreen->attach(m_window);
    if (auto *tray = m_registry.lookup<TrayService>())
        tray->attach(m_window);

    if (StartupTrace::enabled()) {
        // On the render thread: where the first frame's time goes after the show.
        connect(
            m_window, &QQuickWindow::sceneGraphInitialized, this,
            [] { StartupTrace::mark(u"scene graph initialised"); }, Qt::DirectConnection);
        connect(
            m_window, &QQuickWindow::beforeRendering, this, [] { StartupTrace::mark(u"before rendering"); },
            Qt::DirectConnection);
        connect(
            m_window, &QQuickWindow::frameSwapped, this, [] { StartupTrace::mark(u"frame swapped"); },
            Qt::DirectConnection);
    }
    // The render thread may swap again before the queued call of its first swap arrives: those
    // calls are queued already, and only the first one counts.
    struct Once
    {
        QMetaObject::Connection connection;
        bool done = false;
    };
    auto once = std::make_shared<Once>();
    once->connection = connect(
        m_window, &QQuickWindow::frameSwapped, this,
        [this, once] {
            disconnect(once->connection);
            if (std::exchange(once->done, true))
                return;
            startAfterFirstFrame();
        },
        Qt::QueuedConnection);
    if (m_options.reportFirstFrame) {
        // Printed on the render thread as the frame is swapped: the GUI thread may be busy for a
        // while after the show, and the time and the memory are the frame's, not those of its
        // queued report (the playback engine's library starts loading right after it).
        auto reported = std::make_shared<std::atomic_flag>();
        const QElapsedTimer sinceStart = m_options.sinceStart;
        connect(
            m_window, &QQuickWindow::frameSwapped, this,
            [reported, sinceStart] {
                if (reported->test_and_set())
                    return;
                const QByteArray line = StartupTrace::firstFrameLine(sinceStart.elapsed());
                std::printf("%s\n", line.constData());
                std::fflush(stdout);
            },
            Qt::DirectConnection);
    }
    // A window that is never drawn (hidden, or not mapped by the window manager) still gets them.
    QTimer::singleShot(kAfterFirstFrameBackstop, this, &AppShell::startAfterFirstFrame);
    if (auto *windowService = m_registry.lookup<WindowService>()) {
        windowService->attach(m_window);
    } else {
        m_window->show();
        m_window->requestActivate();
    }
    m_shown = true;
    // The first page is made; the engine keeps the types it was made from.
    m_preloads.clear();
    Q_EMIT rootViewShown();
}
