/*
 * Sends log entries to registered listeners and prints some of them, framed, to stderr. The
 * convenience methods and both handle overloads end in log, which takes a snapshot of the settings
 * and listeners under a mutex, calls the listeners unlocked and then prints. The settings come
 * from an environment variable, read on first use and again only through reloadConfiguration.
 * Errors are printed whatever the settings say, and listeners receive entries of all levels,
 * printed or not.
 */
#include "core/log/applogger.h"

#include "core/platform/stacktrace.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdio>
#include <map>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

struct LoggerState
{
    QMutex mutex;
    bool configured = false;
    bool masterSwitch = false; // off unless TAVOLEN_LOG_LEVEL is set
    LogLevel threshold = LogLevel::Error;
    bool colours = false;
    int nextListenerId = 1;
    std::map<int, AppLogger::Listener> listeners;
};

// Initialisation of a function-local static is thread-safe, so threads that log for the first time
// together share one object.
LoggerState &state()
{
    static LoggerState s; // created by the first log call, never replaced
    return s;
}

// The caller must hold s.mutex. Any non-empty text turns the switch on; an unrecognised word
// leaves the threshold at Error.
void configureLocked(LoggerState &s)
{
    const QString level = qEnvironmentVariable("TAVOLEN_LOG_LEVEL").trimmed().toLower();
    s.masterSwitch = !level.isEmpty();
    s.threshold = LogLevel::Error;
    if (level == u"debug"_s || level == u"verbose"_s)
        s.threshold = LogLevel::Debug;
    else if (level == u"info"_s)
        s.threshold = LogLevel::Info;
    else if (level == u"warning"_s)
        s.threshold = LogLevel::Warning;
    // Colour codes are used only on a terminal, which keeps them out of redirected output.
    s.colours = isatty(STDERR_FILENO) == 1;
    s.configured = true;
}

const char *colourOf(LogLevel level)
{
    switch (level) {
    case LogLevel::Error:
        return "\x1b[31m";
    case LogLevel::Warning:
        return "\x1b[33m";
    case LogLevel::Info:
        return "\x1b[36m";
    case LogLevel::Debug:
        return "\x1b[90m";
    }
    return "";
}

} // namespace

QString AppLogger::title()
{
    return u"Tavolen_LOG"_s;
}

// Listeners and their ids survive a reload; only the settings are read again.
void AppLogger::reloadConfiguration()
{
    auto &s = state();
    QMutexLocker lock(&s.mutex);
    configureLocked(s);
}

// Takes the mutex itself. QMutex is not recursive, so calling this with the lock held would
// deadlock; that is why log repeats the test inline.
bool AppLogger::isPrinted(LogLevel level)
{
    auto &s = state();
    QMutexLocker lock(&s.mutex);
    if (!s.configured)
        configureLocked(s);
    if (level == LogLevel::Error)
        return true;
    return s.masterSwitch && level >= s.threshold;
}

// A heading longer than the frame is left uncut. The stack, if there is one, follows the message
// below a half-width rule.
QString AppLogger::format(const LogEntry &entry)
{
    const QString rule(kLineWidth, u'─');
    QString head = u"─ "_s + title() + u" ─ "_s + entry.title + u" ─ "_s + entry.time.toString(u"HH:mm:ss.zzz"_s)
                   + u' ';
    if (head.size() < kLineWidth)
        head += QString(kLineWidth - head.size(), u'─');

    QString out = head + u'\n';
    const auto addLines = [&out](const QString &text) {
        for (const QString &line : text.split(u'\n')) {
            // Wrap at the frame width, keeping the two-character margin.
            QString rest = line;
            // The body runs at least once, so an empty line still gets its framed row. Text of
            // exactly kLineWidth - 2 characters fills one row and stops. The loop ends only if
            // kLineWidth is greater than 2.
            do {
                out += u"│ "_s + rest.left(kLineWidth - 2) + u'\n';
                rest = rest.mid(kLineWidth - 2);
            } while (!rest.isEmpty());
        }
    };
    addLines(entry.message);
    if (!entry.stack.isEmpty()) {
        out += rule.left(kLineWidth / 2) + u'\n';
        addLines(entry.stack.join(u'\n'));
    }
    out += rule + u'\n';
    return out;
}

void AppLogger::log(LogLevel level, const QString &key, const QString &message, bool withStack)
{
    auto &s = state();
    std::vector<Listener> listeners;
    bool print = false;
    bool colours = false;
    {
        QMutexLocker lock(&s.mutex);
        if (!s.configured)
            configureLocked(s);
        print = level == LogLevel::Error || (s.masterSwitch && level >= s.threshold);
        colours = s.colours;
        listeners.reserve(s.listeners.size());
        // Copying the functions lets them run after the lock is released, so a listener may add or
        // remove listeners without deadlocking. Such a change takes effect from the next entry.
        // The map is ordered by id, which makes the call order the order of registration.
        for (const auto &[id, fn] : s.listeners)
            listeners.push_back(fn);
    }
    // An entry nobody prints or hears costs nothing more: the clock read (which consults the
    // time zone) and the stack capture happen only for entries that go somewhere.
    if (!print && listeners.empty())
        return;

    LogEntry entry;
    entry.key = key;
    entry.title = key;
    entry.level = level;
    entry.message = message;
    entry.time = QDateTime::currentDateTime();
    if (withStack)
        entry.stack = captureStackTrace(3);

    for (const auto &fn : listeners)
        fn(entry);
    if (!print)
        return;

    // Listeners have already received the full entry; only this printed copy loses its stack.
    LogEntry shown = entry;
    // Stack traces are noise at the default error-only output; show them when debugging.
    if (!isPrinted(LogLevel::Debug) || !s.masterSwitch)
        shown.stack.clear();
    const QByteArray text = format(shown).toUtf8();
    // Held over all the writes so that colour code, text and reset of one entry are not mixed with
    // those of another thread.
    QMutexLocker lock(&s.mutex);
    if (colours)
        std::fputs(colourOf(level), stderr);
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    if (colours)
        std::fputs("\x1b[0m", stderr);
    std::fflush(stderr);
}

void AppLogger::error(const QString &message)
{
    log(LogLevel::Error, u"error"_s, message, true);
}

void AppLogger::warning(const QString &message)
{
    log(LogLevel::Warning, u"warning"_s, message, false);
}

void AppLogger::info(const QString &message)
{
    log(LogLevel::Info, u"info"_s, message, false);
}

void AppLogger::debug(const QString &message)
{
    log(LogLevel::Debug, u"debug"_s, message, false);
}

// An exception_ptr can be inspected only by rethrowing it, and the throw is caught right here. A
// null pointer, which must not be rethrown, and exceptions not derived from std::exception keep
// the text "unknown error".
void AppLogger::handle(std::exception_ptr error, const QString &message)
{
    QString what = u"unknown error"_s;
    QString key = u"error"_s;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        what = QString::fromUtf8(e.what());
        key = u"exception"_s;
    } catch (...) {
    }
    log(LogLevel::Error, key, message + u'\n' + what, true);
}

// The given stack becomes part of the message, so it is printed even when log drops the captured
// one.
void AppLogger::handle(const QString &error, const QString &stack, const QString &message)
{
    QString text = message + u'\n' + error;
    if (!stack.isEmpty())
        text += u'\n' + stack;
    log(LogLevel::Error, u"error"_s, text, true);
}

// Ids start at 1 and only rise, so the id of a removed listener is not handed out again.
int AppLogger::addListener(Listener listener)
{
    auto &s = state();
    QMutexLocker lock(&s.mutex);
    const int id = s.nextListenerId++;
    s.listeners.emplace(id, std::move(listener));
    return id;
}

// An unknown id is ignored. A log call that has already copied the listener may still call it once
// after this returns.
void AppLogger::removeListener(int id)
{
    auto &s = state();
    QMutexLocker lock(&s.mutex);
    s.listeners.erase(id);
}
