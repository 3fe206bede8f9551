/*
 * Picks a free loopback port, waits until a server process listens on its ports, and stops that
 * process. Ownership is proven through /proc: the inode of the listening socket must appear among
 * the open descriptors of the process, so a port held by another process does not count as ready.
 */
#include "support/loopbackport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include <algorithm>

#include <unistd.h>

namespace {

// The inode of the socket listening on 127.0.0.1 (or any address) at `port`, from /proc/net/tcp.
QByteArray listeningInode(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    // The table shows ports as four uppercase hexadecimal digits: 8080 becomes "1F90".
    const QByteArray wanted = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    table.readLine(); // the header
    while (!table.atEnd()) {
        const QList<QByteArray> f = table.readLine().simplified().split(' ');
        // State 0A means listening.
        if (f.size() < 10 || f[3] != "0A")
            continue;
        const QList<QByteArray> local = f[1].split(':');
        if (local.size() == 2 && local[1] == wanted && (local[0] == "0100007F" || local[0] == "00000000"))
            return f[9];
    }
    return {};
}

} // namespace

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    // The probe closes on return, which frees the port without reserving it; 0 means that none
    // could be had.
    return probe.serverPort();
}

bool loopbackPortHeldBy(quint16 port, qint64 pid)
{
    const QByteArray inode = listeningInode(port);
    if (inode.isEmpty() || pid <= 0)
        return false;
    const QByteArray socket = "socket:[" + inode + ']';
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    const QStringList entries = fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    return std::any_of(entries.begin(), entries.end(), [&](const QString &fd) {
        char target[64];
        // readlink adds no terminator, hence the explicit length. A descriptor closed in the
        // meantime gives -1 and does not match.
        const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target);
        return n > 0 && QByteArray(target, n) == socket;
    });
}

bool waitUntilListening(QProcess &process, std::initializer_list<quint16> ports, int timeoutMs)
{
    const QList<quint16> wanted(ports);
    const auto ours = [&] {
        return std::all_of(wanted.begin(), wanted.end(),
                           [&](quint16 p) { return loopbackPortHeldBy(p, process.processId()); });
    };
    // A server whose port another process took fails its bind and exits, which ends the wait early.
    (void)QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning || ours(); }, timeoutMs);
    // The wait also ends when the process stops, so both conditions are checked again.
    return process.state() == QProcess::Running && ours();
}

void stopServerProcess(QProcess &process, int graceMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(graceMs)) {
        process.kill();
        process.waitForFinished(2000);
    }
}
