#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

// Keyed throttle that thins repeated events: the first call under a key runs at once and opens a
// window; later calls under that key are dropped until the window has passed.
//
// A call made with Trailing::Yes inside a window is not lost: the latest such call is kept and runs
// once when the window ends, which opens a new window. flush() runs a kept call at once and
// cancel() drops it; either ends the key's window. Use it on the UI thread only.
//
// Windows are timed by the event loop's timers, or, with Clock::Manual, by a clock that only
// advance() moves: a test can then play minutes of calls without waiting.
class ThrottleUtil : public QObject
{
    Q_OBJECT
public:
    enum class Trailing { No, Yes };
    Q_ENUM(Trailing)
    enum class Clock { Timers, Manual };
    Q_ENUM(Clock)

    using Action = std::function<void()>;

    explicit ThrottleUtil(QObject *parent = nullptr);
    explicit ThrottleUtil(Clock clock, QObject *parent = nullptr);
    ~ThrottleUtil() override;

    // Returns false when `action` ran now, true when it was dropped or kept for the window's end.
    // A window of zero or less never holds the key. An exception from `action` reaches the caller
    // and the key stays held until its window ends.
    bool throttle(const QString &key, std::chrono::milliseconds window, Action action,
                  Trailing trailing = Trailing::No);

    // Ends the key's window now; a kept trailing call runs before this returns.
    // Returns true when a kept call ran.
    bool flush(const QString &key);

    // Ends the key's window now and drops a kept trailing call. Returns true when the key was held.
    bool cancel(const QString &key);

    bool isHeld(const QString &key) const { return m_entries.contains(key); }
    bool hasPending(const QString &key) const;
    qsizetype heldCount() const { return m_entries.size(); }

    // Clock::Manual only: moves the clock on by `by`. Windows that end on the way end in the order
    // of their ends (those ending at one instant in the order they opened), each kept call running
    // at its window's end and opening the next window there.
    void advance(std::chrono::milliseconds by);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    struct ThrottleEntry
    {
        int timerId = 0;
        std::chrono::milliseconds window{0};
        std::chrono::milliseconds end{0}; // Clock::Manual: when the window ends
        quint64 opened = 0;               // Clock::Manual: the order windows opened in
        Action pending;                   // the latest trailing call of the window, if any
    };

    void openWindow(const QString &key, ThrottleEntry &entry);
    // The key's window has ended: the entry goes, or its kept call runs in a new window.
    void windowEnded(const QString &key);
    void removeEntry(const QString &key);
    static void runGuarded(const Action &action, const QString &key);

    Clock m_clock = Clock::Timers;
    std::chrono::milliseconds m_now{0};
    quint64 m_opened = 0;
    QHash<QString, ThrottleEntry> m_entries;
    QHash<int, QString> m_keyByTimer;
};
