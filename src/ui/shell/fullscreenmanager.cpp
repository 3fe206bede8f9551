#include "ui/shell/fullscreenmanager.h"

#include <QWindow>

QCoro::Task<> FullScreenManager::init()
{
    m_initialised = true;
    co_return;
}

void FullScreenManager::attach(QWindow *window)
{
    m_window = window;
    // The window manager may leave full screen by itself (a key of its own): follow it.
    connect(window, &QWindow::windowStateChanged, this, [this] { refreshFullScreen(); });
    refreshFullScreen();
}

void FullScreenManager::setFlag(bool on)
{
    if (on == m_fullScreen)
        return;
    m_fullScreen = on;
    Q_EMIT fullScreenChanged(on);
}

bool FullScreenManager::refreshFullScreen()
{
    setFlag(m_window && (m_window->windowStates() & Qt::WindowFullScreen));
    return m_fullScreen;
}

void FullScreenManager::enterFullScreen()
{
    if (m_window && !(m_window->windowStates() & Qt::WindowFullScreen)) {
        m_before = m_window->windowStates();
        m_window->showFullScreen();
    }
    setFlag(true);
}

void FullScreenManager::exitFullScreen()
{
    if (m_window && (m_window->windowStates() & Qt::WindowFullScreen)) {
        // Back to what it was: a maximised window stays maximised.
        if (m_before & Qt::WindowMaximized)
            m_window->showMaximized();
        else
            m_window->showNormal();
    }
    setFlag(false);
}

void FullScreenManager::toggleFullScreen()
{
    if (refreshFullScreen())
        exitFullScreen();
    else
        enterFullScreen();
}
