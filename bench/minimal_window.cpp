// A bare Qt Quick window, no QML engine, that prints the program's first-frame line ("first-frame
// <ms> vmhwm-kib <n> vmrss-kib <n>") at its first swap: the floor under the program's start-up.
#include "core/startup/startuptrace.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>

#include <atomic>
#include <cstdio>

int main(int argc, char *argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    QGuiApplication app(argc, argv);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QQuickWindow window;
    // As large as the program's window opens on the benchmark's 1280 x 720 screen.
    window.resize(768, 614);
    // Printed on the render thread as the first frame is swapped, as the program does.
    std::atomic_flag printed;
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &app,
        [&] {
            if (printed.test_and_set())
                return;
            const QByteArray line = StartupTrace::firstFrameLine(sinceStart.elapsed());
            std::printf("%s\n", line.constData());
            std::fflush(stdout);
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    window.show();
    return app.exec();
}
