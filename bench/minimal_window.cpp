// A bare Qt Quick window that prints "first-frame <ms>" like the program does: the floor that the
// program's start-up time is compared with.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <utility>

int main(int argc, char *argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    QGuiApplication app(argc, argv);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QQuickWindow window;
    window.resize(1280, 800);
    // Only the first of the swaps queued by then prints, as in the program.
    bool printed = false;
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &app,
        [&] {
            if (std::exchange(printed, true))
                return;
            std::printf("first-frame %lld\n", static_cast<long long>(sinceStart.elapsed()));
            std::fflush(stdout);
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        },
        Qt::QueuedConnection);
    window.show();
    return app.exec();
}
