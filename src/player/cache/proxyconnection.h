#pragma once

// The stream cache proxy's connections: one HTTP/1.1 connection from a player, its requests read
// one at a time, each answered by a Responder. Internal to the proxy.

#include "player/cache/streamcache.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QTimer>

#include <optional>
#include <utility>

class QTcpSocket;
class StreamFetch;

namespace streamproxy {

constexpr qint64 kSocketHighWater = 512 * 1024;
constexpr qint64 kChunk = 256 * 1024;
constexpr int kMaxReaderRetries = 3;

// A random token that names a stream in the proxy's addresses.
QString randomToken();
// The reason phrase of a status line.
QByteArray reasonOf(int status);

// One Range header of a player.
struct ProxyRange
{
    enum class Kind { None, FromTo, From, Suffix, Invalid };
    Kind kind = Kind::None;
    qint64 a = 0;
    qint64 b = 0;

    static ProxyRange parse(const QByteArray &header);

    // The inclusive span within a source of `length`, or none when unsatisfiable.
    std::optional<std::pair<qint64, qint64>> resolve(qint64 length) const;
    bool isRanged() const { return kind == Kind::FromTo || kind == Kind::From || kind == Kind::Suffix; }
};

struct ProxyRequest
{
    QByteArray method;
    QByteArray target;
    QByteArray version;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
};

class ProxyConnection;

// One answer in progress on a connection.
class Responder : public QObject
{
public:
    Responder(ProxyConnection *connection, CacheStream *stream, ProxyRequest request);
    ~Responder() override
    {
        if (m_stream)
            m_stream->removeReader();
    }
    virtual void start() = 0;

protected:
    QTcpSocket *socket() const;
    void writeHead(int status, const QList<QPair<QByteArray, QByteArray>> &headers);
    void done();
    void fail(); // the answer cannot go on: the connection ends

    ProxyConnection *m_connection;
    QPointer<CacheStream> m_stream;
    ProxyRequest m_request;
    bool m_head = false;
};

class ProxyConnection : public QObject
{
public:
    ProxyConnection(StreamCacheManager *manager, QTcpSocket *socket);

    QTcpSocket *socket() const { return m_socket; }
    StreamCacheManager *manager() const { return m_manager; }
    void setCloseAfter() { m_closeAfter = true; }

    // The answer in progress is complete: the next request may be read.
    void responseDone();
    // Ends the connection at once.
    void closeNow();
    // A whole answer with a short body; with `close` the connection ends after it.
    void simple(int status, const QByteArray &body = {}, const QList<QPair<QByteArray, QByteArray>> &extra = {},
                bool close = false);

private:
    void onReadyRead();
    void dispatch(const ProxyRequest &request);

    StreamCacheManager *m_manager;
    QTcpSocket *m_socket;
    QByteArray m_buffer;
    QTimer m_idle;
    Responder *m_responder = nullptr;
    bool m_closeAfter = false;
    bool m_closed = false;
};

// The headers of an origin's answer that reach the player.
QList<QPair<QByteArray, QByteArray>> passedHeaders(const StreamFetch &fetch);

// The responder for a request the connection has accepted for `stream`.
Responder *makeResponder(ProxyConnection *connection, CacheStream *stream, const ProxyRequest &request);

} // namespace streamproxy
