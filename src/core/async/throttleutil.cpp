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

ThrottleUtil::~ThrottleUtil() = default;

bool ThrottleUtil::throttle(const QString &key, std::chrono::milliseconds window, Action action, Trailing trailing)
{
    if (auto it = m_entries.find(key); it != m_entries.end()) {
        if (trailing == Trailing::Yes)
            it->pending = std::move(action);
        return true;
    }
    if (window.count() > 0) {
        ThrottleEntry entry;
        entry.window = window;
        entry.timerId = startTimer(window);
        m_keyByTimer.insert(entry.timerId, key);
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

void ThrottleUtil::timerEvent(QTimerEvent *event)
{
    const int id = event->timerId();
    const auto keyIt = m_keyByTimer.constFind(id);
    if (keyIt == m_keyByTimer.cend()) {
        QObject::timerEvent(event);
        return;
    }
    const QString key = *keyIt;
    auto it = m_entries.find(key);
    if (it == m_entries.end() || it->timerId != id) {
        killTimer(id);
        m_keyByTimer.remove(id);
        return;
    }
    if (!it->pending) {
        removeEntry(key);
        return;
    }
    // The trailing call opens a new window, so the key's rate stays within one call per window.
    Action pending = std::exchange(it->pending, {});
    killTimer(id);
    m_keyByTimer.remove(id);
    it->timerId = startTimer(it->window);
    m_keyByTimer.insert(it->timerId, key);
    runGuarded(pending, key);
}

void ThrottleUtil::removeEntry(const QString &key)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    killTimer(it->timerId);
    m_keyByTimer.remove(it->timerId);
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
