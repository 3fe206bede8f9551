#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QProcess>
#include <QFile>
#include <QString>

#include <algorithm>

// A "<field>: <n> kB" line of /proc/self/status ("VmHWM:", "VmRSS:") in KiB; -1 when unreadable.
inline qint64 procStatusKiB(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The bytes this process has passed to write(2) so far ("wchar:" of /proc/self/io); -1 when unreadable.
inline qint64 procWrittenBytes()
{
    QFile f(QStringLiteral("/proc/self/io"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// The machine's load averages over 1, 5 and 15 minutes, as uptime(1) prints them: benchmarks
// share the machine, and their figures are read beside the load.
inline QByteArray loadAverages()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("unknown");
    return f.readAll().split(' ').mid(0, 3).join(' ');
}

// Resets the peak resident size (VmHWM) to the current one; false when the kernel refuses.
inline bool resetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// Runs this program `runs` times as "--one MODE PATH" and answers the words of the output line
// with the smallest first figure (the time); empty when no run printed at least `words` words.
inline QList<QByteArray> bestChildRun(const QString &mode, const QString &path, int runs, int words)
{
    QList<QByteArray> best;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--one"), mode, path});
        p.waitForFinished(-1);
        const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
        if (parts.size() < words)
            continue;
        if (best.isEmpty() || parts[0].toLongLong() < best[0].toLongLong())
            best = parts;
    }
    return best;
}

// How far `work` raises the resident high-water mark, in KiB; -1 when the peak cannot be reset.
template<typename Work>
inline qint64 peakRiseKiB(Work &&work)
{
    if (!resetPeakRss())
        return -1;
    const qint64 before = procStatusKiB("VmHWM:");
    work();
    return procStatusKiB("VmHWM:") - before;
}

// Runs this program `runs` times as "--cold NAME", each printing a rise of the high-water mark in
// KiB, and answers the smallest in MiB; -1 when no run printed one.
inline double bestColdRiseMiB(const QString &name, int runs = 3)
{
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--cold"), name});
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            continue;
        const double mib = static_cast<double>(p.readAllStandardOutput().trimmed().toLongLong()) / 1024.0;
        best = best < 0 ? mib : std::min(best, mib);
    }
    return best;
}
