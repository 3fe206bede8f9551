#pragma once

#include "core/httpserver/httpserverrequest.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

#include <functional>

class QTcpSocket;
class HttpServer;

// What a server accepts. A request over a limit is answered with its status and the connection
// ends: request line 414, header block 431, body 413; connections over the limit get 503 (or
// are closed at once).
struct HttpServerLimits
{
    int maxRequestLineBytes = 8 * 1024;
    int maxHeaderBytes = 16 * 1024; // the header block after the request line
    qint64 maxBodyBytes = 0;        // 0: no request may carry a body
    int maxConnections = 64;
    // A connection that has no answer in progress must complete its next request within this
    // time (from its opening or the end of the last answer), or it is closed.
    int idleTimeoutMs = 30000;
    // Sent when that time ends inside a request (some of it has arrived), before the close; 0
    // closes without an answer.
    int incompleteStatus = 0;
    // Whether a connection over the limit is told 503 before it is closed.
    bool answerOverflow = true;
};

// One client connection of an HttpServer. Requests are read one at a time; the next one (a
// pipelined request included) is read only when the answer in progress is finished. An answer is
// either whole (respond) or streamed (writeHead, then the socket, then finish).
class HttpConnection : public QObject
{
    Q_OBJECT
public:
    HttpConnection(HttpServer *server, QTcpSocket *socket);
    ~HttpConnection() override;

    QTcpSocket *socket() const { return m_socket; }
    HttpServer *server() const { return m_server; }
    // A whole answer: status line, `headers`, Content-Length and `body` (left out for HEAD);
    // with `close` the connection ends after it.
    void respond(int status, const QByteArray &body = {}, const HttpHeaders &headers = {}, bool close = false);
    // The status line and `headers` of a streamed answer; the body follows on socket().
    void writeHead(int status, const HttpHeaders &headers);
    // The streamed answer is complete: the connection reads its next request or closes.
    void finish();
    // Ends the connection at once (an answer that cannot go on).
    void abort();
    // The connection ends after the answer in progress.
    void setCloseAfter() { m_closeAfter = true; }
    // An object that carries the answer in progress; deleted when the answer ends either way.
    void setExchange(QObject *exchange);
    bool isClosed() const { return m_closed; }

private:
    void onReadyRead();
    void endExchange();
    void refuse(int status);

    HttpServer *m_server;
    QTcpSocket *m_socket;
    QByteArray m_buffer;
    QTimer m_idle;
    HttpServerRequest m_request;  // the request whose body is being read
    qint64 m_bodyExpected = -1;   // -1: reading a head
    qint64 m_readBufferBytes = 0; // what the socket holds unread between requests
    bool m_busy = false;          // an answer is in progress
    bool m_closeAfter = false;
    bool m_closed = false; // no further request is read
    bool m_aborted = false;
    QByteArray m_method; // of the request being answered
    QPointer<QObject> m_exchange;
};

using HttpHandler = std::function<void(HttpConnection &, const HttpServerRequest &)>;

// An HTTP/1.1 server on the UI thread: limits, keep-alive and pipelining, an idle time-out and a
// router by method and path. Handlers run on the UI event loop and may answer later.
class HttpServer : public QObject
{
    Q_OBJECT
public:
    explicit HttpServer(HttpServerLimits limits = {}, QObject *parent = nullptr);
    ~HttpServer() override;

    bool listen(const QHostAddress &address, quint16 port = 0);
    quint16 port() const { return m_server.serverPort(); }
    QHostAddress address() const { return m_server.serverAddress(); }
    QString errorString() const { return m_server.errorString(); }
    bool isListening() const { return m_server.isListening(); }
    // Stops listening and ends every open connection.
    void close();

    const HttpServerLimits &limits() const { return m_limits; }
    void setLimits(const HttpServerLimits &limits) { m_limits = limits; }

    // A route for `method` ("GET", "POST", ...) and `path`: the exact path, or with a trailing
    // "*" every path that starts with what precedes it. HEAD takes a GET route when it has none
    // of its own. The first route added that matches wins.
    void route(const QByteArray &method, const QByteArray &path, HttpHandler handler);
    // Answers what no route takes; by default 405 (with Allow) when the path has routes for
    // other methods and 404 otherwise.
    void setFallback(HttpHandler handler) { m_fallback = std::move(handler); }
    // Runs before routing; a gate that answers the request itself returns false.
    void setGate(std::function<bool(HttpConnection &, const HttpServerRequest &)> gate) { m_gate = std::move(gate); }
    // The methods the routes take for `path`.
    QList<QByteArray> allowedMethods(const QByteArray &path) const;

    int connectionCount() const { return m_connections; }

private:
    friend class HttpConnection;
    void onConnection();
    void dispatch(HttpConnection &connection, const HttpServerRequest &request);
    void connectionEnded() { --m_connections; }

    struct Route
    {
        QByteArray method;
        QByteArray path;
        bool prefix = false;
        HttpHandler handler;
        bool matches(const QByteArray &p) const { return prefix ? p.startsWith(path) : p == path; }
    };
    QTcpServer m_server;
    HttpServerLimits m_limits;
    QList<Route> m_routes;
    HttpHandler m_fallback;
    std::function<bool(HttpConnection &, const HttpServerRequest &)> m_gate;
    int m_connections = 0;
};
