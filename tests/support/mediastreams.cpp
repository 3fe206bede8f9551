/*
 * Builds handlers that write raw HTTP/1.1 answers straight to the socket they are given. A handler
 * runs after the function that made it has returned, so it captures its settings by value. Ranged
 * answers go through one helper, which sends the headers and gives back an inclusive byte span;
 * the handler then writes the body. Closing the connection is what ends a live stream, which
 * announces no length.
 */
#include "support/mediastreams.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTcpSocket>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// Answers a GET of `size` bytes, or of the one "bytes=a-b" range it asks for, with its status line
// and headers; gives the first and last byte to send.
std::pair<qint64, qint64> writeRangedHead(const FixtureRequest &request, QTcpSocket *socket, qint64 size,
                                          const QByteArray &contentType)
{
    qint64 from = 0;
    qint64 to = size - 1;
    const QByteArray range = request.header("Range");
    const bool ranged = range.startsWith("bytes=");
    // For a size of 1000, "bytes=100-199" gives from 100, to 199 and a length of 100. "bytes=100-"
    // leaves the second part empty, so to stays at 999 and the length is 900.
    if (ranged) {
        const QList<QByteArray> parts = range.mid(6).split('-');
        from = std::clamp<qint64>(parts.value(0).toLongLong(), 0, size);
        if (!parts.value(1).isEmpty())
            to = std::clamp<qint64>(parts.value(1).toLongLong(), from, size - 1);
    }
    QByteArray head = ranged ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    head += "Content-Type: " + contentType + "\r\nAccept-Ranges: bytes\r\nConnection: close\r\n";
    head += "Content-Length: " + QByteArray::number(to - from + 1) + "\r\n";
    if (ranged)
        head += "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) + '/'
                + QByteArray::number(size) + "\r\n";
    socket->write(head + "\r\n");
    return {from, to};
}

} // namespace

namespace MediaStreams {

FixtureServer::StreamHandler liveTs(const QStringList &inputArgs)
{
    return [inputArgs](const FixtureRequest &, QTcpSocket *socket) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nConnection: close\r\n\r\n");
        // Owned by the socket: a client that leaves ends the encoder with it.
        auto *ffmpeg = new QProcess(socket);
        QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin")};
        // ffmpeg applies options to the next file named, so the caller's input arguments come
        // before the output options. Flushing each packet keeps data from waiting in ffmpeg's
        // output buffer.
        args << inputArgs << QStringLiteral("-flush_packets") << QStringLiteral("1") << QStringLiteral("-f")
             << QStringLiteral("mpegts") << QStringLiteral("pipe:1");
        ffmpeg->setReadChannel(QProcess::StandardOutput);
        QObject::connect(ffmpeg, &QProcess::readyReadStandardOutput, socket,
                         [socket, ffmpeg] { socket->write(ffmpeg->readAllStandardOutput()); });
        // The wait reaps the killed encoder before the socket deletes its QProcess child;
        // destroying a QProcess that still runs gives a warning.
        QObject::connect(socket, &QTcpSocket::disconnected, ffmpeg, [ffmpeg] {
            ffmpeg->kill();
            ffmpeg->waitForFinished(5000);
        });
        ffmpeg->start(QStringLiteral("ffmpeg"), args);
    };
}

FixtureServer::StreamHandler file(const QString &path, double cutFraction, const QByteArray &contentType)
{
    return [path, cutFraction, contentType](const FixtureRequest &request, QTcpSocket *socket) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        const qint64 size = f.size();
        const qint64 cut = static_cast<qint64>(static_cast<double>(size) * std::clamp(cutFraction, 0.0, 1.0));
        const std::pair<qint64, qint64> span = writeRangedHead(request, socket, size, contentType);
        const qint64 from = span.first;
        const qint64 to = span.second;
        // With size 1000 and cutFraction 0.5, cut is 500: a request for bytes 400-599 announces
        // 200 bytes but gets 100. One that starts at 500 or later gets headers and no body.
        const qint64 end = std::min(to + 1, cut);
        if (end > from && f.seek(from))
            socket->write(f.read(end - from));
        // Closes once everything written has gone out; a cut body just stops.
        socket->disconnectFromHost();
    };
}

void answerWhole(QTcpSocket *socket, int status, const QByteArray &contentType, const QByteArray &body)
{
    socket->write("HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Refused")
                  + "\r\nContent-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(body.size())
                  + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}

QByteArray virtualBytes(qint64 offset, qint64 length)
{
    QByteArray out(length, Qt::Uninitialized);
    for (qint64 i = 0; i < length;) {
        // splitmix64 of the 8-byte word the offset is in
        const qint64 at = offset + i;
        // The added constant keeps word 0 from starting at zero, which the steps below would leave
        // at zero.
        quint64 z = quint64(at / 8) * 0x9E3779B97F4A7C15ULL + 0x9E3779B97F4A7C15ULL;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        // Offset 13 with length 6 takes bytes 5 to 7 of word 1, then bytes 0 to 2 of word 2,
        // lowest byte first. Ranges that meet anywhere therefore join into the same body.
        for (qint64 b = at % 8; b < 8 && i < length; ++b, ++i)
            out[i] = char((z >> (8 * b)) & 0xff);
    }
    return out;
}

FixtureServer::StreamHandler virtualBody(qint64 size, const QByteArray &contentType)
{
    return [size, contentType](const FixtureRequest &request, QTcpSocket *socket) {
        const std::pair<qint64, qint64> span = writeRangedHead(request, socket, size, contentType);
        const qint64 from = span.first;
        const qint64 to = span.second;
        if (request.method == "HEAD") {
            socket->disconnectFromHost();
            return;
        }
        // Shared, because connect() stores its own copy of pump: the direct call and the signal
        // must advance one position.
        auto next = std::make_shared<qint64>(from);
        const qint64 end = to + 1;
        const auto pump = [socket, next, end] {
            constexpr qint64 kChunk = 256 * 1024;
            // Stops queueing once 1 MiB is waiting, so memory stays bounded for any size, and
            // bytesWritten resumes it. The check precedes each chunk, so the queue can reach just
            // under 1.25 MiB.
            while (*next < end && socket->bytesToWrite() < 4 * kChunk) {
                const qint64 n = std::min(kChunk, end - *next);
                socket->write(virtualBytes(*next, n));
                *next += n;
            }
            if (*next >= end)
                socket->disconnectFromHost();
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        pump();
    };
}

} // namespace MediaStreams
