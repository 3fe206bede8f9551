#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QWindow;

// The one place that enters and leaves full screen, with an observable flag of it. init() runs
// once, before any window exists; the window is attached when the root view is shown.
class FullScreenManager : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("FullScreenManager comes from AppContext")
    Q_PROPERTY(bool isFullScreen READ isFullScreen NOTIFY fullScreenChanged)
public:
    using QObject::QObject;

    QCoro::Task<> init();
    void attach(QWindow *window);

    bool isFullScreen() const { return m_fullScreen; }
    // The flag changes at once; the window follows when the window system has done it.
    Q_INVOKABLE void enterFullScreen();
    Q_INVOKABLE void exitFullScreen();
    // Reads the window's state into the flag and answers it.
    Q_INVOKABLE bool refreshFullScreen();
    // The full-screen buttons of the players: leaves when the window is full screen, else enters.
    Q_INVOKABLE void toggleFullScreen();

Q_SIGNALS:
    void fullScreenChanged(bool fullScreen);

private:
    void setFlag(bool on);

    QPointer<QWindow> m_window;
    bool m_initialised = false;
    bool m_fullScreen = false;
    Qt::WindowStates m_before = Qt::WindowNoState;
};
