/*
 * Runs the receiving server on the loopback address and checks the rules beneath it. The server
 * tests each build a ReceiveRig, send it requests with curl or a bare socket, and compare the
 * answer, the log and the dialogs that were asked for. Because every rig is new, dialog counts and
 * ports do not carry over from one test or data row to the next. The second class needs no server:
 * it calls the peer, host, interface and address functions directly with tables of inputs that lie
 * on both sides of each limit.
 */
#include "datareceiverig.h"

#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "library/store/libraryrepository.h"
#include "support/keyringlessdatabase.h"
#include "support/logcapture.h"
#include "support/loopbackport.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryFile>

using namespace Qt::StringLiterals;

namespace {

// What a raw connection got until the server closed it (or the wait ended).
struct RawExchange
{
    // Everything received, status line, headers and body in one piece, with no HTTP parsing.
    QByteArray got;
    // True once the socket reached the unconnected state in time. It stays false when the
    // connection could not be made, so tests check it before they trust an empty answer.
    bool closed = false;
    // Takes the second word of the answer: "HTTP/1.1 413 ..." gives 413. With nothing received
    // there is no second word and the result is 0.
    int status() const { return got.split(' ').value(1).toInt(); }
};

// Sends the bytes exactly as given, so a head can announce a body that does not follow. It returns
// when the peer closes, not when an answer is complete; on a kept-alive connection the wait
// therefore lasts until the server's idle limit or timeoutMs.
RawExchange rawExchange(quint16 port, const QByteArray &request, int timeoutMs = 15000)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    RawExchange out;
    if (!s.waitForConnected(5000))
        return out;
    // qWaitFor below processes events while it waits, and that is what lets this handler collect
    // the bytes as they come.
    QObject::connect(&s, &QTcpSocket::readyRead, &s, [&] { out.got += s.readAll(); });
    s.write(request);
    out.closed = QTest::qWaitFor([&] { return s.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    // Bytes that arrived together with the close stay readable after it; this takes what the
    // handler has not.
    out.got += s.readAll();
    return out;
}

// The content type the receiving routes ask for; the text/plain row of requests_data() shows the
// answer without it.
const QString kJson = u"Content-Type: application/json"_s;

} // namespace

// Lets QList<LanInterface> be a test data column. The macro specialises a Qt template, which must
// happen at global scope, so the unnamed namespace is closed before it and opened again after.
Q_DECLARE_METATYPE(LanInterface)

namespace {

// A post of one Emby library as a sender's library list carries it.
QByteArray libraryPost(const QString &password, const QString &extend)
{
    // The password and extend come from the caller so that a test can plant recognisable secrets
    // and look for them later. QJsonObject sorts its keys, so the order written here is not the
    // order sent.
    const QJsonObject entry{{u"id"_s, QJsonValue::Null},
                            {u"name"_s, u"家"_s},
                            {u"type"_s, 3},
                            {u"url"_s, u"http://10.0.0.2:8096"_s},
                            {u"account"_s, u"u"_s},
                            {u"password"_s, password},
                            {u"header"_s, u"{}"_s},
                            {u"extend"_s, extend},
                            {u"is_main"_s, 1},
                            {u"is_search"_s, 1},
                            {u"is_adult"_s, 0},
                            {u"user_agent"_s, u""_s},
                            {u"sort_index"_s, 0}};
    return QJsonDocument(QJsonObject{{u"list"_s, QJsonArray{entry}}}).toJson(QJsonDocument::Compact);
}

} // namespace

// The receiving server seen from curl and from raw sockets: its routes, its answers, the limits
// and rules that keep web pages and strangers out, and the dialogs it asks for.
class DataReceiveServiceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A skip in initTestCase() skips the whole class, including the tests that use sockets alone.
    // The rules class below has no such condition.
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(u"curl"_s).isEmpty())
            QSKIP("curl is not installed");
    }

    // The last argument of each row is a path, which requests() turns into a full url. A null body
    // means the body is not compared, and an empty log means no line is looked for; zero dialogs,
    // however, is checked.
    void requests_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("log");
        QTest::addColumn<int>("dialogs");

        // Two fillers for two separate limits: 9216 characters make the request line too long,
        // while twenty headers of 1024 characters each, 20480 in values alone, make the header
        // block too long although each line is moderate.
        const QString fill(9 * 1024, u'a');
        QStringList manyHeaders;
        for (int i = 0; i < 20; ++i)
            manyHeaders << u"-H"_s << u"X-Fill-%1: %2"_s.arg(i).arg(QString(1024, u'h'));

        QTest::newRow("ping q") << QStringList{u"/ping?q=abc"_s} << 200 << QByteArray("pong abc") << QString() << 0;
        QTest::newRow("ping") << QStringList{u"/ping"_s} << 200 << QByteArray("pong ") << QString() << 0;
        // The echo is cut at 256 characters: 300 go in and "pong " plus 256 come out, still with
        // status 200.
        QTest::newRow("ping q cut") << QStringList{u"/ping?q="_s + QString(300, u'x')} << 200
                                    << QByteArray("pong " + QByteArray(256, 'x')) << QString() << 0;
        // curl's -I sends HEAD, which must be answered like GET. The null body leaves the
        // comparison out.
        QTest::newRow("head ping") << QStringList{u"-I"_s, u"/ping?q=abc"_s} << 200 << QByteArray() << QString() << 0;
        // The path exists for POST; with GET it is answered like an unknown path, 404 and not 405.
        QTest::newRow("get library") << QStringList{u"/library/send"_s} << 404 << QByteArray("Route not found")
                                     << QString() << 0;
        QTest::newRow("other path") << QStringList{u"/nothing"_s} << 404 << QByteArray("Route not found") << QString()
                                    << 0;
        QTest::newRow("library {}") << QStringList{u"-H"_s, kJson, u"--data-binary"_s, u"{}"_s, u"/library/send"_s}
                                    << 400 << QByteArray("Bad Request") << u"接收资源库失败=> "_s << 0;
        // The type has to be a JSON number. One entry with "3" as text makes the whole post fail,
        // and no dialog opens.
        QTest::newRow("library type as text")
            << QStringList{u"-H"_s, kJson, u"--data-binary"_s, u"{\"list\":[{\"type\":\"3\"}]}"_s, u"/library/send"_s}
            << 400 << QByteArray("Bad Request") << u"接收资源库失败=> "_s << 0;
        // The same {} that the library route refuses is accepted here as a list of no entries,
        // logged with the count 0, and still opens a dialog.
        QTest::newRow("danmaku {}") << QStringList{u"-H"_s, kJson, u"--data-binary"_s, u"{}"_s, u"/danMu/send"_s} << 200
                                    << QByteArray() << u"接收到了 /danMu/send 0"_s << 1;
        QTest::newRow("epg nope") << QStringList{u"-H"_s, kJson, u"--data-binary"_s, u"nope"_s, u"/epg/send"_s} << 400
                                  << QByteArray("Bad Request") << u"接收节目单接口失败=> "_s << 0;
        // Two things at once: a charset parameter after the content type is tolerated, and the
        // logged count is that of the raw array, 2, although the second element is the number 7
        // and not an object.
        QTest::newRow("cms list of two") << QStringList{u"-H"_s, u"Content-Type: application/json; charset=utf-8"_s,
                                                        u"--data-binary"_s,
                                                        u"{\"list\":[{\"name\":\"a\",\"url\":\"http://a\"},7]}"_s,
                                                        u"/cmsParse/send"_s}
                                         << 200 << QByteArray() << u"接收到了 /cmsParse/send 2"_s << 1;
        // A web page can post text/plain to another origin without a preflight request, so the
        // body being valid JSON is not enough; the declared type decides.
        QTest::newRow("text/plain") << QStringList{u"-H"_s, u"Content-Type: text/plain"_s, u"--data-binary"_s, u"{}"_s,
                                                   u"/danMu/send"_s}
                                    << 415 << QByteArray("Unsupported Media Type") << QString() << 0;
        // Browsers add Origin to cross-origin posts and curl does not by itself, so its presence
        // marks a request made by a page. Type and body are valid here, which leaves Origin as the
        // sole reason for the 403.
        QTest::newRow("origin") << QStringList{u"-H"_s,
                                               u"Origin: http://example.test"_s,
                                               u"-H"_s,
                                               kJson,
                                               u"--data-binary"_s,
                                               u"{}"_s,
                                               u"/danMu/send"_s}
                                << 403 << QByteArray("Forbidden") << QString() << 0;
        // A page's host name can be made to resolve to this machine, and the browser would then
        // treat the server as same-origin. The name still shows in Host, so names other than
        // localhost are refused even for a harmless ping.
        QTest::newRow("host") << QStringList{u"-H"_s, u"Host: evil.example"_s, u"/ping?q=abc"_s} << 400
                              << QByteArray("Bad Request") << QString() << 0;
        QTest::newRow("host localhost") << QStringList{u"-H"_s, u"Host: localhost:8188"_s, u"/ping?q=abc"_s} << 200
                                        << QByteArray("pong abc") << QString() << 0;
        // A chunked request carries no Content-Length, and the body limit is judged from that
        // header before the body is read, so the request is turned away with 411.
        QTest::newRow("chunked")
            << QStringList{u"-H"_s, kJson,           u"-H"_s, u"Transfer-Encoding: chunked"_s, u"--data-binary"_s,
                           u"{}"_s, u"/danMu/send"_s}
            << 411 << QByteArray() << QString() << 0;
        QTest::newRow("request line 9 KiB")
            << QStringList{u"/ping?q="_s + fill} << 414 << QByteArray() << QString() << 0;
        QTest::newRow("headers 20 KiB") << (manyHeaders + QStringList{u"/ping"_s}) << 431 << QByteArray() << QString()
                                        << 0;
    }

    // Each request alone: its status, its body, the log line it leaves and the dialogs it opens.
    void requests()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, log);
        QFETCH(int, dialogs);
        // A new rig for each row, so the number of opened dialogs starts at zero.
        ReceiveRig rig;
        QVERIFY(rig.start());
        // The port is known once the server has started, so the path becomes a url here and not in
        // the data table.
        args.last() = rig.url(args.last());
        LogCapture capture;
        const CurlAnswer a = runCurl(args);
        QCOMPARE(a.status, status);
        // isNull() and not isEmpty(): an empty but non-null body in the table would still be
        // compared.
        if (!body.isNull())
            QCOMPARE(a.body, body);
        if (!log.isEmpty())
            QVERIFY2(capture.contains(log), qPrintable(capture.allText()));
        // Refused requests must not leave a dialog behind, so this runs for the rows that expect
        // none as well.
        QCOMPARE(rig.recorder.opened.size(), dialogs);
        if (dialogs > 0)
            QVERIFY(a.hasHeader("Content-Type: application/json"));
        // A ping answer repeats text chosen by the requester. The plain text type and nosniff
        // together keep a browser from reading that text as HTML.
        if (a.body.startsWith("pong")) {
            QVERIFY(a.hasHeader("Content-Type: text/plain; charset=utf-8"));
            QVERIFY(a.hasHeader("X-Content-Type-Options: nosniff"));
        }
        // The request log names the path without its query.
        QVERIFY(!capture.allText().contains(u"q=abc"_s));
    }

    // Answers are gzipped for a client that accepts it.
    void gzipWhenAccepted()
    {
        ReceiveRig rig;
        QVERIFY(rig.start());
        // --compressed makes curl announce the encodings it knows and unpack the answer, so the
        // body compares as plain text while the header shows what was on the wire. Even these 8
        // bytes are packed: there is no minimum size at this length.
        const CurlAnswer packed = runCurl({u"--compressed"_s, rig.url(u"/ping?q=abc"_s)});
        QCOMPARE(packed.body, QByteArray("pong abc"));
        QVERIFY(packed.hasHeader("Content-Encoding: gzip"));
        const CurlAnswer plain = runCurl({rig.url(u"/ping?q=abc"_s)});
        QVERIFY(!plain.hasHeader("Content-Encoding"));
    }

    // A body over 1 MiB is refused from its length alone: the answer comes while the client has
    // sent nothing after the head.
    void bodyLimitBeforeTheBody()
    {
        ReceiveRig rig;
        QVERIFY(rig.start());
        // The head announces 3000000 bytes, above the limit of 1048576, and then sends none of
        // them. A server that waited for the body before judging it would leave this request
        // hanging.
        const RawExchange raw = rawExchange(rig.port(), "POST /danMu/send HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                        "Content-Type: application/json\r\n"
                                                        "Content-Length: 3000000\r\n\r\n");
        QVERIFY(raw.closed);
        QCOMPARE(raw.status(), 413);

        // The same size from an ordinary client that really has the body to send. It must still be
        // able to read the 413, and not merely see its connection break while it is sending.
        QTemporaryFile big;
        QVERIFY(big.open());
        big.write(QByteArray(3'000'000, ' '));
        // Without the flush curl could open the file while part of it is still in Qt's write
        // buffer, and would post fewer bytes.
        big.flush();
        const CurlAnswer a = runCurl({u"-H"_s, kJson, u"--data-binary"_s, u"@"_s + big.fileName(),
                                      rig.url(u"/danMu/send"_s)});
        QCOMPARE(a.status, 413);
        QVERIFY(rig.recorder.opened.isEmpty());
    }

    // A request that does not complete in time gets 408 and the close; an idle kept-alive
    // connection is closed without a word.
    void slowAndIdleClients()
    {
        HttpServerLimits limits = DataShareProtocol::serverLimits();
        // A short limit keeps the test quick; the other limits stay as the product sets them.
        limits.idleTimeoutMs = 1200;
        ReceiveRig rig(limits);
        QVERIFY(rig.start());
        QTcpSocket slow;
        slow.connectToHost(QHostAddress::LocalHost, rig.port());
        QVERIFY(slow.waitForConnected(5000));
        QByteArray got;
        connect(&slow, &QTcpSocket::readyRead, &slow, [&] { got += slow.readAll(); });
        // These are 46 bytes. Sent one every 250 ms they need about 11.5 seconds, far beyond the
        // 1200 ms set above, yet each gap is well below it.
        const QByteArray request = "GET /ping?q=slow HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        qsizetype sent = 0;
        QTimer drip;
        // Stops writing once the server has closed, so sent keeps the number of bytes that went
        // out before the close.
        connect(&drip, &QTimer::timeout, &slow, [&] {
            if (sent < request.size() && slow.state() == QAbstractSocket::ConnectedState)
                slow.write(request.mid(sent++, 1));
        });
        drip.start(250);
        // The wait is longer than the 11.5 seconds of the full request, so a limit that each new
        // byte restarts would show up as a completed request and not as a timeout of the test.
        QTRY_COMPARE_WITH_TIMEOUT(slow.state(), QAbstractSocket::UnconnectedState, 15000);
        // The close came before the last byte, which means the time counts for the request as a
        // whole.
        QVERIFY(sent < request.size());
        QVERIFY2(got.startsWith("HTTP/1.1 408"), got.constData());

        // HTTP/1.1 keeps the connection open after the answer, so rawExchange() returns when the
        // idle limit closes it. Having been answered once, the client must not find a 408 behind
        // its 200.
        const RawExchange idle = rawExchange(rig.port(), "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QVERIFY(idle.closed);
        QCOMPARE(idle.status(), 200);
        QVERIFY(!idle.got.contains("408"));
    }

    // Eight connections are served; a ninth is closed at once, and the eight still work.
    void ninthConnectionIsClosed()
    {
        ReceiveRig rig;
        QVERIFY(rig.start());
        // Sockets can be neither copied nor moved, hence the pointers. Keeping them in the vector
        // keeps the eight connections open during the ninth attempt.
        std::vector<std::unique_ptr<QTcpSocket>> open;
        for (int i = 0; i < 8; ++i) {
            open.push_back(std::make_unique<QTcpSocket>());
            open.back()->connectToHost(QHostAddress::LocalHost, rig.port());
            // The system completes a connection before the server has accepted it, so success here
            // does not mean that the server has counted it. The wait after the loop gives it time
            // to do so.
            QVERIFY(open.back()->waitForConnected(5000));
        }
        // The server has taken all eight before the ninth comes.
        QTest::qWait(200);
        const RawExchange ninth = rawExchange(rig.port(), "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 5000);
        QVERIFY(ninth.closed);
        // The ninth client gets no status line at all, just the close.
        QCOMPARE(ninth.got, QByteArray());

        QTcpSocket &first = *open.front();
        QByteArray got;
        connect(&first, &QTcpSocket::readyRead, &first, [&] { got += first.readAll(); });
        first.write("GET /ping?q=still HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // The request names no accepted encoding, so the body arrives unpacked and stands at the
        // very end of the answer.
        QTRY_VERIFY(got.endsWith("pong still"));
    }

    // At most three dialogs wait: the fourth post gets 429 and one log line; a closed dialog
    // makes room again.
    void pendingDialogsAreCapped()
    {
        ReceiveRig rig;
        QVERIFY(rig.start());
        LogCapture capture;
        // An empty list is a valid post and takes up a dialog place like a full one.
        const QStringList post{u"-H"_s, kJson, u"--data-binary"_s, u"{\"list\":[]}"_s, rig.url(u"/epg/send"_s)};
        QList<int> statuses;
        // The posts run one after another and no dialog is closed between them, so the first three
        // hold their places when the fourth arrives.
        for (int i = 0; i < 4; ++i)
            statuses << runCurl(post).status;
        QCOMPARE(statuses, (QList<int>{200, 200, 200, 429}));
        QCOMPARE(rig.recorder.opened.size(), 3);
        QCOMPARE(capture.count(u"接收对话框过多"_s), 1);
        // One closed dialog frees one place. The recorder's list counts dialogs ever opened, not
        // those still open, so it grows to 4 afterwards although one has gone.
        rig.recorder.closeOne();
        QCOMPARE(runCurl(post).status, 200);
        QCOMPARE(rig.recorder.opened.size(), 4);
    }

    // Libraries with secrets: the log never holds them, "cancel" stores nothing and "sure" hands
    // over an import of the one entry.
    void libraryConfirmation()
    {
        // Stands before the settings and the database and is therefore destroyed after them; keep
        // it first.
        TempXdg xdg;
        SettingService settings;
        DatabaseService database{keyringlessDatabase()};
        QCoro::waitFor(database.init());
        // The host asks for these when it needs them. The callback refers to the locals above,
        // which have to outlive the host. No ApiDeps are passed, which decides the 404 near the
        // end of this test.
        ReceiveDialogHost host([&] {
            LibraryPageDeps deps;
            deps.database = &database;
            deps.settings = &settings;
            return deps;
        });
        QList<LibraryReceiveConfirm *> confirms;
        connect(&host, &ReceiveDialogHost::libraryConfirmRequested, this,
                [&](LibraryReceiveConfirm *c) { confirms << c; });
        // With a host given, posts go to its confirmation objects. The rig is declared after the
        // host, so the server is gone before the host is.
        ReceiveRig rig(DataShareProtocol::serverLimits(), &host);
        QVERIFY(rig.start());
        LogCapture capture;
        const QByteArray body = libraryPost(u"SECRET1"_s, u"{\"token\":\"TOK1\"}"_s);
        const QStringList post{u"-H"_s, kJson, u"--data-binary"_s, QString::fromUtf8(body),
                               rig.url(u"/library/send"_s)};

        // The sender gets its 200 once the post is accepted, before the user has decided anything.
        // Cancelling later does not change the sender's result.
        QCOMPARE(runCurl(post).status, 200);
        QTRY_COMPARE(confirms.size(), 1);
        QCOMPARE(confirms[0]->entriesForView().size(), 1);
        // The rows meant for display lack the password key altogether; the entries of the import,
        // checked further down, still hold it.
        QVERIFY(!confirms[0]->entriesForView().value(0).toMap().contains(u"password"_s));
        QSignalSpy cancelled(confirms[0], &LibraryImportSource::importReady);
        // The order a dialog follows: the choice first, then the notice that it has closed. After
        // both, the dialog no longer counts as pending.
        confirms[0]->cancel();
        confirms[0]->dialogClosed();
        QCOMPARE(cancelled.size(), 0);
        LibraryRepository repository(database, nullptr);
        QCOMPARE(QCoro::waitFor(repository.getAllLibraries()).value().size(), 0);
        QCOMPARE(rig.service->pendingDialogs(), 0);

        QCOMPARE(runCurl(post).status, 200);
        QTRY_COMPARE(confirms.size(), 2);
        QSignalSpy ready(confirms[1], &LibraryImportSource::importReady);
        confirms[1]->sure();
        // Checked without waiting, so importReady has to be emitted inside sure().
        QCOMPARE(ready.size(), 1);
        // The signal carries a bare pointer and the receiving side takes ownership; the unique_ptr
        // deletes the run, which this test does not start.
        std::unique_ptr<LibraryImportRun> run(ready.first().first().value<LibraryImportRun *>());
        QCOMPARE(run->entries().size(), 1);
        QCOMPARE(run->entries()[0].password, u"SECRET1"_s);
        // Nothing is stored before the import runs.
        QCOMPARE(QCoro::waitFor(repository.getAllLibraries()).value().size(), 0);

        // API lists have no dialog here yet: their routes are not served.
        const CurlAnswer api = runCurl({u"-H"_s, kJson, u"--data-binary"_s, u"{}"_s, rig.url(u"/danMu/send"_s)});
        // In requests() the same post gets 200. The routes served depend on what the host can
        // show, and a list without a dialog looks like an unknown path.
        QCOMPARE(api.status, 404);
        QCOMPARE(api.body, QByteArray("Route not found"));

        // Read at the end, so that it covers both the cancelled post and the confirmed one. The
        // log may give the number of entries but not their contents.
        const QString logged = capture.allText();
        QVERIFY(logged.contains(u"接收到了 /library/send 1"_s));
        QVERIFY(!logged.contains(u"SECRET1"_s));
        QVERIFY(!logged.contains(u"TOK1"_s));
    }

    // A port another program holds: the service goes back off and says why; a second start while
    // one runs changes nothing; a stop closes the port.
    void bindFailureAndStop()
    {
        const quint16 port = freeLoopbackPort();
        QVERIFY(port != 0);
        QProcess python;
        python.start(u"/usr/bin/python3"_s,
                     {u"-m"_s, u"http.server"_s, QString::number(port), u"--bind"_s, u"127.0.0.1"_s});
        // Waits until the other process really listens; otherwise the service could take the port
        // first and the start would succeed.
        QVERIFY(waitUntilListening(python, {port}, 15000));
        {
            ReceiveRig rig(DataShareProtocol::serverLimits(), nullptr, port);
            // The spy must exist before the start, since both changes happen during it.
            QSignalSpy running(rig.service.get(), &DataReceiveService::isRunningChanged);
            // Called directly and not through rig.start(), because here the start is expected to
            // fail.
            QCoro::waitFor(rig.service->startServer());
            QVERIFY(!rig.service->isRunning());
            QCOMPARE(rig.service->address(), QString());
            QCOMPARE(running.size(), 2); // on, then off again
            QCOMPARE(rig.toasts.size(), 1);
            QVERIFY2(rig.toasts[0].startsWith(u"服务启动失败："_s), qPrintable(rig.toasts[0]));
            // The prefix is 7 characters long, so more than 7 means that a reason follows it.
            QVERIFY(rig.toasts[0].size() > 7);
        }
        stopServerProcess(python, 3000);

        ReceiveRig rig;
        QVERIFY(rig.start());
        const QString address = rig.service->address();
        QCOMPARE(address, u"http://127.0.0.1:%1"_s.arg(rig.port()));
        // A second start must neither move the server to another port nor break the running one:
        // the address stays equal and the ping below still answers.
        QCoro::waitFor(rig.service->startServer());
        QCOMPARE(rig.service->address(), address);
        QCOMPARE(runCurl({rig.url(u"/ping?q=x"_s)}).body, QByteArray("pong x"));
        // Built while the server still has a port, so that the request after the stop goes to the
        // same place.
        const QString url = rig.url(u"/ping"_s);
        rig.service->stopServer();
        QVERIFY(!rig.service->isRunning());
        QCOMPARE(rig.service->address(), QString());
        // Status 0 means that curl got no HTTP answer.
        QCOMPARE(runCurl({url}).status, 0);
    }
};

// Whom the server serves, and which address it shows.
class DataShareRulesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void servedPeers_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("served");
        for (const char *p : {"127.0.0.1", "10.0.0.9", "172.16.0.1", "172.31.255.1", "192.168.1.5", "169.254.3.4",
                              "::ffff:192.168.1.5"})
            QTest::newRow(p) << QString::fromLatin1(p) << true;
        for (const char *p : {"172.32.0.1", "100.64.0.5", "8.8.8.8", "::ffff:8.8.8.8", "::1", "fe80::1"})
            QTest::newRow(p) << QString::fromLatin1(p) << false;
    }
    void servedPeers()
    {
        QFETCH(QString, peer);
        QFETCH(bool, served);
        QCOMPARE(DataShareProtocol::isServedPeer(QHostAddress(peer)), served);
        HttpServerRequest request;
        request.method = "GET";
        request.target = "/ping";
        // Method, path and Host are acceptable, so the peer's address is the one thing that can
        // cause a refusal.
        request.headers = {{"Host", "192.168.1.20:8188"}};
        const std::optional<DataShareProtocol::Answer> refused = DataShareProtocol::refusal(request,
                                                                                            QHostAddress(peer));
        QCOMPARE(!refused.has_value(), served);
        if (refused) {
            QCOMPARE(refused->status, 403);
            // A refused peer does not keep its connection, which would otherwise hold one of the
            // limited places.
            QVERIFY(refused->close);
        }
    }

    // The whole value has to match: letter case is ignored for localhost, a port is optional but
    // must fit 16 bits, and an address at the start of a longer name does not count. An empty Host
    // is refused too.
    void hosts_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("ipv4") << QByteArray("192.168.1.20") << true;
        QTest::newRow("ipv4 port") << QByteArray("192.168.1.20:8188") << true;
        QTest::newRow("localhost") << QByteArray("LOCALHOST:8188") << true;
        QTest::newRow("name") << QByteArray("evil.example") << false;
        QTest::newRow("name on ipv4") << QByteArray("192.168.1.20.evil.example") << false;
        QTest::newRow("octet over 255") << QByteArray("192.168.1.256") << false;
        QTest::newRow("bad port") << QByteArray("127.0.0.1:99999") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void hosts()
    {
        QFETCH(QByteArray, host);
        QFETCH(bool, accepted);
        QCOMPARE(DataShareProtocol::isAcceptedHost(host), accepted);
    }

    void addressChoice_data()
    {
        QTest::addColumn<QList<LanInterface>>("interfaces");
        QTest::addColumn<QString>("probe"); // the probe's answer; empty: it fails
        QTest::addColumn<QString>("shown"); // empty: none
        // The tunnel comes first and has a private address, yet is skipped by its name. In en0 the
        // IPv6 address is passed over for the IPv4 one behind it.
        const QList<LanInterface> mac{{u"utun3"_s, {u"10.8.0.2"_s}},
                                      {u"en0"_s, {u"fe80::1"_s, u"192.168.1.20"_s}},
                                      {u"bridge100"_s, {u"192.168.2.1"_s}}};
        // Both bridges hold private addresses and stand before the wireless card, so the address
        // alone cannot decide; the names must.
        const QList<LanInterface> linuxHost{{u"virbr0"_s, {u"192.168.122.1"_s}},
                                            {u"docker0"_s, {u"172.17.0.1"_s}},
                                            {u"wlp2s0"_s, {u"192.168.1.7"_s}}};
        // Priority beats order: enp3s0 is listed first with 50, but wlp2s0 has 100 and wins.
        const QList<LanInterface> wiredFirst{{u"enp3s0"_s, {u"10.0.0.5"_s}}, {u"wlp2s0"_s, {u"192.168.1.7"_s}}};
        const QList<LanInterface> vpns{{u"tailscale0"_s, {u"100.101.1.2"_s}},
                                       {u"wg0"_s, {u"10.66.0.2"_s}},
                                       {u"zt0"_s, {u"172.22.0.2"_s}},
                                       {u"eth1"_s, {u"192.168.5.5"_s}}};
        QTest::newRow("mac, probe fails") << mac << QString() << u"192.168.1.20"_s;
        QTest::newRow("linux bridges") << linuxHost << QString() << u"192.168.1.7"_s;
        QTest::newRow("wireless before wired") << wiredFirst << QString() << u"192.168.1.7"_s;
        QTest::newRow("vpns skipped") << vpns << QString() << u"192.168.5.5"_s;
        QTest::newRow("lo only") << QList<LanInterface>{{u"lo"_s, {u"127.0.0.1"_s}}} << QString() << QString();
        // A probe can succeed with an address outside the private ranges, for example through a
        // tunnel. It is then dropped and the interface list decides.
        QTest::newRow("probe not private") << wiredFirst << u"100.64.0.5"_s << u"192.168.1.7"_s;
        QTest::newRow("probe private") << wiredFirst << u"192.168.1.30"_s << u"192.168.1.30"_s;
    }
    void addressChoice()
    {
        QFETCH(QList<LanInterface>, interfaces);
        QFETCH(QString, probe);
        QFETCH(QString, shown);
        int probes = 0;
        LanAddressSource source;
        source.interfaces = [interfaces] { return interfaces; };
        // A coroutine lambda reads its captures from the lambda object, which lives in source and
        // so outlasts the wait. The host is taken by value, so the coroutine keeps its own copy.
        source.probe = [&probes, probe](QString host) -> QCoro::Task<LanProbeResult> {
            ++probes;
            // Another host name would fail the probe, which shows that the name is passed on
            // unchanged.
            if (host != u"probe.test"_s || probe.isEmpty())
                co_return LanProbeResult{std::nullopt, u"unreachable"_s};
            co_return LanProbeResult{probe, {}};
        };
        LogCapture capture;
        const std::optional<QString> got = QCoro::waitFor(getLocalIpv4(source, u"probe.test"_s));
        QCOMPARE(got.value_or(QString()), shown);
        // One call, one probe: a failure is not retried.
        QCOMPARE(probes, 1);
        if (probe.isEmpty())
            QVERIFY(capture.contains(u"Socket探测失败，回退到接口列表: unreachable"_s));

        // Without a probe host there is no probe: the interfaces decide.
        const std::optional<QString> scanned = QCoro::waitFor(getLocalIpv4(source, QString()));
        QCOMPARE(probes, 1);
        // In the excluded row the shown address came from the probe; the interfaces alone give
        // 192.168.1.7.
        if (probe != u"192.168.1.30"_s)
            QCOMPARE(scanned.value_or(QString()), shown);
    }

    // The system's probe: a UDP "connect" gives the local address of the route to the host.
    void systemProbeReadsTheRoute()
    {
        // Connecting a UDP socket sends no packet; it just makes the system choose a route and a
        // local address. value_or() puts the error text into the comparison, so a failure says
        // why.
        const LanProbeResult probed = QCoro::waitFor(LanAddressSource::system().probe(u"127.0.0.1"_s));
        QCOMPARE(probed.address.value_or(probed.error), u"127.0.0.1"_s);
        QVERIFY(!LanAddressSource::system().interfaces().isEmpty());
    }

    // Small differences matter here: en0 ranks as wireless with 100 but enp3s0 gets 50, and eth0
    // gets 90 but eth1 gets 50. The Chinese name for Ethernet matches with a number behind it.
    // Virtual interfaces have priority 0.
    void interfaceNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isVirtual");
        QTest::addColumn<int>("priority");
        QTest::newRow("wlan0") << u"wlan0"_s << false << 100;
        QTest::newRow("en0") << u"en0"_s << false << 100;
        QTest::newRow("wlp2s0") << u"wlp2s0"_s << false << 100;
        QTest::newRow("Wi-Fi") << u"Wi-Fi"_s << false << 100;
        QTest::newRow("eth0") << u"eth0"_s << false << 90;
        QTest::newRow("以太网") << u"以太网 2"_s << false << 90;
        QTest::newRow("enp3s0") << u"enp3s0"_s << false << 50;
        QTest::newRow("eth1") << u"eth1"_s << false << 50;
        for (const char *name :
             {"utun3",           "tun0",    "tap1",   "ppp0",      "lo",       "gif0",   "stf0",
              "anpi0",           "awdl0",   "llw0",   "bridge100", "vboxnet0", "vmnet8", "docker0",
              "VirtualBox Host", "Hamachi", "virbr0", "br-5f2a",   "veth12ab", "vnet3",  "tailscale0",
              "zt7nnig26",       "wg0"})
            QTest::newRow(name) << QString::fromLatin1(name) << true << 0;
    }
    // Which interfaces are skipped and which come first.
    void interfaceNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, isVirtual);
        QFETCH(int, priority);
        QCOMPARE(isVirtualInterface(name), isVirtual);
        QCOMPARE(interfacePriority(name), priority);
    }

    // Covers both ends of the 172.16 to 172.31 block and the neighbour of 192.168. Four parts that
    // are not numbers fail, and so does "10.0.1", a short form that some address parsers would
    // expand to 10.0.0.1.
    void privateAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isPrivate");
        QTest::newRow("172.32.0.1") << u"172.32.0.1"_s << false;
        QTest::newRow("172.16.0.1") << u"172.16.0.1"_s << true;
        QTest::newRow("172.31.0.1") << u"172.31.0.1"_s << true;
        QTest::newRow("10.1.2.3") << u"10.1.2.3"_s << true;
        QTest::newRow("192.168.0.1") << u"192.168.0.1"_s << true;
        QTest::newRow("192.169.0.1") << u"192.169.0.1"_s << false;
        QTest::newRow("letters") << u"a.b.c.d"_s << false;
        QTest::newRow("three parts") << u"10.0.1"_s << false;
    }
    void privateAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, isPrivate);
        QCOMPARE(isPrivateIpv4(address), isPrivate);
    }
};

TEST_CLASS(DataReceiveServiceTest);
TEST_CLASS(DataShareRulesTest);
#include "tst_datareceive.moc"
