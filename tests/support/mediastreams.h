#pragma once

#include "support/fixtureserver.h"

#include <QString>
#include <QStringList>

// Streaming answers for FixtureServer::streamRoute: a live stream that ffmpeg encodes while it is
// sent, a file served with byte ranges whose connection may be cut part of the way through, and a
// body of any size made on the fly.
namespace MediaStreams {

// Starts `ffmpeg <inputArgs> -f mpegts pipe:1` for each request and sends what it writes as an
// endless MPEG-TS body (no length). The encoder stops when the client goes away.
FixtureServer::StreamHandler liveTs(const QStringList &inputArgs);

// Serves `path` with single byte ranges and its full length announced, but sends no byte at or
// beyond `cutFraction` of the file: the connection closes there, as when a server or network
// drops mid-way. 1.0 serves the whole file.
FixtureServer::StreamHandler file(const QString &path, double cutFraction = 1.0,
                                  const QByteArray &contentType = "video/mp4");

// Writes a whole answer of `status` with `body` on a connection a stream route took over, then
// closes it: a stream route's refusals (bad token, unknown song) as a plain route answers them.
void answerWhole(QTcpSocket *socket, int status, const QByteArray &contentType, const QByteArray &body);

// `length` bytes from `offset` of a body that is made as it is sent: the same offset always gives
// the same bytes, and a body of any size takes no room.
QByteArray virtualBytes(qint64 offset, qint64 length);

// Serves a made body (virtualBytes) of `size` bytes with single byte ranges, written as fast as
// the client takes it and no faster.
FixtureServer::StreamHandler virtualBody(qint64 size, const QByteArray &contentType = "application/octet-stream");

} // namespace MediaStreams
