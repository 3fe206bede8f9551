#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>

class QTimer;

// The time of the player controls: milliseconds since the epoch and one-shot timers. It follows
// the system clock unless made manual, when time stands still until advance() moves it and fires
// the timers that fall due on the way, in order (tests drive gestures, keys and auto-hide so).
class PlayerClock : public QObject
{
    Q_OBJECT
    QML_ELEMENT
public:
    using TimerId = quint64;

    explicit PlayerClock(QObject *parent = nullptr);
    ~PlayerClock() override;

    qint64 now() const;
    // Runs `action` once, `ms` from now, unless cancelled or `context` is gone. Ids are never 0.
    TimerId singleShot(qint64 ms, QObject *context, std::function<void()> action);
    void cancel(TimerId id);
    bool isPending(TimerId id) const;

    // Stops following the system clock: now() is `startMs` until advanced.
    Q_INVOKABLE void setManual(qint64 startMs);
    bool isManual() const { return m_manual; }
    // Moves manual time on by `ms`, firing due timers at their own times.
    Q_INVOKABLE void advance(qint64 ms);

private:
    struct Pending
    {
        qint64 due = 0;
        QPointer<QObject> context;
        std::function<void()> action;
        QTimer *timer = nullptr; // system clock only
    };
    void fire(TimerId id);

    bool m_manual = false;
    qint64 m_manualNow = 0;
    TimerId m_lastId = 0;
    std::map<TimerId, Pending> m_pending;
};
