#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>

class QTcpSocket;

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One request as the fixture server received it.
struct FixtureRequest
{
    QByteArray method;
    QByteArray target; // path and query as sent
    QString path;      // decoded path
    QUrlQuery query;
    HeaderList headers; // in the order sent, names as sent
    QByteArray body;

    // The first header of that name (case-insensitive); empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    QString queryValue(const QString &key) const { return query.queryItemValue(key, QUrl::FullyDecoded); }
};

struct FixtureResponse
{
    // How an answer breaks off after its status line and headers.
    enum class Cut {
        None,
        ShortBody,         // Content-Length promises more than is sent, then the server closes
        UnfinishedChunks,  // a chunked body without its last (empty) chunk, then the server closes
        ResetAfterHeaders, // headers promising a body, then the connection is reset (TCP RST)
        StallAfterHeaders, // headers promising a body, then silence (time-out tests)
    };

    int status = 200;
    HeaderList headers;
    QByteArray body;
    int delayMs = 0;         // answer after this long (always on a later event-loop turn)
    bool hang = false;       // never answer (time-out tests)
    bool closeAfter = false; // close the connection after answering
    Cut cut = Cut::None;

    static FixtureResponse json(const QByteArray &body, int status = 200);
    static FixtureResponse text(const QByteArray &body, int status = 200);
    static FixtureResponse empty(int status);
    FixtureResponse &withHeader(const QByteArray &name, const QByteArray &value);
    FixtureResponse &withDelay(int ms);
    FixtureResponse &cutOff(Cut how);
};

// Data-driven tests pass the cut as a column.
Q_DECLARE_METATYPE(FixtureResponse::Cut)
Q_DECLARE_METATYPE(FixtureResponse)

// A loopback HTTP/1.1 server for tests. Routes answer by handler, fixed response or script; every
// request is recorded. Fake peer servers are built on it.
class FixtureServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<FixtureResponse(const FixtureRequest &)>;
    // Takes the connection over and writes the answer itself, at its own pace (streams, bodies
    // cut short). The connection reads no further requests; the handler closes it when done.
    using StreamHandler = std::function<void(const FixtureRequest &, QTcpSocket *)>;

    explicit FixtureServer(QObject *parent = nullptr);
    ~FixtureServer() override;

    // Listens on 127.0.0.1 at a free port.
    bool listen();
    quint16 port() const;
    // http://127.0.0.1:<port><path>
    QUrl url(const QString &path = QStringLiteral("/")) const;
    QString baseUrl() const;

    // `method` "*" matches any method; a `path` ending in "*" matches by prefix. The newest
    // matching route wins. Unmatched requests get 404.
    void route(const QByteArray &method, const QString &path, Handler handler);
    void route(const QByteArray &method, const QString &path, const FixtureResponse &response);
    void streamRoute(const QByteArray &method, const QString &path, StreamHandler handler);
    // Answers the listed responses in turn; the last one repeats.
    void script(const QByteArray &method, const QString &path, QList<FixtureResponse> responses);

    QList<FixtureRequest> requests() const { return m_requests; }
    QList<FixtureRequest> requestsTo(const QString &path) const;
    void clearRequests() { m_requests.clear(); }
    int connectionCount() const { return m_connections; }

Q_SIGNALS:
    void requestReceived(const FixtureRequest &request);

private:
    struct Route
    {
        QByteArray method;
        QString path;
        Handler handler;
        StreamHandler stream;
    };
    struct Connection;

    void onNewConnection();
    void processBuffer(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const FixtureRequest &request);
    const Route *find(const FixtureRequest &request) const;

    QTcpServer m_server;
    QList<Route> m_routes;
    QList<FixtureRequest> m_requests;
    QHash<QTcpSocket *, std::shared_ptr<Connection>> m_state;
    int m_connections = 0;
};
