#pragma once

#include <QObject>
#include <QString>

// Keeps the display awake while held: org.freedesktop.ScreenSaver Inhibit on acquire, UnInhibit
// on release (and when the lock is destroyed). Without a session bus or a screen saver service it
// does nothing and says nothing. Calls are asynchronous; a release that comes before the Inhibit
// answer lifts the inhibition as soon as the answer arrives.
class ScreenWakeLock : public QObject
{
    Q_OBJECT
public:
    explicit ScreenWakeLock(QObject *parent = nullptr);
    ~ScreenWakeLock() override;

    // `reason` is what the screen saver shows as the inhibitor's reason.
    void acquire(const QString &reason);
    void release();
    bool isHeld() const { return m_held; }

private:
    struct Request;
    Request *m_request = nullptr;
    bool m_held = false;
};
