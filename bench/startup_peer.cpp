// The peer that the program's start-up is compared with: a minimal Qt Quick Controls application in
// the Material style that shows one page with a row of buttons, its QML compiled into a module the
// way the program's is. Prints the same first-frame line as the program ("first-frame <ms>
// vmhwm-kib <n> vmrss-kib <n>") at its first swap, then quits.
#include "firstframeexit.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    // With TAVOLEN_STARTUP_TRACE set it marks the program's steps under the program's names.
    StartupTrace::start();
    QGuiApplication app(argc, argv);
    StartupTrace::mark(u"application");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QQuickStyle::setStyle(u"Material"_s);
    QQmlApplicationEngine engine;
    engine.addImportPath(u"qrc:/"_s);
    engine.load(QUrl(u"qrc:/StartupPeer/Main.qml"_s));
    StartupTrace::mark(u"root view loaded");
    const auto roots = engine.rootObjects();
    auto *window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.constFirst());
    if (!window) {
        std::fprintf(stderr, "startup peer: the window does not load\n");
        return 1;
    }
    reportFirstFrameAndQuit(*window, sinceStart);
    window->show();
    StartupTrace::mark(u"root view shown");
    return app.exec();
}
