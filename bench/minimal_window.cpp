// A bare Qt Quick window that prints "first-frame <ms>" like the program does: the floor that the
// program's start-up time is compared with.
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
    window.resize(1280, 800);
    // Printed on the render thread as the first frame is swapped, as the program does.
    std::atomic_flag printed;
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &app,
        [&] {
            if (printed.test_and_set())
                return;
            std::printf("first-frame %lld\n", static_cast<long long>(sinceStart.elapsed()));
            std::fflush(stdout);
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    window.show();
    return app.exec();
}
