/*
 * Runs the HTTP client against servers on the loopback address and compares its answers with what
 * those servers sent or recorded. A test sets up settings and an HttpClientFactory, gets a client
 * for a base URL, sends a request and waits for the HttpResponse. HttpClientTest uses
 * FixtureServer, and for one large file a Python or nginx process; HttpNginxTest starts a single
 * nginx in initTestCase() and shares it between its tests. TempXdg is constructed before
 * SettingService throughout, and so is destroyed after it.
 */
#include "core/http/httpclientfactory.h"
#include "core/settings/settingservice.h"
#include "support/fixtureserver.h"
#include "support/guidefixtures.h"
#include "support/logcapture.h"
#include "support/loopbackport.h"
#include "support/mediastreams.h"
#include "support/nginxfixture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
// Waits in a local event loop, so events of this thread are still handled meanwhile. `url` may be
// a bare path such as /s when the client was made for a base URL.
HttpResponse get(const HttpClientPtr &client, const QString &url, QMap<QString, QString> headers = {})
{
    HttpRequest r;
    r.url = url;
    r.headers = std::move(headers);
    return QCoro::waitFor(client->send(r));
}

// Keeps what it is handed; full after each piece while `holdEach` is set, until release().
class RecordingSink : public HttpBodySink
{
public:
    QByteArray taken;
    bool holdEach = false;
    bool holding = false;
    qsizetype refuseAfter = -1; // refuses the piece that would go past this many bytes

    bool write(const QByteArray &piece) override
    {
        // A piece that would pass the mark is refused whole and `taken` stays as it was: with a
        // mark of 1,048,576 and 1,000,000 bytes held, a piece of 65,536 is turned down. The
        // default of -1 switches this off.
        if (refuseAfter >= 0 && taken.size() + piece.size() > refuseAfter)
            return false;
        taken += piece;
        // Copied afresh with each piece, so clearing `holdEach` takes effect from the next write()
        // and does not end a hold that is already on.
        holding = holdEach;
        return true;
    }
    bool full() const override { return holding; }
    QString error() const override { return u"refused by the test's sink"_s; }
    void release()
    {
        // Cleared before the signal, because a slot that runs directly from drained() may ask
        // full() or write again; clearing it afterwards would also wipe out a new hold set by such
        // a write.
        holding = false;
        Q_EMIT drained();
    }
};

// A factory of default settings and a fixture server for it to ask.
struct ClientRig
{
    // The order of these members matters: `factory` is given a pointer to `settings`, and
    // `listening` is set by a call on `server`. They are destroyed in reverse, so the settings
    // outlive the factory. `listening` keeps the result of listen() for the test to verify, as
    // QVERIFY needs a test function to return from.
    TempXdg xdg;
    SettingService settings;
    HttpClientFactory factory{&settings};
    FixtureServer server;
    bool listening = server.listen();

    HttpClientPtr client() { return factory.getClient(server.baseUrl()); }
};
} // namespace

// The client factory against the loopback fixture server (plain HTTP behaviours).
class HttpClientTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void statusRule_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("valid");
        QTest::newRow("200") << 200 << true;
        QTest::newRow("204") << 204 << true;
        // 304 is valid although it is no 2xx status.
        QTest::newRow("304") << 304 << true;
        QTest::newRow("401") << 401 << false;
        QTest::newRow("404") << 404 << false;
        QTest::newRow("500") << 500 << false;
    }
    void statusRule()
    {
        QFETCH(int, status);
        QFETCH(bool, valid);
        TempXdg xdg;
        SettingService settings;
        HttpClientFactory factory(&settings);
        FixtureServer server;
        QVERIFY(server.listen());
        server.route("GET", u"/s"_s, FixtureResponse::empty(status));
        const HttpResponse r = get(factory.getClient(server.baseUrl()), u"/s"_s);
        QCOMPARE(r.status, std::optional<int>(status));
        QCOMPARE(r.valid, valid);
        // A refused status is not a failed transfer: for 401, 404 and 500 `valid` is false while
        // `error` stays empty.
        QVERIFY(r.error.isEmpty());
    }

    // keepFirstBytes keeps the start of a body and stops the transfer, however long the body is.
    void keepFirstBytes_data()
    {
        QTest::addColumn<int>("bodySize");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<bool>("cut");
        // The expected bytes are cut from this one run, while the test makes the served body anew
        // with virtualBytes(0, bodySize). The rows rely on both having the same bytes at the same
        // offsets.
        const QByteArray body = MediaStreams::virtualBytes(0, 3 * 1024 * 1024);
        QTest::newRow("shorter body kept whole") << 1000 << false << body.left(1000) << false;
        // `cutAtLimit` means that something was left behind, not that the limit was reached: 4096
        // bytes with a limit of 4096 are a whole body.
        QTest::newRow("body of just the limit") << 4096 << false << body.left(4096) << false;
        QTest::newRow("longer body with a length") << 3 * 1024 * 1024 << false << body.left(4096) << true;
        QTest::newRow("longer chunked body") << 3 * 1024 * 1024 << true << body.left(4096) << true;
    }
    void keepFirstBytes()
    {
        QFETCH(int, bodySize);
        QFETCH(bool, chunked);
        QFETCH(QByteArray, kept);
        QFETCH(bool, cut);
        ClientRig rig;
        QVERIFY(rig.listening);
        FixtureResponse answer = FixtureResponse::empty(200);
        answer.body = MediaStreams::virtualBytes(0, bodySize);
        if (chunked) // a chunked body without its last chunk: it never ends by itself either
            answer.cutOff(FixtureResponse::Cut::UnfinishedChunks);
        rig.server.route("GET", u"/big"_s, answer);
        HttpRequest request;
        request.url = u"/big"_s;
        request.keepFirstBytes = 4096;
        const HttpResponse r = QCoro::waitFor(rig.client()->send(request));
        // Stopping at the limit is a success. That holds even for the unfinished chunked body,
        // which is a transfer error when it is read to its end.
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QVERIFY(r.valid);
        QCOMPARE(r.body, kept);
        QCOMPARE(r.cutAtLimit, cut);
    }

    // The head of a 200 MB file, asked for with a range: a server that honours it sends just
    // that; one that ignores it (python3 -m http.server) sends the whole file, and the client
    // stops reading at the limit with at most its read-ahead taken on top, even when the caller's
    // thread is held up while the answer comes in (Qt's HTTP thread reads on meanwhile).
    void keepFirstBytesStopsALargeTransfer_data()
    {
        QTest::addColumn<bool>("rangeHonoured");
        QTest::addColumn<bool>("callerHeldUp");
        QTest::newRow("Range ignored") << false << false;
        QTest::newRow("Range ignored, caller held up") << false << true;
        QTest::newRow("Range honoured") << true << false;
        QTest::newRow("Range honoured, caller held up") << true << true;
    }
    void keepFirstBytesStopsALargeTransfer()
    {
        QFETCH(bool, rangeHonoured);
        QFETCH(bool, callerHeldUp);
        constexpr qint64 kHead = 302400;
        QTemporaryDir root;
        QFile big(root.path() + u"/big.bin"_s);
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write(MediaStreams::virtualBytes(0, 1024 * 1024));
        // Extends the file to 200 MiB without writing the rest. The 302,400 bytes compared later
        // lie well inside the first MiB, which holds the known pattern.
        QVERIFY(big.resize(200LL * 1024 * 1024));
        big.close();
        QProcess python;
        NginxFixture nginx;
        QString url;
        if (rangeHonoured) {
            nginx.setStaticRoot(root.path());
            QString error;
            QVERIFY2(nginx.start(&error), qPrintable(error));
            url = nginx.plainUrl() + u"/big.bin"_s;
        } else {
            quint16 port = 0;
            // Another process can take the free port before Python binds it, so this is tried up
            // to three times. A failed attempt sets `port` back to 0, which both keeps the loop
            // going and tells the check below that no attempt worked.
            for (int attempt = 0; attempt < 3 && port == 0; ++attempt) {
                port = freeLoopbackPort();
                python.start(u"/usr/bin/python3"_s, {u"-m"_s, u"http.server"_s, u"--bind"_s, u"127.0.0.1"_s,
                                                     u"--directory"_s, root.path(), QString::number(port)});
                if (!waitUntilListening(python, {port}, 15000)) {
                    stopServerProcess(python, 1000);
                    port = 0;
                }
            }
            QVERIFY(port != 0);
            url = u"http://127.0.0.1:%1/big.bin"_s.arg(port);
        }
        TempXdg xdg;
        SettingService settings;
        HttpClientFactory factory(&settings);
        HttpRequest request;
        request.url = url;
        // The end of a byte range is inclusive, so 302,400 bytes are asked for as 0-302399.
        request.headers.insert(u"Range"_s, u"bytes=0-%1"_s.arg(kHead - 1));
        request.keepFirstBytes = kHead;
        // The task starts at the call, so the transfer is already under way while this thread
        // sleeps below.
        QCoro::Task<HttpResponse> sent = factory.getClient()->send(request);
        if (callerHeldUp) {
            QCoreApplication::processEvents(); // whatever Qt leaves to the event loop starts now
            QThread::msleep(500);
        }
        const HttpResponse r = QCoro::waitFor(std::move(sent));
        // Python is stopped before the checks, because a failing check returns from the function
        // at once.
        if (!rangeHonoured)
            stopServerProcess(python, 2000);
        QVERIFY2(r.valid, qPrintable(r.error));
        QCOMPARE(r.body, MediaStreams::virtualBytes(0, kHead));
        if (rangeHonoured) {
            QCOMPARE(r.status, std::optional<int>(206));
            QVERIFY(!r.cutAtLimit); // the body was just what was kept
            QCOMPARE(r.bytesReceived, kHead);
        } else {
            // A status of 200 offers the whole file of 209,715,200 bytes. The bound below comes to
            // 302,400 + 524,288 = 826,688 bytes.
            QCOMPARE(r.status, std::optional<int>(200));
            QVERIFY(r.cutAtLimit);
            // Qt's read-ahead: the client's read buffer of 256 KiB, taken twice to leave room for
            // how Qt counts what was read. Far from the 200 MB the server sends.
            QVERIFY2(r.bytesReceived <= kHead + 2 * 256 * 1024, qPrintable(QString::number(r.bytesReceived)));
        }
    }

    // A body that breaks off is no answer, whatever its status line said.
    void cutBodiesAreTransferErrors_data()
    {
        QTest::addColumn<FixtureResponse::Cut>("cut");
        QTest::newRow("Content-Length not reached") << FixtureResponse::Cut::ShortBody;
        QTest::newRow("chunked without the last chunk") << FixtureResponse::Cut::UnfinishedChunks;
        QTest::newRow("reset after the headers") << FixtureResponse::Cut::ResetAfterHeaders;
    }
    void cutBodiesAreTransferErrors()
    {
        QFETCH(FixtureResponse::Cut, cut);
        ClientRig rig;
        QVERIFY(rig.listening);
        rig.server.route("GET", u"/cut"_s, FixtureResponse::json("{\"Items\":[],\"TotalRecordCount\":0}").cutOff(cut));
        // How Qt takes a closing connection depends on the order its events arrive in: ask often.
        for (int i = 0; i < 25; ++i) {
            // The client comes from the factory each time and is the same shared one, so a broken
            // transfer must also leave it fit for the next request.
            const HttpResponse r = get(rig.client(), u"/cut"_s);
            QVERIFY(!r.valid);
            QVERIFY(!r.error.isEmpty());
            QCOMPARE(r.status, std::optional<int>(200)); // what did arrive is still told
        }
    }

    // Only a request that asks for it has a gzip body inflated (whatever its Content-Type); a
    // body Qt decodes for a Content-Encoding is never inflated twice.
    void gzipBodies_data()
    {
        QTest::addColumn<bool>("inflate");
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<bool>("inflated");
        QTest::newRow("asked") << true << QByteArray() << true;
        QTest::newRow("not asked") << false << QByteArray() << false;
        // Qt has already decoded this body when the client looks at it. What is left is the plain
        // text, which has to pass through the inflating step unchanged.
        QTest::newRow("Content-Encoding, asked") << true << QByteArray("gzip") << true;
        QTest::newRow("Content-Encoding, not asked") << false << QByteArray("gzip") << true;
    }
    void gzipBodies()
    {
        QFETCH(bool, inflate);
        QFETCH(QByteArray, encoding);
        QFETCH(bool, inflated);
        ClientRig rig;
        QVERIFY(rig.listening);
        const QByteArray text = "<tv/>\n";
        FixtureResponse answer = FixtureResponse::empty(200);
        answer.body = gzipped(text);
        answer.withHeader("Content-Type", "application/gzip");
        if (!encoding.isEmpty())
            answer.withHeader("Content-Encoding", encoding);
        rig.server.route("GET", u"/guide.xml.gz"_s, answer);
        HttpRequest request;
        request.url = u"/guide.xml.gz"_s;
        request.inflateGzip = inflate;
        const HttpResponse r = QCoro::waitFor(rig.client()->send(request));
        QVERIFY2(r.valid, qPrintable(r.error));
        // The row that is not inflated must give back the very bytes sent; the comparison relies
        // on gzipped() giving the same output for the same text.
        QCOMPARE(r.body, inflated ? text : gzipped(text));
    }

    // The time-out is the test's own, short; its error says what happened.
    void timeOutsReadAsTimeOuts_data()
    {
        QTest::addColumn<bool>("afterHeaders");
        QTest::newRow("no answer at all") << false;
        QTest::newRow("the body stalls after the headers") << true;
    }
    void timeOutsReadAsTimeOuts()
    {
        QFETCH(bool, afterHeaders);
        ClientRig rig;
        QVERIFY(rig.listening);
        FixtureResponse stall = FixtureResponse::text("late");
        // Here the status line and headers do arrive, so the time-out has to cover the body as
        // well; with `hang` nothing is sent at all.
        if (afterHeaders)
            stall.cutOff(FixtureResponse::Cut::StallAfterHeaders);
        else
            stall.hang = true;
        rig.server.route("GET", u"/slow"_s, stall);
        HttpRequest request;
        request.url = u"/slow"_s;
        request.timeoutMs = 150;
        const HttpResponse r = QCoro::waitFor(rig.client()->send(request));
        QVERIFY(!r.valid);
        QVERIFY2(r.error.contains(u"timed out"_s, Qt::CaseInsensitive), qPrintable(r.error));
        // Qt itself ends a transfer that timed out as a cancelled operation. The client has to put
        // its own words in place of that text, or a time-out would read as if the user had given
        // up.
        QVERIFY2(!r.error.contains(u"cancel"_s, Qt::CaseInsensitive), qPrintable(r.error));
    }

    // A request given up while its body comes answers the cancellation, and nothing reads the
    // closed reply afterwards (Qt warns "device not open" for each such read).
    void cancelledTransfers_data()
    {
        QTest::addColumn<bool>("streamed");
        QTest::newRow("body taken at the end") << false;
        QTest::newRow("body taken as it comes") << true;
    }
    void cancelledTransfers()
    {
        QFETCH(bool, streamed);
        // Has to come before the request: from here on a matching warning fails this test.
        QTest::failOnWarning(QRegularExpression(u"device not open"_s));
        ClientRig rig;
        QVERIFY(rig.listening);
        FixtureResponse stall = FixtureResponse::text("never all of it");
        stall.cutOff(FixtureResponse::Cut::StallAfterHeaders);
        rig.server.route("GET", u"/stall"_s, stall);
        HttpRequest request;
        request.url = u"/stall"_s;
        // A limit on the body makes the client take it as it comes; without one it is read at the
        // end. The two ways are cancelled separately.
        if (streamed)
            request.maxBodyBytes = 1024 * 1024;
        request.cancel = std::make_shared<CancelToken>();
        // The lambda holds its own reference to the token, so the token lives at least until the
        // timer fires. The 100 ms leave time for the headers to arrive, which puts the
        // cancellation in the middle of the body.
        QTimer::singleShot(100, request.cancel.get(), [token = request.cancel] { token->cancel(u"page closed"_s); });
        const HttpResponse r = QCoro::waitFor(rig.client()->send(request));
        QVERIFY(!r.valid);
        QVERIFY2(r.error.contains(u"page closed"_s), qPrintable(r.error));
        QVERIFY(r.body.isEmpty());
    }

    // A header that could end the header block (or the request) is refused before anything is sent.
    // A body sink gets the body of the final answer piece by piece and the answer keeps none of
    // it; while the sink is full nothing more is read; a redirect's body and a refused status's
    // body never reach it; a sink that refuses stops the transfer with its error.
    void bodySinks()
    {
        ClientRig rig;
        QByteArray large(8 * 1024 * 1024, Qt::Uninitialized);
        // The pattern repeats every 23 bytes, which does not divide a power of two: 65,536 leaves
        // a remainder of 9, so a block of 64 KiB that is lost or swapped shows up in the
        // comparison.
        for (qsizetype i = 0; i < large.size(); ++i)
            large[i] = char('a' + i % 23);
        auto held = std::make_shared<RecordingSink>();
        held->holdEach = true;
        // The rest of the body is sent only once the sink holds its first piece: by then the
        // client has its read limit in place, and a loaded machine cannot take the whole body in
        // before it does.
        rig.server.streamRoute("GET", u"/large"_s, [&large, held](const FixtureRequest &, QTcpSocket *socket) {
            constexpr qsizetype kFirst = 64 * 1024;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                          + QByteArray::number(large.size()) + "\r\nConnection: close\r\n\r\n");
            socket->write(large.first(kFirst));
            // The timer is a child of the socket and goes with it, so the lambda cannot run on a
            // deleted socket.
            auto *poll = new QTimer(socket);
            QObject::connect(poll, &QTimer::timeout, socket, [&large, held, socket, poll] {
                // The wait matters for the first request only. When `refusing` asks for /large
                // later, `held` still has the first body, and the first tick sends the rest.
                if (held->taken.isEmpty())
                    return;
                poll->stop();
                socket->write(large.sliced(kFirst));
                // Closes the connection only after the bytes already written have gone out.
                socket->disconnectFromHost();
            });
            poll->start(5);
        });
        rig.server.route("GET", u"/moved"_s, FixtureResponse::text("moved away", 302).withHeader("Location", "/final"));
        rig.server.route("GET", u"/final"_s, FixtureResponse::text("the final body"));
        rig.server.route("GET", u"/missing"_s, FixtureResponse::text("no such thing", 404));
        const auto request = [&rig](const QString &path, std::shared_ptr<RecordingSink> sink) {
            HttpRequest r;
            r.url = rig.server.url(path).toString();
            r.bodySink = std::move(sink);
            return r;
        };

        QCoro::Task<HttpResponse> running = rig.client()->send(request(u"/large"_s, held));
        QTRY_VERIFY(!held->taken.isEmpty());
        QTest::qWait(300); // proves that nothing more is read while the sink is full
        // By now the server has sent the rest, since it does so within milliseconds of the first
        // piece. A size of still exactly 64 KiB therefore shows that the client is holding back,
        // and the task is not ready because the body is not complete.
        QCOMPARE(held->taken.size(), qsizetype(64 * 1024));
        QVERIFY(!running.isReady());
        // Switched off before release(): otherwise the next piece would fill the sink again,
        // nobody would release it, and the wait below would not end.
        held->holdEach = false;
        held->release();
        const HttpResponse whole = QCoro::waitFor(std::move(running));
        QVERIFY2(whole.error.isEmpty(), qPrintable(whole.error));
        QCOMPARE(whole.status.value_or(0), 200);
        QVERIFY(whole.body.isEmpty());
        QVERIFY(held->taken == large);

        auto redirected = std::make_shared<RecordingSink>();
        const HttpResponse moved = QCoro::waitFor(rig.client()->send(request(u"/moved"_s, redirected)));
        // The status is that of the final answer, not the 302, and the text "moved away" must not
        // be in the sink.
        QCOMPARE(moved.status.value_or(0), 200);
        QCOMPARE(redirected->taken, QByteArray("the final body"));

        auto unwanted = std::make_shared<RecordingSink>();
        const HttpResponse missing = QCoro::waitFor(rig.client()->send(request(u"/missing"_s, unwanted)));
        QCOMPARE(missing.status.value_or(0), 404);
        // The body of a refused status goes into the answer instead, where the caller can read
        // what the server had to say.
        QCOMPARE(missing.body, QByteArray("no such thing"));
        QVERIFY(unwanted->taken.isEmpty());

        auto refusing = std::make_shared<RecordingSink>();
        // Stops the transfer after at most 1 MiB of the 8. The error of the answer is then the
        // text the sink gives in error().
        refusing->refuseAfter = 1024 * 1024;
        const HttpResponse refused = QCoro::waitFor(rig.client()->send(request(u"/large"_s, refusing)));
        QCOMPARE(refused.error, u"refused by the test's sink"_s);
        QVERIFY(!refused.valid);
        QVERIFY(refusing->taken.size() <= 1024 * 1024);
    }

    void headersWithLineBreaksAreNeverSent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("CR LF in a value") << u"X-Title"_s << u"a\r\nX-Injected: 1"_s;
        // Sent as it stands, this value would end the first request at the blank line and start a
        // second one for /smuggled on the same connection.
        QTest::newRow("a second request in a value")
            << u"X-Title"_s << u"a\r\n\r\nGET /smuggled HTTP/1.1\r\nHost: 127.0.0.1"_s;
        QTest::newRow("LF in a value") << u"X-Title"_s << u"a\nX-Injected: 1"_s;
        QTest::newRow("NUL in a value") << u"X-Title"_s << (u"a"_s + QChar(0) + u"b"_s);
        QTest::newRow("CR LF in a name") << u"X-A\r\nX-Injected"_s << u"1"_s;
    }
    void headersWithLineBreaksAreNeverSent()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        ClientRig rig;
        QVERIFY(rig.listening);
        // Answers any method and path, so a header that got through would show as a valid answer
        // and a recorded request.
        rig.server.route("*", u"/*"_s, FixtureResponse::text("ok"));
        const HttpResponse r = get(rig.client(), u"/h"_s, {{name, value}});
        QVERIFY(!r.valid);
        QVERIFY(!r.error.isEmpty());
        QVERIFY(!r.status);
        QCOMPARE(rig.server.requests().size(), 0);
        // Stricter than no requests: the refusal comes before a connection is even opened.
        QCOMPARE(rig.server.connectionCount(), 0);
    }

    void clientsAreSharedPerKeyButHeadersAreNot()
    {
        TempXdg xdg;
        SettingService settings;
        HttpClientFactory factory(&settings);
        FixtureServer server;
        QVERIFY(server.listen());
        server.route("GET", u"/*"_s, FixtureResponse::text("ok"));
        HttpClientPtr a = factory.getClient(server.baseUrl());
        // Spaces around the base URL do not make a new key, so this is the same client as `a`.
        // Asking without a base URL gives a different one.
        HttpClientPtr b = factory.getClient(u"  "_s + server.baseUrl() + u" "_s);
        QCOMPARE(a, b);
        QVERIFY(factory.getClient() != a);
        get(a, u"/first"_s, {{u"Authorization"_s, u"MediaBrowser Token=\"one\""_s}, {u"Range"_s, u"bytes=0-"_s}});
        get(b, u"/second"_s);
        QVERIFY(server.requestsTo(u"/first"_s).value(0).hasHeader("Authorization"));
        // `a` and `b` are one object, so this shows that headers belong to a single request and do
        // not stay with the client for the next.
        const FixtureRequest second = server.requestsTo(u"/second"_s).value(0);
        QVERIFY(!second.hasHeader("Authorization"));
        QVERIFY(!second.hasHeader("Range"));
    }

    void queryValuesCannotChangeTheQuery()
    {
        TempXdg xdg;
        SettingService settings;
        HttpClientFactory factory(&settings);
        FixtureServer server;
        QVERIFY(server.listen());
        server.route("GET", u"/Items"_s, FixtureResponse::text("ok"));
        HttpRequest r;
        r.url = u"/Items"_s;
        // The three kinds of value a query can hold: text, which is encoded; no value, which
        // leaves the bare name without an equals sign; and an empty string, which keeps the sign,
        // as in `Empty=`. A null QString counts as empty, not as no value.
        r.query = {{u"SearchTerm"_s, u"a&api_key=x+y"_s}, {u"Recursive"_s, std::nullopt}, {u"Empty"_s, QString()}};
        QCoro::waitFor(factory.getClient(server.baseUrl())->send(r));
        const FixtureRequest got = server.requestsTo(u"/Items"_s).value(0);
        // Inside the value & becomes %26, = becomes %3D and + becomes %2B, so api_key stays part
        // of the search term and does not turn into a parameter of its own.
        QCOMPARE(got.target, QByteArray("/Items?SearchTerm=a%26api_key%3Dx%2By&Recursive&Empty="));
        QCOMPARE(got.queryValue(u"SearchTerm"_s), u"a&api_key=x+y"_s);
    }

    void redirectsStopAfterFiveAndNeverCarryCredentialsAway()
    {
        TempXdg xdg;
        SettingService settings;
        HttpClientFactory factory(&settings);
        FixtureServer home;
        FixtureServer elsewhere;
        QVERIFY(home.listen());
        QVERIFY(elsewhere.listen());
        // The chain runs from /r0 to /r7, longer than the client may follow, so it is the client
        // that stops and not the end of the chain.
        for (int i = 0; i < 7; ++i)
            home.route("GET", u"/r"_s + QString::number(i),
                       FixtureResponse::empty(302).withHeader("Location", "/r" + QByteArray::number(i + 1)));
        home.route("GET", u"/away"_s,
                   FixtureResponse::empty(307).withHeader("Location", elsewhere.url(u"/landed"_s).toEncoded()));
        home.route("GET", u"/ftp"_s, FixtureResponse::empty(302).withHeader("Location", "ftp://127.0.0.1/x"));
        elsewhere.route("GET", u"/landed"_s, FixtureResponse::text("here"));
        HttpClientPtr client = factory.getClient(home.baseUrl());

        const HttpResponse tooMany = get(client, u"/r0"_s);
        QVERIFY(!tooMany.valid);
        // Checked before the other requests, since the server goes on counting: /r0 to /r5 make
        // six.
        QCOMPARE(home.requests().size(), 6); // the first request and five redirects

        const HttpResponse away = get(client, u"/away"_s,
                                      {{u"Authorization"_s, u"Bearer t"_s},
                                       {u"X-Emby-Token"_s, u"t"_s},
                                       {u"Cookie"_s, u"a=b"_s},
                                       {u"User-Agent"_s, u"Tavolen-Test"_s}});
        QVERIFY(away.valid);
        QCOMPARE(away.body, QByteArray("here"));
        // The second server counts as another place, so the credentials are dropped on the way to
        // it. The User-Agent still arrives, which shows that the headers are picked out and not
        // all thrown away.
        const FixtureRequest landed = elsewhere.requestsTo(u"/landed"_s).value(0);
        QVERIFY(!landed.hasHeader("Authorization"));
        QVERIFY(!landed.hasHeader("X-Emby-Token"));
        QVERIFY(!landed.hasHeader("Cookie"));
        QCOMPARE(landed.header("User-Agent"), QByteArray("Tavolen-Test"));

        // A redirect may not leave HTTP: the ftp target is not followed, and the caller gets an
        // error.
        const HttpResponse ftp = get(client, u"/ftp"_s);
        QVERIFY(!ftp.valid);
        QVERIFY(!ftp.error.isEmpty());
    }

    void aSettingChangeRebuildsEveryClient()
    {
        TempXdg xdg;
        SettingService settings;
        HttpClientFactory factory(&settings);
        int hookRuns = 0;
        factory.setSettingsChangedHook([&] { ++hookRuns; });
        // No request is sent in this test, so nothing needs to listen at this address.
        HttpClientPtr before = factory.getClient(u"http://127.0.0.1:1"_s);
        QCOMPARE(factory.getClient(u"http://127.0.0.1:1"_s), before);
        QCOMPARE(hookRuns, 0);
        settings.saveHttp2Enable(true);
        HttpClientPtr after = factory.getClient(u"http://127.0.0.1:1"_s);
        QCOMPARE(hookRuns, 1);
        QVERIFY(after != before);
        // Whoever kept the old pointer still has a live object, but a closed one, and must ask the
        // factory again to get a client with the new settings.
        QVERIFY(before->isClosed());
        QVERIFY(after->http2Enabled());
        settings.saveHttpsVerify(false);
        QVERIFY(!factory.getClient(u"http://127.0.0.1:1"_s)->verifiesCertificates());
        // The program's own hosts are always checked.
        QVERIFY(
            factory.getClient(u"https://update.example"_s, HttpClientFactory::Traffic::Own)->verifiesCertificates());
        // Two settings were saved, so there were two runs; getting clients in between adds none.
        QCOMPARE(hookRuns, 2);
    }
};

// The factory against a real nginx: HTTP/2 where offered, the per-host fallback, certificates.
class HttpNginxTest : public QObject
{
    Q_OBJECT
    NginxFixture m_nginx;

private Q_SLOTS:
    // Qt Test runs this once before the other slots and skips them if it fails, so they can take a
    // running nginx for granted.
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_nginx.start(&error), qPrintable(error));
    }

    void http2WhereOfferedAndOneFallbackPerHost()
    {
        TempXdg xdg;
        LogCapture log;
        SettingService settings;
        settings.saveHttpsVerify(false); // self-signed test certificate
        settings.saveHttp2Enable(true);
        HttpClientFactory factory(&settings);

        const HttpResponse h2 = get(factory.getClient(m_nginx.http2Url()), u"/"_s);
        QVERIFY2(h2.valid, qPrintable(h2.error));
        QVERIFY(h2.http2);
        QCOMPARE(h2.body, QByteArray("h2"));

        // This host does not offer HTTP/2. The client must fall back without the caller noticing,
        // and the factory must remember it: three valid answers, but one warning, because the
        // later requests do not try HTTP/2 again.
        HttpClientPtr h1client = factory.getClient(m_nginx.http1TlsUrl());
        for (int i = 0; i < 3; ++i) {
            const HttpResponse h1 = get(h1client, u"/"_s);
            QVERIFY2(h1.valid, qPrintable(h1.error));
            QVERIFY(!h1.http2);
        }
        QCOMPARE(log.count(u"HTTP/2不支持，已回退HTTP/1.1: "_s, LogLevel::Warning), 1);
        QVERIFY(factory.isHttp1Only(HttpClientFactory::hostKey(QUrl(m_nginx.http1TlsUrl()))));

        const HttpResponse plain = get(factory.getClient(m_nginx.plainUrl()), u"/"_s);
        QVERIFY(plain.valid);
        QVERIFY(!plain.http2);
        // Plain HTTP gives no HTTP/2 answer either, but that is no fallback: the host is not
        // marked and the number of warnings stays at 1.
        QVERIFY(!factory.isHttp1Only(HttpClientFactory::hostKey(QUrl(m_nginx.plainUrl()))));
        QCOMPARE(log.count(u"HTTP/2不支持"_s), 1);
    }

    void http2OffNeverTriesIt()
    {
        TempXdg xdg;
        SettingService settings;
        settings.saveHttpsVerify(false);
        // The server does offer HTTP/2, but saveHttp2Enable() was not called, so this also shows
        // that the setting is off by default.
        HttpClientFactory factory(&settings);
        const HttpResponse r = get(factory.getClient(m_nginx.http2Url()), u"/"_s);
        QVERIFY(r.valid);
        QVERIFY(!r.http2);
    }

    void certificateSwitch()
    {
        TempXdg xdg;
        SettingService settings;
        HttpClientFactory factory(&settings);
        // Checking is on by default, so the self-signed certificate is refused with an error.
        const HttpResponse strict = get(factory.getClient(m_nginx.http1TlsUrl()), u"/"_s);
        QVERIFY(!strict.valid);
        QVERIFY(!strict.error.isEmpty());
        settings.saveHttpsVerify(false);
        // The client is fetched again, because a changed setting closes the earlier one.
        const HttpResponse relaxed = get(factory.getClient(m_nginx.http1TlsUrl()), u"/"_s);
        QVERIFY2(relaxed.valid, qPrintable(relaxed.error));
        // The program's own traffic stays strict whatever the switch says.
        const HttpResponse own = get(factory.getClient(m_nginx.http1TlsUrl(), HttpClientFactory::Traffic::Own), u"/"_s);
        QVERIFY(!own.valid);
    }
};

TEST_CLASS(HttpClientTest);
TEST_CLASS(HttpNginxTest);
#include "tst_httpclient.moc"
