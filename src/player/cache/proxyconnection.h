#pragma once

// The stream cache proxy's side of its HTTP server: the range header, the responders that answer
// a player's requests, and the routing by token. Internal to the proxy.

#include "player/cache/streamcache.h"

#include "core/httpserver/httpserver.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>

#include <optional>
#include <utility>

class QTcpSocket;
class StreamFetch;

namespace streamproxy {

constexpr qint64 kSocketHighWater = 512 * 1024;
// Bytes just stored are sent from memory while the connection holds less than this.
constexpr qint64 kFreshHighWater = 2 * 1024 * 1024;
constexpr qint64 kChunk = 256 * 1024;
constexpr int kMaxReaderRetries = 3;

// A random token that names a stream in the proxy's addresses.
QString randomToken();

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

using ProxyRequest = HttpServerRequest;

// One answer in progress on a connection of the proxy's server: the connection's exchange, so it
// ends with the answer or the connection.
class Responder : public QObject
{
public:
    Responder(HttpConnection *connection, StreamCacheManager *manager, CacheStream *stream, ProxyRequest request);
    ~Responder() override;
    virtual void start() = 0;

protected:
    QTcpSocket *socket() const { return m_connection->socket(); }
    void writeHead(int status, const HttpHeaders &headers) { m_connection->writeHead(status, headers); }
    void done() { m_connection->finish(); }
    void fail() { m_connection->abort(); } // the answer cannot go on: the connection ends

    HttpConnection *m_connection;
    StreamCacheManager *m_manager;
    QPointer<CacheStream> m_stream;
    ProxyRequest m_request;
    bool m_head = false;
};

// Answers one request that passed the proxy's Host check: a stream, a playlist or a segment of
// a mounted manifest, by the token in its path.
void serveRequest(HttpConnection &connection, StreamCacheManager *manager, const ProxyRequest &request);

// The headers of an origin's answer that reach the player.
QList<QPair<QByteArray, QByteArray>> passedHeaders(const StreamFetch &fetch);

// The responder for a request the connection has accepted for `stream`.
Responder *makeResponder(HttpConnection *connection, StreamCacheManager *manager, CacheStream *stream,
                         const ProxyRequest &request);

} // namespace streamproxy
