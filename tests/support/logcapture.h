#pragma once

#include "core/log/applogger.h"

#include <QList>
#include <QMutex>

// Collects every log entry made while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QList<LogEntry> entries() const;
    // Entries whose message contains `text` (at `level`, when given).
    int count(const QString &text) const;
    int count(const QString &text, LogLevel level) const;
    bool contains(const QString &text) const { return count(text) > 0; }
    QString allText() const;
    void clear();

private:
    int m_id = 0;
    mutable QMutex m_mutex;
    QList<LogEntry> m_entries;
};
