/*
 * Caches whether the attached window is full screen; entering and leaving only ask the window,
 * whose state signal then runs update().
 */
#include "app/fullscreenmanager.h"

#include <QWindow>

QCoro::Task<> FullScreenManager::init()
{
    m_initialised = true;
    co_return;
}

void FullScreenManager::attach(QWindow *window)
{
    m_window = window;
    connect(window, &QWindow::windowStateChanged, this, &FullScreenManager::update);
    // A window already full screen emits no signal on being attached, so its state is read once
    // here.
    update();
}

void FullScreenManager::update()
{
    const bool now = m_window && (m_window->windowStates() & Qt::WindowFullScreen);
    if (now == m_fullScreen)
        return;
    m_fullScreen = now;
    Q_EMIT fullScreenChanged(now);
}

void FullScreenManager::enterFullScreen()
{
    if (m_window)
        m_window->showFullScreen();
}

void FullScreenManager::exitFullScreen()
{
    if (m_window)
        m_window->showNormal();
}
