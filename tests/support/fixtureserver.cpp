/*
 * Accepts loopback connections, parses HTTP/1.1 requests out of a buffer kept for each socket and
 * sends back what the matching route yields. Data goes from readyRead through processBuffer, which
 * records and announces one complete request, to answer, which picks the route and writes the
 * response from a timer. The busy flag in the socket's state makes pipelined requests wait; after
 * a complete answer on a connection that stays open, answer clears it and calls processBuffer
 * again for the bytes left over. All of this runs on the event loop, so a test has to keep that
 * loop turning.
 */
#include "support/fixtureserver.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 203:
        return "Non-Authoritative Information";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Decodes a chunked body; returns false until it is complete.
bool decodeChunked(const QByteArray &data, QByteArray *body, qsizetype *consumed)
{
    // Each attempt starts at the first chunk again, because the caller keeps no progress and
    // retries with a longer buffer when more bytes arrive.
    qsizetype pos = 0;
    body->clear();
    for (;;) {
        const qsizetype lineEnd = data.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return false;
        bool ok = false;
        // The size is hexadecimal, and an extension after a semicolon is dropped: "1a;x=y" gives
        // 26.
        const qsizetype size = data.mid(pos, lineEnd - pos).split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok)
            return false;
        pos = lineEnd + 2;
        if (size == 0) {
            // For a body that is just "0\r\n\r\n", pos is 3 here, the blank line is found at 3 and
            // consumed becomes 5.
            const qsizetype end = data.indexOf("\r\n", pos);
            if (end < 0)
                return false;
            *consumed = end + 2;
            return true;
        }
        // The chunk and its closing line break must both be there: "4\r\nWiki\r\n" puts pos at 3
        // and needs 3 + 4 + 2 = 9 bytes.
        if (data.size() < pos + size + 2)
            return false;
        body->append(data.mid(pos, size));
        pos += size + 2;
    }
}

// Closes with a TCP reset instead of the orderly FIN.
void resetConnection(QTcpSocket *socket)
{
#ifdef Q_OS_UNIX
    // Lingering for zero seconds makes the close drop unsent data and send a reset. It has to be
    // set while the descriptor is still open, so before abort().
    const linger noLinger{1, 0};
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
#endif
    socket->abort();
}

} // namespace

struct FixtureServer::Connection
{
    QByteArray buffer;
    bool busy = false; // a request is being answered; later ones wait in the buffer
};

// A header sent without a value also gives an empty result; hasHeader tells the two cases apart.
QByteArray FixtureRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool FixtureRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

FixtureResponse FixtureResponse::json(const QByteArray &body, int status)
{
    FixtureResponse r;
    r.status = status;
    r.body = body;
    r.headers << qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8"));
    return r;
}

FixtureResponse FixtureResponse::text(const QByteArray &body, int status)
{
    FixtureResponse r;
    r.status = status;
    r.body = body;
    r.headers << qMakePair(QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8"));
    return r;
}

FixtureResponse FixtureResponse::empty(int status)
{
    FixtureResponse r;
    r.status = status;
    return r;
}

FixtureResponse &FixtureResponse::withHeader(const QByteArray &name, const QByteArray &value)
{
    headers << qMakePair(name, value);
    return *this;
}

FixtureResponse &FixtureResponse::withDelay(int ms)
{
    delayMs = ms;
    return *this;
}

FixtureResponse &FixtureResponse::cutOff(Cut how)
{
    cut = how;
    return *this;
}

FixtureServer::FixtureServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FixtureServer::onNewConnection);
}

FixtureServer::~FixtureServer()
{
    // The loop runs over a copy of the keys, because abort() emits disconnected and that handler
    // removes the socket from m_state.
    const auto sockets = m_state.keys();
    for (QTcpSocket *s : sockets)
        s->abort();
}

bool FixtureServer::listen()
{
    // Port 0 lets the system choose, so port(), baseUrl() and url() are useful only after this has
    // succeeded.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

quint16 FixtureServer::port() const
{
    return m_server.serverPort();
}

QString FixtureServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QUrl FixtureServer::url(const QString &path) const
{
    return QUrl(baseUrl() + path);
}

void FixtureServer::route(const QByteArray &method, const QString &path, Handler handler)
{
    // find takes the first match, so putting new routes in front lets a test override an earlier
    // one.
    m_routes.prepend(Route{method, path, std::move(handler), {}});
}

void FixtureServer::streamRoute(const QByteArray &method, const QString &path, StreamHandler handler)
{
    m_routes.prepend(Route{method, path, {}, std::move(handler)});
}

void FixtureServer::route(const QByteArray &method, const QString &path, const FixtureResponse &response)
{
    route(method, path, [response](const FixtureRequest &) { return response; });
}

void FixtureServer::script(const QByteArray &method, const QString &path, QList<FixtureResponse> responses)
{
    // Copying a std::function copies what it captured; the shared pointer gives all copies of the
    // handler one common position in the script.
    auto queue = std::make_shared<QList<FixtureResponse>>(std::move(responses));
    route(method, path, [queue](const FixtureRequest &) {
        // An empty script answers 500. With two responses A and B, successive requests get A, B,
        // B.
        if (queue->isEmpty())
            return FixtureResponse::empty(500);
        if (queue->size() == 1)
            return queue->constFirst();
        return queue->takeFirst();
    });
}

QList<FixtureRequest> FixtureServer::requestsTo(const QString &path) const
{
    QList<FixtureRequest> out;
    for (const auto &r : m_requests)
        if (r.path == path)
            out << r;
    return out;
}

void FixtureServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connections;
        m_state.insert(socket, std::make_shared<Connection>());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { processBuffer(socket); });
        // The socket is itself emitting this signal, so it is deleted later and not on the spot.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_state.remove(socket);
            socket->deleteLater();
        });
    }
}

const FixtureServer::Route *FixtureServer::find(const FixtureRequest &request) const
{
    for (const Route &r : m_routes) {
        if (r.method != "*" && r.method != request.method)
            continue;
        const bool prefix = r.path.endsWith(QLatin1Char('*'));
        if (prefix ? request.path.startsWith(r.path.chopped(1)) : request.path == r.path)
            return &r;
    }
    return nullptr;
}

void FixtureServer::processBuffer(QTcpSocket *socket)
{
    auto it = m_state.find(socket);
    if (it == m_state.end())
        return;
    // A slot on requestReceived may close the socket and so remove its map entry; this pointer
    // keeps the state alive for the busy flag set afterwards.
    std::shared_ptr<Connection> conn = it.value();
    conn->buffer += socket->readAll();
    if (conn->busy)
        return;

    const qsizetype headerEnd = conn->buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QList<QByteArray> lines = conn->buffer.left(headerEnd).split('\n');
    FixtureRequest req;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    req.method = requestLine.value(0);
    req.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            req.headers << qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    const QByteArray rest = conn->buffer.mid(headerEnd + 4);
    qsizetype consumed = 0;
    // Chunked coding takes precedence over Content-Length. An incomplete body leaves the buffer
    // untouched, and the next readyRead parses the request again from its headers.
    if (req.header("Transfer-Encoding").toLower().contains("chunked")) {
        if (!decodeChunked(rest, &req.body, &consumed))
            return;
    } else {
        // Without the header this is 0, so the request is complete at the blank line.
        const qsizetype length = req.header("Content-Length").toLongLong();
        if (rest.size() < length)
            return;
        req.body = rest.left(length);
        consumed = length;
    }
    // Removes exactly one request, leaving a pipelined one at the front. With headerEnd 40 and a
    // body of 10 bytes, 54 bytes go.
    conn->buffer.remove(0, headerEnd + 4 + consumed);

    const QUrl url(QString::fromLatin1(req.target));
    req.path = url.path(QUrl::FullyDecoded);
    // The query stays encoded so that "%26" inside a value is not taken for a separator;
    // queryValue decodes it later.
    req.query = QUrlQuery(url.query(QUrl::FullyEncoded));
    // Recording comes before answering, so requests that hang or match no route are listed too.
    m_requests << req;
    Q_EMIT requestReceived(req);
    conn->busy = true;
    answer(socket, req);
}

void FixtureServer::answer(QTcpSocket *socket, const FixtureRequest &request)
{
    const Route *route = find(request);
    if (route && route->stream) {
        const StreamHandler stream = route->stream;
        stream(request, socket);
        return;
    }
    const FixtureResponse response = route ? route->handler(request) : FixtureResponse::text("not found", 404);
    if (response.hang)
        return;
    const bool head = request.method == "HEAD";
    const bool close = response.closeAfter || request.header("Connection").toLower() == "close";
    // The client may disconnect during the delay, and the guard then turns null once the socket is
    // deleted.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(std::max(0, response.delayMs), this, [this, guard, response, head, close] {
        if (!guard)
            return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status)
                         + "\r\n";
        using Cut = FixtureResponse::Cut;
        const Cut cut = response.cut;
        bool hasLength = false;
        for (const auto &h : response.headers) {
            out += h.first + ": " + h.second + "\r\n";
            hasLength = hasLength || h.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
        }
        // A Content-Length from the route is sent unchanged. Otherwise a body of 50 bytes
        // announces 50, or 150 when the answer is to be cut, so the client waits for bytes that
        // never come.
        if (cut == Cut::UnfinishedChunks)
            out += "Transfer-Encoding: chunked\r\n";
        else if (!hasLength)
            out += "Content-Length: " + QByteArray::number(response.body.size() + (cut == Cut::None ? 0 : 100))
                   + "\r\n";
        if (close)
            out += "Connection: close\r\n";
        out += "\r\n";
        // HEAD gets the same headers but no body. For UnfinishedChunks the body "hello" goes out
        // as "5\r\nhello\r\n" with no closing chunk.
        if (!head && cut == Cut::UnfinishedChunks)
            out += QByteArray::number(response.body.size(), 16) + "\r\n" + response.body + "\r\n";
        else if (!head && (cut == Cut::None || cut == Cut::ShortBody))
            out += response.body;
        guard->write(out);
        if (cut == Cut::StallAfterHeaders)
            return; // the connection stays busy: nothing more is ever sent on it
        if (cut == Cut::ResetAfterHeaders) {
            // Hands the headers to the system now, since abort() would discard whatever still sits
            // in the socket's write buffer.
            guard->flush();
            // Let the client read the headers before the reset arrives.
            QTimer::singleShot(30, this, [guard] {
                if (guard)
                    resetConnection(guard.data());
            });
            return;
        }
        if (close || cut != Cut::None) {
            // Pending data is still written before the connection closes.
            guard->disconnectFromHost();
            return;
        }
        // A pipelined request may already lie complete in the buffer, and no further readyRead
        // would announce it.
        auto it = m_state.find(guard.data());
        if (it != m_state.end()) {
            it.value()->busy = false;
            if (!it.value()->buffer.isEmpty())
                processBuffer(guard.data());
        }
    });
}
