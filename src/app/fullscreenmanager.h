#pragma once

#include <QCoroTask>
#include <QObject>

class QWindow;

// Full-screen state of the main window. init() runs once, before any window exists; the window is
// attached when the root view is shown.
class FullScreenManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool fullScreen READ isFullScreen NOTIFY fullScreenChanged)
public:
    using QObject::QObject;

    QCoro::Task<> init();
    void attach(QWindow *window);

    bool isFullScreen() const { return m_fullScreen; }
    void enterFullScreen();
    void exitFullScreen();

Q_SIGNALS:
    void fullScreenChanged(bool fullScreen);

private:
    void update();

    QWindow *m_window = nullptr;
    bool m_initialised = false;
    bool m_fullScreen = false;
};
