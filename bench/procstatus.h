#pragma once

#include <QFile>
#include <QList>

// A "<field>: <n> kB" line of /proc/self/status ("VmHWM:", "VmRSS:") in KiB; -1 when unreadable.
inline qint64 procStatusKiB(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    return -1;
}
