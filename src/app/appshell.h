#pragma once

#include <QCoroTask>
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class FullScreenManager;
class NativeChannel;
class QQmlApplicationEngine;
class QQmlComponent;
class QQuickWindow;
class Router;
class ServiceRegistry;
class AppContext;
class QmlRetranslator;
struct ServiceTable;

// Runs the start-up while the playback engine loads, shows the root view, waits for the engine,
// and then holds the root view.
class AppShell : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        bool reportFirstFrame = false;
        QElapsedTimer sinceStart;
        // Options of every video page's libmpv player (tests pass ao=null).
        QList<std::pair<QByteArray, QByteArray>> playerMpvOptions;
        // The parser of catalogue play pages (a QObject that is a CmsPlayParser and asks the root
        // view for its dialog with dialogRequested(state)), made once the services run. Without
        // one such episodes fail with "no_play_url".
        std::function<std::unique_ptr<QObject>(ServiceRegistry &)> makeCmsParser;
        // The TMDB key used while the user has stored none (the build's; empty: none).
        QString tmdbApiKeyDefault;
    };

    AppShell(ServiceRegistry &registry, Options options, QObject *parent = nullptr);
    ~AppShell() override;

    // Full-screen support, TV detection, the services, the image-cache limits, the root view.
    // Completes once the root view is shown and the playback engine has loaded; when the engine
    // could not be loaded, closes the root view again and throws the loader's error.
    QCoro::Task<> startApp();

    // Runs startApp() under the guarded handler: an error it throws, also after its first wait,
    // reaches AppLogger::handle with "未捕获异步异常". startFailed() follows when no root view is up.
    void start();

    // Replaces the service table (tests).
    void setServiceTableFactory(std::function<ServiceTable(ServiceRegistry &)> factory);

    NativeChannel &nativeChannel() { return *m_channel; }
    QQuickWindow *window() const { return m_window; }
    Router *router() const { return m_router.get(); }
    QQmlApplicationEngine *engine() const { return m_engine.get(); }

Q_SIGNALS:
    void rootViewShown();
    // Start-up ended without a root view (it failed to load, or start-up threw): the program
    // has no window. `reason` holds the errors.
    void startFailed(const QString &reason);
    // The first frame is up (or did not come in time): the engine's library load and the game
    // pad have been started.
    void afterFirstFrameStarted();

private:
    // Starts reading and compiling the root view's and the first page's QML on the engine's
    // loader thread, so that it overlaps the services' start on this one.
    void preloadRootView();
    // Builds the root view without showing it; false (and startFailed()) when it cannot load.
    bool loadRootView();
    void showRootView();
    // What nothing on the first frame needs, the engine's library among it: started once that
    // frame is up.
    void startAfterFirstFrame();
    // Takes the shown root view away again (the start-up failed after it was shown).
    void closeRootView();
    // The driver table, the library store and the progress reporter over the started services.
    void startLibraryLayer();

    ServiceRegistry &m_registry;
    Options m_options;
    std::unique_ptr<NativeChannel> m_channel;
    std::function<ServiceTable(ServiceRegistry &)> m_tableFactory;
    std::unique_ptr<QObject> m_cmsParser;
    std::unique_ptr<Router> m_router;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<QmlRetranslator> m_retranslator;
    // The components preloadRootView() started; held until the root view shows.
    std::vector<std::unique_ptr<QQmlComponent>> m_preloads;
    QQuickWindow *m_window = nullptr;
    bool m_shown = false;
    bool m_afterFirstFrameStarted = false;
    // The host's answer to the TV check, for the settings' start.
    bool m_hostTvMode = false;
};
