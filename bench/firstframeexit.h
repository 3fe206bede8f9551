#pragma once

#include "core/startup/startuptrace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickWindow>

#include <atomic>
#include <cstdio>
#include <memory>

// For the start-up benchmark's peer and floor: prints the program's first-frame line on the render
// thread as `window` swaps its first frame (the time counted by `sinceStart`), then quits. With
// TAVOLEN_STARTUP_TRACE set, the render thread's steps are marked as the program marks them.
inline void reportFirstFrameAndQuit(QQuickWindow &window, QElapsedTimer sinceStart)
{
    auto printed = std::make_shared<std::atomic_flag>();
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, qApp,
        [printed, sinceStart] {
            StartupTrace::mark(u"frame swapped");
            if (printed->test_and_set())
                return;
            const QByteArray line = StartupTrace::firstFrameLine(sinceStart.elapsed());
            std::printf("%s\n", line.constData());
            std::fflush(stdout);
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    QObject::connect(
        &window, &QQuickWindow::sceneGraphInitialized, qApp, [] { StartupTrace::mark(u"scene graph initialised"); },
        Qt::DirectConnection);
    QObject::connect(
        &window, &QQuickWindow::beforeRendering, qApp, [] { StartupTrace::mark(u"before rendering"); },
        Qt::DirectConnection);
}
