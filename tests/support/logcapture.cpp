/*
 * Registers a listener with AppLogger for as long as the object lives and copies each entry it
 * receives into a list that the queries search. One mutex guards that list, so entries may arrive
 * on another thread while a test reads it.
 */
#include "support/logcapture.h"

#include <QMutexLocker>

LogCapture::LogCapture()
{
    m_id = AppLogger::addListener([this](const LogEntry &e) {
        QMutexLocker lock(&m_mutex);
        m_entries << e;
    });
}

LogCapture::~LogCapture()
{
    // The listener captures this, so it must be gone before the members are destroyed.
    AppLogger::removeListener(m_id);
}

QList<LogEntry> LogCapture::entries() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries;
}

int LogCapture::count(const QString &text) const
{
    QMutexLocker lock(&m_mutex);
    int n = 0;
    for (const auto &e : m_entries)
        n += e.message.contains(text) ? 1 : 0;
    return n;
}

int LogCapture::count(const QString &text, LogLevel level) const
{
    QMutexLocker lock(&m_mutex);
    int n = 0;
    for (const auto &e : m_entries)
        n += (e.level == level && e.message.contains(text)) ? 1 : 0;
    return n;
}

QString LogCapture::allText() const
{
    QMutexLocker lock(&m_mutex);
    QString out;
    for (const auto &e : m_entries)
        out += e.key + QLatin1String(": ") + e.message + QLatin1Char('\n');
    return out;
}

void LogCapture::clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
}
