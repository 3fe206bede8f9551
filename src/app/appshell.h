#pragma once

#include <QCoroTask>
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <utility>

class FullScreenManager;
class NativeChannel;
class QQmlApplicationEngine;
class QQuickWindow;
class Router;
class ServiceRegistry;
class AppContext;
class QmlRetranslator;
struct ServiceTable;

// Runs the start-up while the playback engine loads, waits for the engine, and then holds the root view.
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
    };

    AppShell(ServiceRegistry &registry, Options options, QObject *parent = nullptr);
    ~AppShell() override;

    // Full-screen support, TV detection, the services, the image-cache limits, the root view,
    // which is shown once the playback engine has loaded. Completes when the root view is shown;
    // throws when the engine could not be loaded.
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

private:
    // Builds the root view without showing it; false (and startFailed()) when it cannot load.
    bool loadRootView();
    void showRootView();
    // The driver table, the library store and the progress reporter over the started services.
    void startLibraryLayer();

    ServiceRegistry &m_registry;
    Options m_options;
    std::unique_ptr<NativeChannel> m_channel;
    std::function<ServiceTable(ServiceRegistry &)> m_tableFactory;
    std::unique_ptr<Router> m_router;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<QmlRetranslator> m_retranslator;
    QQuickWindow *m_window = nullptr;
    bool m_shown = false;
};
