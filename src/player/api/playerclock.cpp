/*
 * Tells the time and runs one-shot actions, on the system clock or on one moved by hand. Pending
 * actions sit in one map by id; a QTimer drives each in system mode, while advance() picks them by
 * due time in manual mode. Both ways end in fire(). setManual() converts what is pending, and
 * nothing here switches back.
 */
#include "player/api/playerclock.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <limits>

PlayerClock::PlayerClock(QObject *parent)
    : QObject(parent)
{
}

PlayerClock::~PlayerClock() = default;

qint64 PlayerClock::now() const
{
    return m_manual ? m_manualNow : QDateTime::currentMSecsSinceEpoch();
}

PlayerClock::TimerId PlayerClock::singleShot(qint64 ms, QObject *context, std::function<void()> action)
{
    const TimerId id = ++m_lastId;
    Pending p;
    p.due = now() + std::max<qint64>(0, ms);
    p.context = context;
    p.action = std::move(action);
    if (!m_manual) {
        p.timer = new QTimer(this);
        p.timer->setSingleShot(true);
        // QTimer takes an int, so a wait beyond about 24.8 days is cut to that.
        p.timer->setInterval(static_cast<int>(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
        connect(p.timer, &QTimer::timeout, this, [this, id] { fire(id); });
        p.timer->start();
    }
    m_pending.emplace(id, std::move(p));
    return id;
}

void PlayerClock::cancel(TimerId id)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    if (it->second.timer)
        it->second.timer->deleteLater();
    m_pending.erase(it);
}

bool PlayerClock::isPending(TimerId id) const
{
    return m_pending.find(id) != m_pending.end();
}

void PlayerClock::fire(TimerId id)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    // Taken out before it runs, so the action may add or cancel timers without disturbing this
    // entry.
    Pending p = std::move(it->second);
    m_pending.erase(it);
    // Deferred, because this call may come from the timer's own timeout signal.
    if (p.timer)
        p.timer->deleteLater();
    // A context that was null from the start blocks the action just as a destroyed one does.
    if (p.context && p.action)
        p.action();
}

void PlayerClock::setManual(qint64 startMs)
{
    // Timers of the system clock keep their remaining time on the manual one.
    const qint64 before = now();
    m_manual = true;
    m_manualNow = startMs;
    for (auto &[id, p] : m_pending) {
        if (p.timer) {
            p.timer->deleteLater();
            p.timer = nullptr;
        }
        // With 300 ms left it falls due at startMs + 300; an overdue one at startMs.
        p.due = startMs + std::max<qint64>(0, p.due - before);
    }
}

void PlayerClock::advance(qint64 ms)
{
    if (!m_manual)
        return;
    const qint64 target = m_manualNow + std::max<qint64>(0, ms);
    for (;;) {
        // Searched afresh each round, since an action may change the map; a timer it adds can
        // still fire in this call.
        auto next = m_pending.end();
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (it->second.due <= target && (next == m_pending.end() || it->second.due < next->second.due))
                next = it;
        }
        if (next == m_pending.end())
            break;
        // From 1000, advance(500) with timers due at 1100 and 1300 shows their actions those
        // times, then ends at 1500.
        m_manualNow = std::max(m_manualNow, next->second.due);
        fire(next->first);
    }
    m_manualNow = target;
}
