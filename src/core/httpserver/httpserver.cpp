/*
 * Accepts TCP connections, cuts each one's byte stream into HTTP/1.x requests and routes them to
 * handlers on the event loop. A connection moves from reading a head (m_bodyExpected is -1) to
 * reading a body, then to answering (m_busy). onReadyRead dispatches a complete request, the
 * handler answers with respond, or with writeHead and finish, and finish queues the next read. A
 * connection counts towards the limit from its acceptance until its destructor runs.
 */
#include "core/httpserver/httpserver.h"

#include "core/async/background.h"
#include "core/log/applogger.h"

#include <QTcpSocket>

using namespace Qt::StringLiterals;

namespace {

QByteArray statusLine(int status)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + httpReasonPhrase(status) + "\r\n";
}

} // namespace

HttpConnection::HttpConnection(HttpServer *server, QTcpSocket *socket)
    : QObject(server)
    , m_server(server)
    , m_socket(socket)
{
    socket->setParent(this);
    // Qt stops reading from the system once this much waits unread, so a client that sends while
    // its answer is in progress is held back by TCP instead of filling memory.
    const HttpServerLimits &limits = server->limits();
    // Room for the largest head plus 64 KiB; with the default limits 8192 + 16384 + 65536 = 90112
    // bytes.
    m_readBufferBytes = limits.maxRequestLineBytes + limits.maxHeaderBytes + 64 * 1024;
    socket->setReadBufferSize(m_readBufferBytes);
    m_idle.setSingleShot(true);
    m_idle.setInterval(limits.idleTimeoutMs);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        if (m_busy)
            return;
        const int status = m_server->limits().incompleteStatus;
        // Bytes in either buffer, or a parsed head still waiting for its body, mean a request was
        // begun. A connection with none of these is merely idle and is dropped without an answer.
        // One that finish() has already closed is aborted too, which ends a flush that stalls.
        const bool midRequest = m_bodyExpected >= 0 || !m_buffer.isEmpty() || m_socket->bytesAvailable() > 0;
        if (status > 0 && midRequest && !m_closed)
            refuse(status);
        else
            abort();
    });
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &HttpConnection::abort);
    m_idle.start();
}

// Answers a request that cannot be taken and closes, since the bytes after it can no longer be
// split reliably into requests.
void HttpConnection::refuse(int status)
{
    m_busy = true;
    respond(status, {}, {}, true);
}

void HttpConnection::onReadyRead()
{
    // While an answer is in progress new bytes stay in the socket; finish() queues another call
    // that picks them up.
    if (m_closed || m_busy)
        return;
    const HttpServerLimits &limits = m_server->limits();
    m_buffer += m_socket->readAll();
    if (m_bodyExpected < 0) {
        if (m_buffer.isEmpty())
            return;
        // The index equals the length of the request line, so with the default limit a terminated
        // line of 8192 bytes passes and one of 8193 gets 414.
        const qsizetype lineEnd = m_buffer.indexOf("\r\n");
        if ((lineEnd < 0 && m_buffer.size() > limits.maxRequestLineBytes) || lineEnd > limits.maxRequestLineBytes) {
            refuse(414);
            return;
        }
        if (lineEnd < 0)
            return;
        // The header block starts after the request line; an empty one ends at once.
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n", lineEnd);
        // Until the end of the block arrives everything buffered after the request line counts, so
        // an endless block is refused early. For "GET / HTTP/1.1" without headers both ends are 14
        // and the result is 14 - 16 = -2, which skips the header parsing below.
        const qsizetype headerBytes = (headEnd < 0 ? m_buffer.size() : headEnd) - (lineEnd + 2);
        if (headerBytes > limits.maxHeaderBytes) {
            refuse(431);
            return;
        }
        if (headEnd < 0)
            return;
        HttpServerRequest request;
        // Splitting at single spaces must give exactly three parts; a doubled space adds an empty
        // part and is answered 400.
        const QList<QByteArray> first = m_buffer.left(lineEnd).split(' ');
        if (first.size() != 3 || first[0].isEmpty() || !first[1].startsWith('/') || !first[2].startsWith("HTTP/1.")) {
            refuse(400);
            return;
        }
        request.method = first[0];
        request.target = first[1];
        request.version = first[2];
        if (headerBytes > 0) {
            const QList<QByteArray> lines = m_buffer.mid(lineEnd + 2, headerBytes).split('\n');
            for (const QByteArray &raw : lines) {
                // Trimming removes the CR left by the split at LF. Only the first colon separates,
                // so "Host: a:80" keeps "a:80" as its value.
                const QByteArray line = raw.trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0) {
                    refuse(400);
                    return;
                }
                request.headers << qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
            }
        }
        m_buffer.remove(0, headEnd + 4);
        // Bodies come only with a length: a chunked request body is not taken.
        if (!request.header("Transfer-Encoding").isEmpty()) {
            refuse(411);
            return;
        }
        // Repeated lengths are accepted only when they agree: 5 and 5 pass, 5 and 6 get 400.
        // lengthSeen keeps the initial 0 from counting as a first value.
        qint64 length = 0;
        bool lengthSeen = false;
        for (const auto &h : std::as_const(request.headers)) {
            if (h.first.compare("Content-Length", Qt::CaseInsensitive) != 0)
                continue;
            bool ok = false;
            const qint64 n = h.second.toLongLong(&ok);
            if (!ok || n < 0 || (lengthSeen && n != length)) {
                refuse(400);
                return;
            }
            length = n;
            lengthSeen = true;
        }
        if (length > limits.maxBodyBytes) {
            refuse(413);
            return;
        }
        // A client that waits before it sends its body is told to go on.
        if (length > 0 && request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0)
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        // From here m_bodyExpected is 0 or more, so later calls skip the head parsing and only
        // collect body bytes.
        m_request = std::move(request);
        m_bodyExpected = length;
        // A body announced within the limit is taken in as fast as it comes: a buffer that
        // fills stops the reads until the next turn of the event loop.
        if (length > 0)
            m_socket->setReadBufferSize(m_readBufferBytes + length);
    }
    if (m_buffer.size() < m_bodyExpected)
        return;
    if (m_bodyExpected > 0)
        m_socket->setReadBufferSize(m_readBufferBytes);
    m_request.body = m_buffer.left(m_bodyExpected);
    // Whatever follows the body belongs to the next, pipelined request and stays in the buffer.
    m_buffer.remove(0, m_bodyExpected);
    m_bodyExpected = -1;
    m_idle.stop();
    m_busy = true;
    if (m_request.wantsClose())
        m_closeAfter = true;
    // The handler gets a reference to this local, which ends with this call; one that answers
    // later must copy what it needs.
    const HttpServerRequest request = std::exchange(m_request, HttpServerRequest{});
    m_method = request.method;
    // A handler may bring about the deletion of this connection, so the catch block checks the
    // pointer before it touches a member.
    QPointer<HttpConnection> alive(this);
    try {
        m_server->dispatch(*this, request);
    } catch (...) {
        AppLogger::error(u"HTTP 请求处理失败 "_s + describeError(std::current_exception()));
        if (alive && !m_closed)
            abort();
    }
}

void HttpConnection::respond(int status, const QByteArray &body, const HttpHeaders &headers, bool close)
{
    if (m_closed)
        return;
    if (close)
        m_closeAfter = true;
    QByteArray out = statusLine(status);
    for (const auto &h : headers)
        out += h.first + ": " + h.second + "\r\n";
    // The length is that of the full body even for HEAD, where only the body itself is left out.
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (m_closeAfter)
        out += "Connection: close\r\n";
    out += "\r\n";
    if (m_method != "HEAD")
        out += body;
    m_socket->write(out);
    finish();
}

// Adds no Content-Length and no Connection header, so `headers` must tell the client how the body
// ends. The connection stays busy until finish() or abort() is called.
void HttpConnection::writeHead(int status, const HttpHeaders &headers)
{
    if (m_closed)
        return;
    QByteArray out = statusLine(status);
    for (const auto &h : headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "\r\n";
    m_socket->write(out);
}

void HttpConnection::setExchange(QObject *exchange)
{
    // Deletion is deferred because the old exchange may itself be running this call.
    if (m_exchange && m_exchange != exchange)
        m_exchange->deleteLater();
    m_exchange = exchange;
    if (exchange && exchange->parent() != this)
        exchange->setParent(this);
}

void HttpConnection::endExchange()
{
    if (m_exchange) {
        m_exchange->deleteLater();
        m_exchange = nullptr;
    }
}

void HttpConnection::finish()
{
    if (m_closed)
        return;
    endExchange();
    // Cleared before the queued onReadyRead runs, which would otherwise return at once and leave a
    // pipelined request waiting.
    m_busy = false;
    m_method.clear();
    // The idle time bounds both the wait for the next request and the flush before a close.
    m_idle.start();
    if (m_closeAfter) {
        m_closed = true;
        // Sends what is written, then closes; `disconnected` ends the object.
        m_socket->disconnectFromHost();
        return;
    }
    // A pipelined request may already wait in the buffer.
    QTimer::singleShot(0, this, &HttpConnection::onReadyRead);
}

void HttpConnection::abort()
{
    // Aborting the socket can emit `disconnected`, which calls this method again. m_closed cannot
    // serve as the guard, because finish() sets it before the socket has closed.
    if (m_aborted)
        return;
    m_aborted = true;
    m_closed = true;
    m_idle.stop();
    endExchange();
    m_socket->abort();
    deleteLater();
}

HttpConnection::~HttpConnection()
{
    // The count drops here and not in abort(), so an aborted connection holds its place until its
    // deferred deletion.
    m_server->connectionEnded();
}

HttpServer::HttpServer(HttpServerLimits limits, QObject *parent)
    : QObject(parent)
    , m_limits(limits)
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::onConnection);
}

HttpServer::~HttpServer()
{
    // The connections are children: they go first, while the count they report to still exists.
    const auto connections = findChildren<HttpConnection *>(Qt::FindDirectChildrenOnly);
    for (HttpConnection *c : connections)
        delete c;
}

bool HttpServer::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

void HttpServer::close()
{
    m_server.close();
    const auto connections = findChildren<HttpConnection *>(Qt::FindDirectChildrenOnly);
    for (HttpConnection *c : connections)
        c->abort();
}

void HttpServer::route(const QByteArray &method, const QByteArray &path, HttpHandler handler)
{
    Route r;
    r.method = method;
    r.prefix = path.endsWith('*');
    r.path = r.prefix ? path.chopped(1) : path;
    r.handler = std::move(handler);
    m_routes.append(std::move(r));
}

QList<QByteArray> HttpServer::allowedMethods(const QByteArray &path) const
{
    QList<QByteArray> out;
    for (const Route &r : m_routes) {
        if (r.matches(path) && !out.contains(r.method)) {
            out << r.method;
            // GET brings HEAD with it, as in dispatch: routes for GET and POST give GET, HEAD,
            // POST.
            if (r.method == "GET" && !out.contains("HEAD"))
                out << "HEAD";
        }
    }
    return out;
}

void HttpServer::onConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        if (m_connections >= m_limits.maxConnections) {
            if (!m_limits.answerOverflow) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            // The socket gets no HttpConnection and is not counted, so it has to delete itself
            // once disconnected.
            socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromHost();
            continue;
        }
        ++m_connections;
        new HttpConnection(this, socket);
    }
}

void HttpServer::dispatch(HttpConnection &connection, const HttpServerRequest &request)
{
    if (m_gate && !m_gate(connection, request))
        return;
    const QByteArray path = request.path();
    // The first matching GET route is only remembered for a HEAD request, and the search goes on,
    // so a HEAD route added later still wins.
    const Route *getRoute = nullptr;
    for (const Route &r : std::as_const(m_routes)) {
        if (!r.matches(path))
            continue;
        if (r.method == request.method) {
            r.handler(connection, request);
            return;
        }
        if (!getRoute && request.method == "HEAD" && r.method == "GET")
            getRoute = &r;
    }
    if (getRoute) {
        getRoute->handler(connection, request);
        return;
    }
    if (m_fallback) {
        m_fallback(connection, request);
        return;
    }
    // Reached only without a fallback handler; a set fallback replaces both the 404 and the 405
    // answer.
    const QList<QByteArray> allowed = allowedMethods(path);
    if (allowed.isEmpty())
        connection.respond(404);
    else
        connection.respond(405, {}, {{"Allow", allowed.join(", ")}});
}
