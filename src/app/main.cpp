#include "app/appshell.h"
#include "app/guardedapplication.h"
#include "app/lazycmsparser.h"
#include "core/registry/serviceregistry.h"
#include "core/startup/startuptrace.h"
#include "core/startup/singleinstance.h"

#include <QCommandLineParser>
#include <QOpenGLContext>
#include <QQmlEngineExtensionPlugin>
#include <QQuickWindow>
#include <QTimer>

#include <clocale>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(Tavolen_UiPlugin)
Q_IMPORT_QML_PLUGIN(Tavolen_AppPlugin)
Q_IMPORT_QML_PLUGIN(Tavolen_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Tavolen_PlayerPlugin)

using namespace Qt::StringLiterals;

namespace {

// OpenGL where a context can be made (mpv renders through it); the software scene graph otherwise.
void chooseGraphicsApi()
{
    const QString platform = QGuiApplication::platformName();
    bool gl = platform != u"offscreen"_s && platform != u"minimal"_s;
    if (gl) {
        // With shared contexts on (Qt WebEngine needs them), the application object has made the
        // context that all others share with, in the default format: it answers the question. A
        // context of our own would cost a second context set-up before the first frame.
        if (const QOpenGLContext *shared = QOpenGLContext::globalShareContext()) {
            gl = shared->isValid();
        } else {
            QOpenGLContext probe;
            gl = probe.create();
        }
    }
    QQuickWindow::setGraphicsApi(gl ? QSGRendererInterface::OpenGL : QSGRendererInterface::Software);
    StartupTrace::mark(gl ? u"graphics api opengl" : u"graphics api software");
}

} // namespace

int main(int argc, char *argv[])
{
    AppShell::Options options;
    options.sinceStart.start();
    StartupTrace::start();

    // Qt WebEngine (the CMS parse's headless pages) shares OpenGL contexts with the scene graph's,
    // which must be set before the application object. WebEngine itself, in the CMS-parse plugin,
    // loads at the first parse.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    options.makeCmsParser = &LazyCmsParser::createForShell;
    options.tmdbApiKeyDefault = QStringLiteral(TAVOLEN_TMDB_API_KEY);
    GuardedApplication app(argc, argv);
    StartupTrace::mark(u"application");
    QCoreApplication::setApplicationName(u"tavolen"_s);
    // The desktop entry the window, the media controls and the menus name.
    QGuiApplication::setDesktopFileName(u"tavolen"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVOLEN_VERSION));
    // libmpv refuses any other numeric locale.
    std::setlocale(LC_NUMERIC, "C");

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Tavolen media centre"_s);
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption quitAfter(u"quit-after"_s, u"Quit cleanly after <ms> milliseconds."_s, u"ms"_s);
    const QCommandLineOption firstFrame(
        u"report-first-frame"_s,
        u"Print \"first-frame <ms> vmhwm-kib <n> vmrss-kib <n>\" on stdout when the root view first shows."_s);
    parser.addOption(quitAfter);
    parser.addOption(firstFrame);
    parser.process(app);
    options.reportFirstFrame = parser.isSet(firstFrame);

    // Two copies would write one database.
    SingleInstanceLock instance;
    QString instanceMessage;
    switch (instance.acquire(&instanceMessage)) {
    case SingleInstanceLock::Result::Acquired:
        break;
    case SingleInstanceLock::Result::HeldElsewhere:
        std::fprintf(stderr, "%s\n", instanceMessage.toLocal8Bit().constData());
        return 3;
    case SingleInstanceLock::Result::Unavailable:
        std::fprintf(stderr, "warning: %s; not checking for another running copy\n",
                     instanceMessage.toLocal8Bit().constData());
        break;
    }

    StartupTrace::mark(u"instance lock");
    chooseGraphicsApi();

    // The playback engine's library loads on a thread of its own once the first frame is up (the
    // root view starts it); the first player and the end of the start-up wait for it, and a
    // failed load closes the window and ends the process.

    if (parser.isSet(quitAfter)) {
        bool ok = false;
        const int ms = parser.value(quitAfter).toInt(&ok);
        if (!ok || ms < 0) {
            std::fprintf(stderr, "--quit-after expects a number of milliseconds\n");
            return 2;
        }
        QTimer::singleShot(ms, &app, &QCoreApplication::quit);
    }

    ServiceRegistry registry;
    AppShell shell(registry, options);
    // Without a root view or without libmpv there is nothing to use: say why and end. Queued, so
    // that a failure before the event loop runs still ends it.
    QObject::connect(
        &shell, &AppShell::startFailed, &app,
        [](const QString &reason) {
            const QByteArray text = reason.toLocal8Bit();
            std::fprintf(stderr, "tavolen: start-up failed, no window: %s\n", text.constData());
            std::fflush(stderr);
            QCoreApplication::exit(1);
        },
        Qt::QueuedConnection);
    shell.start();
    return app.exec();
}
