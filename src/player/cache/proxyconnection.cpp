#include "player/cache/proxyconnection.h"

#include <QRandomGenerator>
#include <QTcpSocket>

using namespace Qt::StringLiterals;

namespace streamproxy {

QString randomToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

QByteArray reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

ProxyRange ProxyRange::parse(const QByteArray &header)
{
    ProxyRange r;
    QByteArray v = header.trimmed();
    if (v.isEmpty())
        return r;
    r.kind = Kind::Invalid;
    if (!v.toLower().startsWith("bytes="))
        return r;
    v = v.mid(6).trimmed();
    if (v.contains(',')) // several ranges: answered as one whole body
        return ProxyRange{};
    const qsizetype dash = v.indexOf('-');
    if (dash < 0)
        return r;
    bool okA = false, okB = false;
    const QByteArray left = v.left(dash).trimmed(), right = v.mid(dash + 1).trimmed();
    if (left.isEmpty()) {
        r.b = right.toLongLong(&okB);
        if (okB && r.b > 0)
            r.kind = Kind::Suffix;
        return r;
    }
    r.a = left.toLongLong(&okA);
    if (!okA || r.a < 0)
        return r;
    if (right.isEmpty()) {
        r.kind = Kind::From;
        return r;
    }
    r.b = right.toLongLong(&okB);
    if (okB && r.b >= r.a)
        r.kind = Kind::FromTo;
    return r;
}

std::optional<std::pair<qint64, qint64>> ProxyRange::resolve(qint64 length) const
{
    switch (kind) {
    case Kind::None:
    case Kind::Invalid:
        return length > 0 ? std::optional(std::pair{qint64(0), length - 1}) : std::nullopt;
    case Kind::FromTo:
        if (a >= length)
            return std::nullopt;
        return std::pair{a, std::min(b, length - 1)};
    case Kind::From:
        if (a >= length)
            return std::nullopt;
        return std::pair{a, length - 1};
    case Kind::Suffix:
        if (length <= 0)
            return std::nullopt;
        return std::pair{std::max<qint64>(0, length - b), length - 1};
    }
    return std::nullopt;
}

ProxyConnection::ProxyConnection(StreamCacheManager *manager, QTcpSocket *socket)
    : QObject(manager)
    , m_manager(manager)
    , m_socket(socket)
{
    socket->setParent(this);
    m_idle.setSingleShot(true);
    m_idle.setInterval(manager->idleTimeoutMs());
    connect(&m_idle, &QTimer::timeout, this, [this] {
        if (!m_responder)
            closeNow();
    });
    connect(socket, &QTcpSocket::readyRead, this, &ProxyConnection::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, [this] { closeNow(); });
    m_idle.start();
}

void ProxyConnection::responseDone()
{
    if (m_responder) {
        m_responder->deleteLater();
        m_responder = nullptr;
    }
    if (m_closeAfter) {
        m_socket->disconnectFromHost();
        return;
    }
    m_idle.start();
    QTimer::singleShot(0, this, &ProxyConnection::onReadyRead);
}

void ProxyConnection::closeNow()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_responder) {
        m_responder->deleteLater();
        m_responder = nullptr;
    }
    m_socket->abort();
    deleteLater();
}

void ProxyConnection::simple(int status, const QByteArray &body, const QList<QPair<QByteArray, QByteArray>> &extra,
                             bool close)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonOf(status) + "\r\n";
    for (const auto &h : extra)
        out += h.first + ": " + h.second + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (close)
        out += "Connection: close\r\n";
    out += "\r\n";
    out += body;
    m_socket->write(out);
    if (close) {
        m_closeAfter = true;
        m_socket->disconnectFromHost();
    } else {
        responseDone();
    }
}

void ProxyConnection::onReadyRead()
{
    if (m_closed || m_responder)
        return;
    m_buffer += m_socket->readAll();
    const qsizetype endOfHead = m_buffer.indexOf("\r\n\r\n");
    if (endOfHead < 0) {
        if (m_buffer.size() > StreamCacheManager::kMaxHeaderBytes)
            simple(431, {}, {}, true);
        return;
    }
    if (endOfHead > StreamCacheManager::kMaxHeaderBytes) {
        simple(431, {}, {}, true);
        return;
    }
    m_idle.stop();
    const QByteArray head = m_buffer.left(endOfHead);
    m_buffer.remove(0, endOfHead + 4);
    const QList<QByteArray> lines = head.split('\n');
    ProxyRequest request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() != 3 || !first[2].startsWith("HTTP/1.")) {
        simple(400, {}, {}, true);
        return;
    }
    request.method = first[0];
    request.target = first[1];
    request.version = first[2];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            simple(400, {}, {}, true);
            return;
        }
        request.headers << qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    // A body is never expected here; one announced is refused with the connection.
    if (!request.header("Content-Length").isEmpty() && request.header("Content-Length") != "0") {
        simple(request.method == "GET" || request.method == "HEAD" ? 400 : 405, {}, {{"Allow", "GET, HEAD"}}, true);
        return;
    }
    if (!request.header("Transfer-Encoding").isEmpty()) {
        simple(400, {}, {}, true);
        return;
    }
    if (request.version == "HTTP/1.0" || request.header("Connection").toLower().contains("close"))
        m_closeAfter = true;
    dispatch(request);
}

void ProxyConnection::dispatch(const ProxyRequest &request)
{
    // Only this machine's names for this port: a page that rebinds a name of its own gets nothing.
    if (!m_manager->isLocalHost(request.header("Host"))) {
        simple(403);
        return;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        simple(405, {}, {{"Allow", "GET, HEAD"}});
        return;
    }
    const qsizetype query = request.target.indexOf('?');
    const QByteArray path = query < 0 ? request.target : request.target.left(query);
    const QList<QByteArray> parts = path.split('/');
    CacheStream *stream = nullptr;
    if (parts.value(1) == "t" && parts.size() >= 4) {
        // "/t/<token>/<name>": a manifest's segment address, or its template as the player filled it in
        const QByteArray prefix = "/t/" + parts[2] + '/';
        stream = m_manager->streamForMount(QString::fromLatin1(parts[2]), QString::fromLatin1(path.mid(prefix.size())));
        if (!stream || stream->isDisposed() || stream->kind() != CacheStream::Kind::Media) {
            simple(404);
            return;
        }
    } else {
        // "/s/<token>/<name>" or "/p/<token>/<name>"
        stream = parts.size() >= 3 ? m_manager->streamForToken(QString::fromLatin1(parts[2])) : nullptr;
        const bool wantsPlaylist = parts.value(1) == "p";
        if (!stream || stream->isDisposed() || (parts.value(1) != "s" && !wantsPlaylist)
            || wantsPlaylist != (stream->kind() == CacheStream::Kind::Playlist)) {
            simple(404);
            return;
        }
    }
    Responder *r = makeResponder(this, stream, request);
    m_responder = r;
    r->start();
}

Responder::Responder(ProxyConnection *connection, CacheStream *stream, ProxyRequest request)
    : QObject(connection)
    , m_connection(connection)
    , m_stream(stream)
    , m_request(std::move(request))
    , m_head(m_request.method == "HEAD")
{
    if (stream)
        stream->addReader();
}

QTcpSocket *Responder::socket() const
{
    return m_connection->socket();
}

void Responder::writeHead(int status, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonOf(status) + "\r\n";
    for (const auto &h : headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "\r\n";
    socket()->write(out);
}

void Responder::done()
{
    m_connection->responseDone();
}

void Responder::fail()
{
    m_connection->closeNow();
}

} // namespace streamproxy
