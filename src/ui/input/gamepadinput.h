#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <memory>

class QFileSystemWatcher;

// A game pad's A button as the Select key: while A is held the focused item of the window that
// has focus gets a Select key press, then repeated presses, and a release when A comes up. Read
// through SDL's GameController API where the program is built with SDL; it looks at SDL only
// while a controller is connected (new ones are noticed by watching the input devices), and with
// no controller or without SDL it does nothing at all. UI thread only.
class GamepadInput : public QObject
{
    Q_OBJECT
public:
    explicit GamepadInput(QObject *parent = nullptr);
    ~GamepadInput() override;

    // Starts SDL's controller subsystem and opens the controllers present. Never throws: without
    // SDL the service stays idle.
    QCoro::Task<> init();

    // Whether SDL's controller subsystem runs.
    bool available() const;
    int controllerCount() const;
    // Whether SDL is read on a timer (only while a controller is connected).
    bool polling() const { return m_poll.isActive(); }

    // Reads SDL's device changes now: opens new controllers, drops removed ones, and starts or
    // stops the polling. Called when the input devices change.
    void rescan();

    // Key repeat while A is held: the first repeat after `delayMs`, then one every `intervalMs`.
    void setRepeat(int delayMs, int intervalMs);
    // The window whose focused item gets the keys; the window with focus when unset.
    void setTargetWindow(QWindow *window) { m_target = window; }

Q_SIGNALS:
    void controllersChanged();

private:
    struct Sdl;
    void poll();
    void press();
    void release();
    void sendSelect(bool press, bool autoRepeat);
    void updatePolling();

    std::unique_ptr<Sdl> m_sdl;
    QTimer m_poll;
    QTimer m_repeatDelay;
    QTimer m_repeat;
    QPointer<QWindow> m_target;
    QFileSystemWatcher *m_devices = nullptr;
    bool m_held = false;
};
