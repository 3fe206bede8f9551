#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

// One composed log entry. `key` is the level key ("error", "warning", "info", "debug"), or
// "exception" for uncaught C++ exceptions passed to AppLogger::handle.
struct LogEntry
{
    QString key;
    QString title;
    LogLevel level = LogLevel::Debug;
    QString message;
    QDateTime time;
    QStringList stack; // only for error entries
};

// The one logger of the process. Output is off unless TAVOLEN_LOG_LEVEL (debug, info, warning,
// error) is set; error entries always go to stderr. Listeners (tests, diagnostics) see every entry.
class AppLogger
{
public:
    static constexpr int kLineWidth = 110;
    static QString title();

    static void error(const QString &message);
    static void warning(const QString &message);
    static void info(const QString &message);
    static void debug(const QString &message);

    // Entry for an error nobody caught. A C++ exception becomes an entry with key "exception",
    // anything else an "error" entry. `message` names where it was caught.
    static void handle(std::exception_ptr error, const QString &message);
    static void handle(const QString &error, const QString &stack, const QString &message);

    using Listener = std::function<void(const LogEntry &)>;
    static int addListener(Listener listener);
    static void removeListener(int id);

    // Whether the output of this level is printed (the master switch and its threshold).
    static bool isPrinted(LogLevel level);

    // Re-reads TAVOLEN_LOG_LEVEL; the first log call does this once by itself.
    static void reloadConfiguration();

    // The framed console form of an entry, lines no wider than kLineWidth.
    static QString format(const LogEntry &entry);

private:
    static void log(LogLevel level, const QString &key, const QString &message, bool withStack);
};
