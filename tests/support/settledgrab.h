#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QQuickWindow>
#include <QTest>

// The window's picture once it has come to rest: a grab equal to one taken at least 50 ms (a few
// frames) before it, so transitions, fades and scrolls under way have ended. A scene that never
// rests (a playing video, moving comments) gives its last grab after `timeoutMs`. For screenshots
// and for tests that read pixels.
inline QImage grabSettled(QQuickWindow *window, int timeoutMs = 5000)
{
    QImage shot = window->grabWindow();
    QElapsedTimer since;
    since.start();
    (void)QTest::qWaitFor(
        [&] {
            if (since.elapsed() < 50)
                return false;
            const QImage next = window->grabWindow();
            const bool same = next == shot;
            shot = next;
            since.restart();
            return same;
        },
        timeoutMs);
    return shot;
}
