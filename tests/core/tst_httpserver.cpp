#include "core/httpserver/httpserver.h"

#include "support/testregistry.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// One answer as a raw client reads it.
struct RawAnswer
{
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
};

// Splits what a connection received into answers; `heads` names the answers that came for HEAD
// requests, which carry a length but no body.
QList<RawAnswer> parseAnswers(QByteArray data, const QSet<int> &heads = {})
{
    QList<RawAnswer> out;
    while (!data.isEmpty()) {
        const qsizetype end = data.indexOf("\r\n\r\n");
        if (end < 0)
            break;
        const QList<QByteArray> lines = data.left(end).split('\n');
        RawAnswer a;
        a.status = lines.value(0).split(' ').value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray l = lines[i].trimmed();
            const qsizetype colon = l.indexOf(':');
            a.headers << qMakePair(l.left(colon).trimmed(), l.mid(colon + 1).trimmed());
        }
        data.remove(0, end + 4);
        const qsizetype length = heads.contains(int(out.size())) ? 0 : a.header("Content-Length").toLongLong();
        a.body = data.left(length);
        data.remove(0, length);
        out << a;
    }
    return out;
}

// A server on loopback with a few routes: "/hello", "/echo" (POST, the body back), "/later" (an
// answer 50 ms later), "/files/*" (the rest of the path back), "/ask" (a query value back).
struct ServerRig
{
    explicit ServerRig(HttpServerLimits limits = {})
        : server(limits)
    {
        server.route("GET", "/hello", [](HttpConnection &c, const HttpServerRequest &) {
            c.respond(200, "hello", {{"Content-Type", "text/plain"}});
        });
        server.route("POST", "/echo", [](HttpConnection &c, const HttpServerRequest &r) { c.respond(200, r.body); });
        server.route("GET", "/later", [](HttpConnection &c, const HttpServerRequest &) {
            QPointer<HttpConnection> conn(&c);
            QTimer::singleShot(50, [conn] {
                if (conn)
                    conn->respond(200, "later");
            });
        });
        server.route("GET", "/files/*",
                     [](HttpConnection &c, const HttpServerRequest &r) { c.respond(200, r.path().mid(7)); });
        server.route("GET", "/ask",
                     [](HttpConnection &c, const HttpServerRequest &r) { c.respond(200, "q=" + r.queryValue("q")); });
        server.setGate([](HttpConnection &c, const HttpServerRequest &r) {
            if (r.header("X-Refuse").isEmpty())
                return true;
            c.respond(403);
            return false;
        });
        const bool listening = server.listen(QHostAddress::LocalHost);
        Q_ASSERT(listening);
    }

    std::unique_ptr<QTcpSocket> connect()
    {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, server.port());
        s->waitForConnected(5000);
        return s;
    }

    QString url(const QString &path) const { return u"http://127.0.0.1:%1%2"_s.arg(server.port()).arg(path); }

    HttpServer server;
};

// Writes `request` and reads until the server closes the connection.
QByteArray exchangeUntilClosed(ServerRig &rig, const QByteArray &request, int timeoutMs = 5000)
{
    auto s = rig.connect();
    QByteArray got;
    QObject::connect(s.get(), &QTcpSocket::readyRead, s.get(), [&] { got += s->readAll(); });
    s->write(request);
    const bool closed = QTest::qWaitFor([&] { return s->state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    got += s->readAll();
    if (!closed)
        got += "<still open>";
    return got;
}

} // namespace

// The HTTP/1.1 core the stream cache proxy and the LAN receiver stand on: its limits, its
// connection handling and its router, seen from raw sockets and from curl.
class HttpServerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A request over a limit, or one the core does not read, is answered with its status and the
    // connection ends.
    void refusedRequestsEndTheConnection_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray longPath = "/" + QByteArray(9 * 1024, 'a');
        QTest::newRow("request line of 9 KiB") << QByteArray("GET " + longPath + " HTTP/1.1\r\n\r\n") << 414;
        QTest::newRow("request line of 9 KiB, its end not sent yet") << QByteArray("GET " + longPath) << 414;
        QTest::newRow("headers of 17 KiB")
            << QByteArray("GET /hello HTTP/1.1\r\nX-Pad: " + QByteArray(17 * 1024, 'b') + "\r\n\r\n") << 431;
        QTest::newRow("headers of 17 KiB, their end not sent yet")
            << QByteArray("GET /hello HTTP/1.1\r\nX-Pad: " + QByteArray(17 * 1024, 'b')) << 431;
        QTest::newRow("body over the limit")
            << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 2048\r\n\r\n" + QByteArray(2048, 'c')) << 413;
        QTest::newRow("chunked body")
            << QByteArray("POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n") << 411;
        QTest::newRow("two lengths")
            << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab") << 400;
        QTest::newRow("negative length") << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: -1\r\n\r\n") << 400;
        QTest::newRow("not a request line") << QByteArray("HELLO\r\n\r\n") << 400;
        QTest::newRow("HTTP/2 request line") << QByteArray("GET /hello HTTP/2.0\r\n\r\n") << 400;
        QTest::newRow("header line without a colon")
            << QByteArray("GET /hello HTTP/1.1\r\nno colon here\r\n\r\n") << 400;
    }
    void refusedRequestsEndTheConnection()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        HttpServerLimits limits;
        limits.maxBodyBytes = 1024;
        ServerRig rig(limits);
        const QByteArray got = exchangeUntilClosed(rig, request);
        QVERIFY2(!got.endsWith("<still open>"), got.left(200).constData());
        const QList<RawAnswer> answers = parseAnswers(got);
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers[0].status, status);
        QCOMPARE(answers[0].header("Connection"), QByteArray("close"));
        QTRY_COMPARE(rig.server.connectionCount(), 0);
    }

    // Routes by method and path: exact and prefix paths, HEAD on a GET route without its body,
    // 405 with the methods the path takes, 404, the gate before everything, the query decoded.
    void routesByMethodAndPath_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("allow");
        QTest::newRow("exact") << QByteArray("GET /hello HTTP/1.1\r\n\r\n") << 200 << QByteArray("hello")
                               << QByteArray();
        QTest::newRow("exact, with a query")
            << QByteArray("GET /hello?x=1 HTTP/1.1\r\n\r\n") << 200 << QByteArray("hello") << QByteArray();
        QTest::newRow("prefix") << QByteArray("GET /files/a/b.txt HTTP/1.1\r\n\r\n") << 200 << QByteArray("a/b.txt")
                                << QByteArray();
        QTest::newRow("HEAD on a GET route")
            << QByteArray("HEAD /hello HTTP/1.1\r\n\r\n") << 200 << QByteArray() << QByteArray();
        QTest::newRow("POST with its body") << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde")
                                            << 200 << QByteArray("abcde") << QByteArray();
        QTest::newRow("wrong method") << QByteArray("DELETE /hello HTTP/1.1\r\n\r\n") << 405 << QByteArray()
                                      << QByteArray("GET, HEAD");
        QTest::newRow("GET on a POST route")
            << QByteArray("GET /echo HTTP/1.1\r\n\r\n") << 405 << QByteArray() << QByteArray("POST");
        QTest::newRow("no route") << QByteArray("GET /nothing HTTP/1.1\r\n\r\n") << 404 << QByteArray() << QByteArray();
        QTest::newRow("not the prefix itself")
            << QByteArray("GET /files HTTP/1.1\r\n\r\n") << 404 << QByteArray() << QByteArray();
        QTest::newRow("gate") << QByteArray("GET /hello HTTP/1.1\r\nX-Refuse: 1\r\n\r\n") << 403 << QByteArray()
                              << QByteArray();
        QTest::newRow("query value decoded")
            << QByteArray("GET /ask?a=1&q=a%20b+c HTTP/1.1\r\n\r\n") << 200 << QByteArray("q=a b c") << QByteArray();
        QTest::newRow("query value absent")
            << QByteArray("GET /ask HTTP/1.1\r\n\r\n") << 200 << QByteArray("q=") << QByteArray();
    }
    void routesByMethodAndPath()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, allow);
        HttpServerLimits limits;
        limits.maxBodyBytes = 64;
        ServerRig rig(limits);
        const bool head = request.startsWith("HEAD");
        const QByteArray got = exchangeUntilClosed(rig, request.replace("HTTP/1.1\r\n",
                                                                        "HTTP/1.1\r\nConnection: close\r\n"));
        const QList<RawAnswer> answers = parseAnswers(got, head ? QSet<int>{0} : QSet<int>{});
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers[0].status, status);
        QCOMPARE(answers[0].body, body);
        QCOMPARE(answers[0].header("Allow"), allow);
        if (head) {
            QCOMPARE(answers[0].header("Content-Length"), QByteArray("5"));
            QVERIFY(got.endsWith("\r\n\r\n"));
        }
    }

    // Requests written back to back on one connection are answered one after another, in order,
    // though the first one's answer comes later than the others could.
    void pipelinedRequestsAreAnsweredInOrder()
    {
        ServerRig rig;
        auto s = rig.connect();
        QByteArray got;
        connect(s.get(), &QTcpSocket::readyRead, s.get(), [&] { got += s->readAll(); });
        s->write("GET /later HTTP/1.1\r\n\r\n"
                 "POST /echo HTTP/1.1\r\nContent-Length: 0\r\n\r\n"
                 "GET /files/x HTTP/1.1\r\n\r\n"
                 "HEAD /hello HTTP/1.1\r\n\r\n"
                 "GET /hello HTTP/1.1\r\n\r\n");
        QTRY_COMPARE(parseAnswers(got, {3}).size(), 5);
        const QList<RawAnswer> a = parseAnswers(got, {3});
        QCOMPARE(a[0].body, QByteArray("later"));
        QCOMPARE(a[1].body, QByteArray());
        QCOMPARE(a[2].body, QByteArray("x"));
        QCOMPARE(a[3].header("Content-Length"), QByteArray("5"));
        QCOMPARE(a[4].body, QByteArray("hello"));
        // The connection stays open for more.
        QCOMPARE(s->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(rig.server.connectionCount(), 1);
    }

    // A client that sends its request a byte at a time never completes it within the idle time:
    // it is closed without an answer. A kept-alive connection with nothing more to ask is closed
    // after the same time.
    void slowAndIdleClientsAreClosed()
    {
        HttpServerLimits limits;
        limits.idleTimeoutMs = 300;
        ServerRig rig(limits);
        auto slow = rig.connect();
        QByteArray slowGot;
        connect(slow.get(), &QTcpSocket::readyRead, slow.get(), [&] { slowGot += slow->readAll(); });
        const QByteArray request = "GET /hello HTTP/1.1\r\nX-Long: " + QByteArray(200, 'd') + "\r\n\r\n";
        qsizetype sent = 0;
        QTimer drip;
        connect(&drip, &QTimer::timeout, slow.get(), [&] {
            if (sent < request.size() && slow->state() == QAbstractSocket::ConnectedState)
                slow->write(request.mid(sent++, 1));
        });
        drip.start(20);

        auto idle = rig.connect();
        QByteArray idleGot;
        connect(idle.get(), &QTcpSocket::readyRead, idle.get(), [&] { idleGot += idle->readAll(); });
        idle->write("GET /hello HTTP/1.1\r\n\r\n");
        QTRY_COMPARE(parseAnswers(idleGot).size(), 1);

        QTRY_COMPARE_WITH_TIMEOUT(slow->state(), QAbstractSocket::UnconnectedState, 10000);
        QVERIFY2(sent < request.size(), "the slow request was sent whole before the close");
        QCOMPARE(slowGot, QByteArray());
        QTRY_COMPARE_WITH_TIMEOUT(idle->state(), QAbstractSocket::UnconnectedState, 10000);
        QTRY_COMPARE(rig.server.connectionCount(), 0);
    }

    // Connections over the limit are answered 503 and closed; the ones within it keep working,
    // and a place freed is taken again.
    void connectionsOverTheLimitAreRefused()
    {
        HttpServerLimits limits;
        limits.maxConnections = 2;
        ServerRig rig(limits);
        auto a = rig.connect();
        auto b = rig.connect();
        QTRY_COMPARE(rig.server.connectionCount(), 2);
        const QByteArray third = exchangeUntilClosed(rig, "GET /hello HTTP/1.1\r\n\r\n");
        QCOMPARE(parseAnswers(third).value(0).status, 503);

        QByteArray got;
        connect(a.get(), &QTcpSocket::readyRead, a.get(), [&] { got += a->readAll(); });
        a->write("GET /hello HTTP/1.1\r\n\r\n");
        QTRY_COMPARE(parseAnswers(got).size(), 1);
        QCOMPARE(parseAnswers(got)[0].status, 200);

        b->disconnectFromHost();
        QTRY_COMPARE(rig.server.connectionCount(), 1);
        const QByteArray again = exchangeUntilClosed(rig, "GET /hello HTTP/1.1\r\nConnection: close\r\n\r\n");
        QCOMPARE(parseAnswers(again).value(0).status, 200);
    }

    // Optional stricter forms: a request cut off by the idle time is told 408 before the close,
    // and connections over the limit are closed without an answer.
    void incompleteAnswerAndSilentOverflow()
    {
        HttpServerLimits limits;
        limits.idleTimeoutMs = 300;
        limits.incompleteStatus = 408;
        limits.maxConnections = 1;
        limits.answerOverflow = false;
        ServerRig rig(limits);
        const QByteArray partial = exchangeUntilClosed(rig, "GET /hello HTTP/1.1\r\nX-Half: ");
        QCOMPARE(parseAnswers(partial).value(0).status, 408);
        QTRY_COMPARE(rig.server.connectionCount(), 0);
        // Nothing sent at all is plain idleness: closed without a word.
        QCOMPARE(exchangeUntilClosed(rig, ""), QByteArray());

        auto held = rig.connect();
        QTRY_COMPARE(rig.server.connectionCount(), 1);
        QCOMPARE(exchangeUntilClosed(rig, "GET /hello HTTP/1.1\r\n\r\n"), QByteArray());
    }

    // curl, a real client: two requests over one kept-alive connection, a POST body, HEAD.
    void curlSpeaksToIt()
    {
        const QString curl = QStandardPaths::findExecutable(u"curl"_s);
        if (curl.isEmpty())
            QSKIP("curl is not installed");
        HttpServerLimits limits;
        limits.maxBodyBytes = 1024;
        ServerRig rig(limits);
        // The server runs on this thread's event loop, so curl is waited for without blocking it.
        auto run = [&](const QStringList &args) {
            QProcess p;
            p.start(curl, QStringList{u"-s"_s, u"--max-time"_s, u"10"_s} + args);
            if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 15000))
                return u"<curl still running>"_s;
            return QString::fromUtf8(p.readAllStandardOutput());
        };
        const QString twice = run({rig.url(u"/hello"_s), rig.url(u"/files/z"_s), u"-w"_s, u"|%{num_connects}\n"_s});
        QCOMPARE(twice, u"hello|1\nz|0\n"_s);
        QCOMPARE(run({u"--data-binary"_s, u"payload"_s, rig.url(u"/echo"_s)}), u"payload"_s);
        const QString head = run({u"-I"_s, rig.url(u"/hello"_s)});
        QVERIFY2(head.startsWith(u"HTTP/1.1 200 OK"_s), qPrintable(head));
        QVERIFY2(head.contains(u"Content-Length: 5"_s), qPrintable(head));
        QCOMPARE(run({u"-o"_s, u"/dev/null"_s, u"-w"_s, u"%{http_code}"_s, u"--data-binary"_s, QString(2000, u'x'),
                      rig.url(u"/echo"_s)}),
                 u"413"_s);
    }
};

TEST_CLASS(HttpServerTest);
#include "tst_httpserver.moc"
