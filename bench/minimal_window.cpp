// A bare Qt Quick window, no QML engine, that prints the program's first-frame line ("first-frame
// <ms> vmhwm-kib <n> vmrss-kib <n>") at its first swap: the floor under the program's start-up.
#include "firstframeexit.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>

int main(int argc, char *argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    StartupTrace::start();
    QGuiApplication app(argc, argv);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QQuickWindow window;
    // As large as the program's window opens on the benchmark's 1280 x 720 screen.
    window.resize(768, 614);
    reportFirstFrameAndQuit(window, sinceStart);
    window.show();
    return app.exec();
}
