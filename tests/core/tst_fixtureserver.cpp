/*
 * Checks the fixture server from the client's side over real loopback connections. Each test
 * starts its own FixtureServer, gives it routes or a script of answers, asks for them, and
 * compares what came back, and in places what the server recorded. The cut answers are read with a
 * bare QTcpSocket, because the exact bytes on the wire matter there; the other requests go through
 * fetch(), which turns a network reply into a plain Answer. In each test listen() comes before
 * url() or port() is asked for.
 */
#include "support/fixtureserver.h"
#include "support/testregistry.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Answer
{
    // Stays 0 when no status line arrived, since the missing attribute is an invalid QVariant and
    // converts to 0.
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

// The task starts running at the call, so `method` and `body` are used up before the first
// suspension and may be temporaries. `request` is taken by value and lives in the coroutine; `nam`
// is a reference and has to outlive the reply. The reply is owned here, so status, body and error
// are copied out before it is deleted.
QCoro::Task<Answer> fetch(QNetworkAccessManager &nam, QNetworkRequest request, const QByteArray &method = "GET",
                          const QByteArray &body = {})
{
    std::unique_ptr<QNetworkReply> reply(nam.sendCustomRequest(request, method, body));
    co_await qCoro(reply.get()).waitForFinished();
    co_return Answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                     reply->error()};
}

} // namespace

// The fixture server is what every fake peer stands on; these check that it says what it records.
class FixtureServerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each cut answer sends its status line and headers and then breaks off, as a raw client sees it.
    void cutAnswersBreakOffAfterTheHeaders_data()
    {
        QTest::addColumn<FixtureResponse::Cut>("cut");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("rest");
        const QByteArray body = "{\"Items\":[1]}";
        // The body is 13 bytes long and the header promises 113, so a client is left waiting for
        // 100 bytes that never come.
        QTest::newRow("short body") << FixtureResponse::Cut::ShortBody << QByteArray("Content-Length: 113") << body;
        // The one chunk is complete: `d` is 13 in hex, the length of the body. What is lacking is
        // the closing chunk of size 0, without which the body has no end.
        QTest::newRow("unfinished chunks")
            << FixtureResponse::Cut::UnfinishedChunks << QByteArray("Transfer-Encoding: chunked")
            << QByteArray("d\r\n" + body + "\r\n");
        QTest::newRow("reset after headers")
            << FixtureResponse::Cut::ResetAfterHeaders << QByteArray("Content-Length: 113") << QByteArray();
    }
    void cutAnswersBreakOffAfterTheHeaders()
    {
        QFETCH(FixtureResponse::Cut, cut);
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, rest);
        FixtureServer server;
        QVERIFY(server.listen());
        server.route("GET", u"/cut"_s, FixtureResponse::text("{\"Items\":[1]}").cutOff(cut));
        QTcpSocket socket;
        QByteArray received;
        connect(&socket, &QTcpSocket::readyRead, this, [&] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write("GET /cut HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        // Takes whatever was still buffered when the socket closed and had not been handed over
        // through readyRead.
        received += socket.readAll();
        QCOMPARE(socket.error(), QAbstractSocket::RemoteHostClosedError); // a FIN or a reset, never the whole body
        const qsizetype split = received.indexOf("\r\n\r\n");
        QVERIFY(split > 0);
        QVERIFY(received.startsWith("HTTP/1.1 200 OK\r\n"));
        // Looks at the part before the blank line only, so body bytes cannot satisfy the check.
        // Below, `split + 4` steps over the four bytes of CR LF CR LF to the start of the body.
        QVERIFY(received.left(split).contains(head));
        QCOMPARE(received.mid(split + 4), rest);
    }

    void recordsRequestsAndAnswersByRoute()
    {
        FixtureServer server;
        QVERIFY(server.listen());
        server.route("POST", u"/Users/AuthenticateByName"_s, [](const FixtureRequest &r) {
            return FixtureResponse::json("{\"echo\":" + QByteArray::number(r.body.size()) + "}");
        });
        server.route("GET", u"/Items/*"_s, FixtureResponse::text("prefix"));
        QNetworkAccessManager nam;
        QNetworkRequest req(server.url(u"/Users/AuthenticateByName?a=1&b=x%2By"_s));
        req.setRawHeader("X-Emby-Authorization", "MediaBrowser Client=\"t\"");
        req.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
        const Answer a = QCoro::waitFor(fetch(nam, req, "POST", "{\"Username\":\"u\"}"));
        QCOMPARE(a.status, 200);
        // The handler echoes the size of the body it was given: {"Username":"u"} is 16 bytes.
        QCOMPARE(a.body, QByteArray("{\"echo\":16}"));
        QCOMPARE(QCoro::waitFor(fetch(nam, QNetworkRequest(server.url(u"/Items/42"_s)))).body, QByteArray("prefix"));
        QCOMPARE(QCoro::waitFor(fetch(nam, QNetworkRequest(server.url(u"/none"_s)))).status, 404);

        const auto recorded = server.requests();
        // The request to /none counts too: a path without a route is answered 404 and still
        // recorded.
        QCOMPARE(recorded.size(), 3);
        QCOMPARE(recorded[0].method, QByteArray("POST"));
        QCOMPARE(recorded[0].path, u"/Users/AuthenticateByName"_s);
        // `target` keeps the query as it was sent, with %2B still encoded, while `path` has no
        // query and queryValue() decodes, giving x+y. The header is looked up in lower case
        // although it was sent in mixed case.
        QCOMPARE(recorded[0].target, QByteArray("/Users/AuthenticateByName?a=1&b=x%2By"));
        QCOMPARE(recorded[0].queryValue(u"b"_s), u"x+y"_s);
        QCOMPARE(recorded[0].header("x-emby-authorization"), QByteArray("MediaBrowser Client=\"t\""));
        QCOMPARE(recorded[0].body, QByteArray("{\"Username\":\"u\"}"));
    }

    void scriptsStatusesInTurnAndRepeatsTheLast()
    {
        FixtureServer server;
        QVERIFY(server.listen());
        server.script("GET", u"/s"_s,
                      {FixtureResponse::empty(401), FixtureResponse::text("ok"), FixtureResponse::text("again")});
        QNetworkAccessManager nam;
        QList<int> statuses;
        QList<QByteArray> bodies;
        // Four requests meet three scripted answers, so the fourth shows that the last one is
        // repeated.
        for (int i = 0; i < 4; ++i) {
            const Answer a = QCoro::waitFor(fetch(nam, QNetworkRequest(server.url(u"/s"_s))));
            statuses << a.status;
            bodies << a.body;
        }
        QCOMPARE(statuses, (QList<int>{401, 200, 200, 200}));
        QCOMPARE(bodies.mid(1), (QList<QByteArray>{"ok", "again", "again"}));
    }

    void answersOnALaterTurnAndCanDelayOrHang()
    {
        FixtureServer server;
        QVERIFY(server.listen());
        server.route("GET", u"/slow"_s, FixtureResponse::text("late").withDelay(200));
        FixtureResponse hang;
        hang.hang = true;
        server.route("GET", u"/hang"_s, hang);
        server.route("GET", u"/fast"_s, FixtureResponse::text("soon"));
        bool inRead = false;
        connect(&server, &FixtureServer::requestReceived, this, [&](const FixtureRequest &) { inRead = true; });
        QNetworkAccessManager nam;
        QStringList finished;
        // The coroutine reaches its captures through the lambda object, so `one` has to live until
        // both tasks are done; they are waited for below. `path` is taken by value because it is
        // needed inside the coroutine.
        auto one = [&](QString path) -> QCoro::Task<> {
            const Answer a = co_await fetch(nam, QNetworkRequest(server.url(path)));
            finished << QString::fromUtf8(a.body);
        };
        auto slow = one(u"/slow"_s);
        // The fast request goes out only once the server has the slow one, otherwise the order of
        // the answers would prove nothing.
        QTRY_VERIFY(inRead);
        auto fast = one(u"/fast"_s);
        QCoro::waitFor(slow);
        QCoro::waitFor(fast);
        // The delayed answer comes after one asked for later.
        QCOMPARE(finished, (QStringList{u"soon"_s, u"late"_s}));

        // Set only now, since it would also have applied to the answer delayed by 200 ms. Qt
        // reports a transfer that runs into this limit as OperationCanceledError.
        nam.setTransferTimeout(200);
        const Answer h = QCoro::waitFor(fetch(nam, QNetworkRequest(server.url(u"/hang"_s))));
        QCOMPARE(h.error, QNetworkReply::OperationCanceledError);
        QCOMPARE(server.requestsTo(u"/hang"_s).size(), 1);
    }
};

TEST_CLASS(FixtureServerTest);
#include "tst_fixtureserver.moc"
