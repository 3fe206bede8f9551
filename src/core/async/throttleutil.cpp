/*
 * Holds one entry per throttled key for as long as its window is open; a key without an entry is
 * free. throttle() creates the entry, and windowEnded() either removes it or runs the kept call in
 * a fresh window. Windows end through timerEvent() or, on the manual clock, through advance(), and
 * both lead to windowEnded(). With timers, m_keyByTimer maps each timer id back to its key and
 * must change together with m_entries.
 */
#include "core/async/throttleutil.h"

#include "core/log/applogger.h"

#include <QTimerEvent>

#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

ThrottleUtil::ThrottleUtil(QObject *parent)
    : QObject(parent)
{
}

ThrottleUtil::ThrottleUtil(Clock clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
}

ThrottleUtil::~ThrottleUtil() = default;

bool ThrottleUtil::throttle(const QString &key, std::chrono::milliseconds window, Action action, Trailing trailing)
{
    if (auto it = m_entries.find(key); it != m_entries.end()) {
        // The latest trailing call replaces an earlier one, while a Trailing::No call leaves a
        // kept one in place. The new `window` value is ignored, as the open window keeps its own
        // length.
        if (trailing == Trailing::Yes)
            it->pending = std::move(action);
        return true;
    }
    if (window.count() > 0) {
        ThrottleEntry entry;
        entry.window = window;
        openWindow(key, entry);
        m_entries.insert(key, std::move(entry));
    }
    // The key is held before the action runs, so a call made from inside the action is throttled
    // and a throwing action keeps its window.
    if (action)
        action();
    return false;
}

bool ThrottleUtil::flush(const QString &key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return false;
    // The call is taken out and the entry removed before it runs, so the action may throttle the
    // same key again and count as a first call. Unlike a call run at a window's end, its exception
    // reaches the caller.
    Action pending = std::exchange(it->pending, {});
    removeEntry(key);
    if (!pending)
        return false;
    pending();
    return true;
}

bool ThrottleUtil::cancel(const QString &key)
{
    if (!m_entries.contains(key))
        return false;
    removeEntry(key);
    return true;
}

bool ThrottleUtil::hasPending(const QString &key) const
{
    const auto it = m_entries.constFind(key);
    return it != m_entries.cend() && bool(it->pending);
}

void ThrottleUtil::advance(std::chrono::milliseconds by)
{
    if (m_clock != Clock::Manual || by.count() < 0)
        return;
    const std::chrono::milliseconds target = m_now + by;
    // Searches afresh on each turn because a kept call may add or remove entries. With a 100 ms
    // window opened at 0 and a call kept at 30, advancing from 30 by 220 runs the call at 100,
    // reopens until 200, drops the entry there and stops at 250.
    for (;;) {
        // The window that ends first; of those ending together, the one opened first.
        const QString *next = nullptr;
        const ThrottleEntry *first = nullptr;
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
            if (it->end > target)
                continue;
            if (!first || it->end < first->end || (it->end == first->end && it->opened < first->opened)) {
                next = &it.key();
                first = &it.value();
            }
        }
        if (!first)
            break;
        m_now = first->end;
        // Passes a copy of the key, since `next` points into the hash, which windowEnded() may
        // change.
        windowEnded(QString(*next));
    }
    m_now = target;
}

void ThrottleUtil::timerEvent(QTimerEvent *event)
{
    const int id = event->timerId();
    const auto keyIt = m_keyByTimer.constFind(id);
    if (keyIt == m_keyByTimer.cend()) {
        QObject::timerEvent(event);
        return;
    }
    // A copy, because windowEnded() removes the map entry that holds this string while still using
    // the key.
    const QString key = *keyIt;
    auto it = m_entries.find(key);
    // A timer that no longer belongs to the key's current window is stopped without ending that
    // window.
    if (it == m_entries.end() || it->timerId != id) {
        killTimer(id);
        m_keyByTimer.remove(id);
        return;
    }
    windowEnded(key);
}

void ThrottleUtil::openWindow(const QString &key, ThrottleEntry &entry)
{
    if (m_clock == Clock::Manual) {
        entry.end = m_now + entry.window;
        entry.opened = ++m_opened;
        return;
    }
    entry.timerId = startTimer(entry.window);
    m_keyByTimer.insert(entry.timerId, key);
}

void ThrottleUtil::windowEnded(const QString &key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    if (!it->pending) {
        removeEntry(key);
        return;
    }
    // The trailing call opens a new window, so the key's rate stays within one call per window.
    Action pending = std::exchange(it->pending, {});
    // Qt timers repeat until killed, so the old one has to go before openWindow() starts its
    // successor.
    if (it->timerId) {
        killTimer(it->timerId);
        m_keyByTimer.remove(it->timerId);
        it->timerId = 0;
    }
    openWindow(key, *it);
    // Runs last, after the new window is in place: the action may call back into this object and
    // change the hash, so `it` must not be used afterwards.
    runGuarded(pending, key);
}

void ThrottleUtil::removeEntry(const QString &key)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    if (it->timerId) {
        killTimer(it->timerId);
        m_keyByTimer.remove(it->timerId);
    }
    m_entries.erase(it);
}

void ThrottleUtil::runGuarded(const Action &action, const QString &key)
{
    // Nobody is there to catch an exception thrown on a timer's turn of the event loop.
    try {
        action();
    } catch (...) {
        AppLogger::handle(std::current_exception(), u"ThrottleUtil trailing call "_s + key);
    }
}
