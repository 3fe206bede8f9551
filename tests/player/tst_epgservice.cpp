/*
 * Runs an EpgService against a loopback HTTP server with scripted answers and checks which guides
 * it keeps, what lookups return and what it logs. A test registers a route, saves the route's URL
 * as a source and calls findChannel, whose first call answers nothing and starts the downloads. It
 * then spins the event loop until loading() turns false and inspects the guides, the request
 * counts and the captured log. Size limits, timeouts and a hook that runs on the parsing thread
 * are injected through EpgService::Deps. A lookup after a failed load starts another load, so
 * tests that make one wait again before they end.
 */
#include "core/http/httpclientfactory.h"
#include "core/settings/settingservice.h"
#include "player/liveplay/epgservice.h"
#include "support/fixtureserver.h"
#include "support/guidefixtures.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QBuffer>
#include <QCoroTask>
#include <QMutex>
#include <QPointer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

// Builds the smallest guide the tests need: one channel with one programme from 20:00 to 20:30 at
// +0800. The id (cctv1) and the display name (CCTV-1) differ, so a lookup by one cannot pass by
// matching the other. The title goes in unescaped, so a caller must pass text that is already
// valid XML.
QByteArray epgGuide(const QByteArray &title)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv generator-info-name=\"test\">\n"
           "<channel id=\"cctv1\"><display-name lang=\"zh\">CCTV-1</display-name></channel>\n"
           "<programme start=\"20240101200000 +0800\" stop=\"20240101203000 +0800\" channel=\"cctv1\">"
           "<title>"
           + title + "</title></programme>\n</tv>\n";
}

// An answer of `body` as `type`, with a Content-Encoding when one is given.
FixtureResponse epgAnswer(const QByteArray &body, const QByteArray &type, const QByteArray &encoding = {})
{
    FixtureResponse r = FixtureResponse::empty(200);
    r.body = body;
    r.withHeader("Content-Type", type);
    // The header is left out rather than sent empty, because its presence is what makes Qt decode
    // the body before the service reads it.
    if (!encoding.isEmpty())
        r.withHeader("Content-Encoding", encoding);
    return r;
}

// A guide of about `bytes` bytes, as writeXmltvGuide writes it.
QByteArray largeEpgGuide(qint64 bytes, XmltvGuideShape *shape = nullptr)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const XmltvGuideShape written = writeXmltvGuide(buffer, bytes);
    // The shape is optional; a caller asks for it when it must check how many programmes were
    // really written.
    if (shape)
        *shape = written;
    return buffer.data();
}

// A missing channel and a channel without programmes both give a null string, so a failed lookup
// shows up as a mismatch in QCOMPARE instead of a dereference of an empty optional.
QString epgFirstTitle(const std::optional<EpgChannelBean> &c)
{
    return c && !c->programmes.isEmpty() ? c->programmes.first().title : QString();
}

// Serves `body` with a Content-Length, written in the pieces that `cuts` (ascending offsets) mark,
// one every 30 ms, each flushed on its own; with `closeAt` the connection closes once that many
// bytes are out (and `declareLength` says whether the headers promised the whole body).
FixtureServer::StreamHandler epgPieces(QByteArray body, QList<qsizetype> cuts, qsizetype closeAt = -1,
                                       bool declareLength = true)
{
    // The captures are by value because the handler outlives this call and runs once per request,
    // including the second load that a later lookup starts.
    return [body, cuts, closeAt, declareLength](const FixtureRequest &, QTcpSocket *s) {
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
        if (declareLength)
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        // The extra line break ends the headers, and the flush sends them ahead of the first
        // piece.
        s->write(head + "\r\n");
        s->flush();
        // A closeAt of 0 is a real offset (close right after the headers), which is why -1 stands
        // for sending the whole body.
        const qsizetype end = closeAt >= 0 ? closeAt : body.size();
        qsizetype from = 0;
        int step = 0;
        // The end offset is appended as a last cut so that the rest of the body goes out too. With
        // a 100-byte body, cuts {10, 40} and closeAt 50, the pieces are bytes 0-9 at 0 ms, 10-39
        // at 30 ms and 40-49 at 60 ms, and the close follows at 90 ms.
        for (const qsizetype c : cuts + QList<qsizetype>{end}) {
            // Cuts past the end, repeated cuts and cuts out of order are skipped without using up
            // a 30 ms step, so no empty piece is written.
            if (c > end || c <= from)
                continue;
            const QByteArray piece = body.mid(from, c - from);
            // The socket is the timer's context object, so pieces still pending are dropped if the
            // client goes away and the socket is deleted.
            QTimer::singleShot(30 * step++, s, [s, piece] {
                s->write(piece);
                s->flush();
            });
            from = c;
        }
        // The close gets a step of its own after the last piece, so the client can read what was
        // sent before the connection ends.
        QTimer::singleShot(30 * step, s, [s] { s->disconnectFromHost(); });
    };
}

// A few channels and programmes with text in several scripts.
QByteArray epgMixedGuide()
{
    // Ids, names and titles hold three-byte UTF-8 characters and an &amp; entity, which gives
    // guideInPieces places to cut inside a character. Each of the six channels gets eight
    // programmes, the count that test checks.
    QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
    for (int c = 0; c < 6; ++c) {
        doc += "<channel id=\"频道" + QByteArray::number(c) + "\"><display-name>频道 " + QByteArray::number(c)
               + " 高清</display-name></channel>\n";
        for (int p = 0; p < 8; ++p)
            doc += "<programme start=\"202401012" + QByteArray::number(p) + "0000 +0800\" stop=\"202401012"
                   + QByteArray::number(p) + "3000 +0800\" channel=\"频道" + QByteArray::number(c) + "\"><title>节目 "
                   + QByteArray::number(p) + " &amp; 回顾</title><desc>说明</desc></programme>\n";
    }
    return doc + "</tv>\n";
}

// Holds a service and what it depends on for one test. Members are destroyed in reverse order, so
// epg, declared last, goes first, while the settings, the HTTP factory, the server and the mutex
// and list used by its parse hook still exist.
struct EpgRig
{
    TempXdg xdg;
    SettingService settings;
    // Takes a pointer to settings, so it has to be declared after it.
    HttpClientFactory http{&settings};
    FixtureServer server;
    QMutex mutex;
    // One entry per parse, naming the thread it ran on. An empty list after a load means no parse
    // began.
    QList<QThread *> parseThreads;
    std::unique_ptr<EpgService> epg;

    explicit EpgRig(std::optional<int> timeoutMs = std::nullopt, qint64 maxBytes = 256LL * 1024 * 1024)
    {
        // A constructor cannot report a QtTest failure to its caller, and without a port no test
        // could run, so the process is aborted.
        if (!server.listen())
            qFatal("no loopback port");
        EpgService::Deps deps{&settings,
                              &http,
                              maxBytes,
                              timeoutMs,
                              [this] {
                                  // The hook runs on the parsing thread, so appending to the
                                  // shared list needs the lock.
                                  QMutexLocker lock(&mutex);
                                  parseThreads << QThread::currentThread();
                              },
                              {}};
        epg = std::make_unique<EpgService>(deps);
    }
    void useSources(const QStringList &paths)
    {
        // Each path serves as the source's name and is also resolved to the server's URL for it.
        // An empty list of paths removes the sources.
        QList<EpgApiBean> list;
        for (const QString &p : paths)
            list << EpgApiBean{p, server.url(p).toString(), 1};
        settings.saveEpgApiList(list);
        // Blocks in a nested event loop until the reload is done, so the next findChannel works on
        // the new list. Saving the settings alone is not relied on to reach the service.
        QCoro::waitFor(epg->reloadApis());
    }
};

} // namespace

// Each test function builds its own EpgRig, so sources, guides and request counts do not carry
// over from one test or data row to the next.
class EpgServiceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lazyLoadThenLookups()
    {
        EpgRig rig;
        rig.server.route("GET", u"/a.xml"_s, FixtureResponse::text(epgGuide("新闻联播")));
        rig.server.route("GET", u"/missing.xml"_s, FixtureResponse::text("no", 404));
        rig.useSources({u"/a.xml"_s, u"/missing.xml"_s});
        QCOMPARE(rig.epg->sources().size(), 2);

        LogCapture log;
        // This miss is what starts the load; saving and reloading the sources fetched nothing.
        QVERIFY(!rig.epg->findChannel(u"CCTV-1"_s));
        QVERIFY(rig.epg->loading());
        QVERIFY(!rig.epg->findChannel(u"CCTV-1"_s)); // during the load: nothing, and no second load
        QTRY_VERIFY(!rig.epg->loading());
        // One request per source shows that the second lookup joined the running load instead of
        // starting its own.
        QCOMPARE(rig.server.requests().size(), 2);
        QCOMPARE(rig.server.requestsTo(u"/a.xml"_s).size(), 1);
        QCOMPARE(rig.server.requestsTo(u"/missing.xml"_s).size(), 1);
        QCOMPARE(rig.epg->guides().size(), 1);
        QVERIFY(!log.contains(u"获取节目单数据失败"_s)); // a 404 is not logged

        const std::optional<EpgChannelBean> byName = rig.epg->findChannel(u"CCTV-1"_s);
        QVERIFY(byName);
        QCOMPARE(byName->id, u"cctv1"_s);
        QCOMPARE(epgFirstTitle(byName), u"新闻联播"_s);
        // 20:00 at +0800 is 12:00 UTC on 1 January 2024: 1704067200 for midnight plus 43200
        // seconds gives 1704110400.
        QCOMPARE(byName->programmes.first().start, qint64(1704110400));
        QCOMPARE(rig.epg->findChannel(u"cctv1"_s), byName);
        // Names and ids match exactly: neither dropping the hyphen nor changing the case finds the
        // channel.
        QVERIFY(!rig.epg->findChannel(u"CCTV1"_s));
        QVERIFY(!rig.epg->findChannel(u"cctv-1"_s));
        QVERIFY(!rig.epg->loading()); // a miss starts nothing
        QCOMPARE(rig.server.requests().size(), 2);

        // Parsing ran off the UI thread.
        QCOMPARE(rig.parseThreads.size(), 1);
        QVERIFY(rig.parseThreads.first() != QThread::currentThread());

        // A change of sources drops the guides; the next lookup answers nothing and loads again.
        rig.useSources({u"/a.xml"_s});
        QVERIFY(!rig.epg->findChannel(u"CCTV-1"_s));
        QTRY_VERIFY(!rig.epg->loading());
        QCOMPARE(rig.server.requestsTo(u"/a.xml"_s).size(), 2);
        QVERIFY(rig.epg->findChannel(u"CCTV-1"_s));
    }

    // Two guides know CCTV-1: the one finished first answers, whatever the source order.
    void firstFinishedGuideWins()
    {
        EpgRig rig;
        // The slow source comes first in the list but answers 400 ms late, so its guide finishes
        // second and source order and finishing order disagree.
        rig.server.route("GET", u"/slow.xml"_s, FixtureResponse::text(epgGuide("slow")).withDelay(400));
        rig.server.route("GET", u"/fast.xml"_s, FixtureResponse::text(epgGuide("fast")));
        rig.useSources({u"/slow.xml"_s, u"/fast.xml"_s});
        rig.epg->findChannel(u"CCTV-1"_s);
        QTRY_VERIFY(!rig.epg->loading());
        QCOMPARE(rig.epg->guides().size(), 2);
        QCOMPARE(epgFirstTitle(rig.epg->findChannel(u"CCTV-1"_s)), u"fast"_s);
        QCOMPARE(epgFirstTitle(rig.epg->findChannel(u"cctv1"_s)), u"fast"_s);
    }

    // A source removed while its guide downloads never comes back.
    void reloadDropsTheRunningLoad()
    {
        EpgRig rig;
        QPointer<QTcpSocket> held;
        // The handler keeps the socket and writes nothing, which leaves the download open until
        // the test answers it. QPointer turns null if the socket is deleted meanwhile.
        rig.server.streamRoute("GET", u"/held.xml"_s, [&held](const FixtureRequest &, QTcpSocket *s) { held = s; });
        rig.useSources({u"/held.xml"_s});
        rig.epg->findChannel(u"CCTV-1"_s);
        // The request must have reached the server before the sources change, or there would be no
        // running download to drop.
        QTRY_VERIFY(held);
        rig.useSources({});
        const QByteArray body = epgGuide("removed");
        held->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        held->flush();
        QTRY_VERIFY(!rig.epg->loading());
        // loading() turning false does not prove that the late answer was consumed, so the test
        // waits for the parse itself before checking that no guide was kept.
        QTRY_COMPARE(rig.parseThreads.size(), 1); // the answer was read and parsed ...
        QVERIFY(rig.epg->guides().isEmpty());     // ... and dropped
        QVERIFY(!rig.epg->findChannel(u"CCTV-1"_s));
        QTRY_VERIFY(!rig.epg->loading());
        QVERIFY(rig.epg->guides().isEmpty());
    }

    void failedSources_data()
    {
        // Each row is an answer that must leave no guide. The rows fall into statuses that are not
        // logged, transfer errors, document errors, gzip errors and a size limit.
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<QString>("logged"); // part of the logged error; empty: no log
        const QByteArray good = epgGuide("t");
        QTest::newRow("404") << FixtureResponse::text("missing", 404) << QString();
        QTest::newRow("204") << FixtureResponse::empty(204) << QString();
        QTest::newRow("200 with nothing") << FixtureResponse::text("") << u"获取节目单数据失败 : "_s;
        // The unclosed br makes the page malformed XML, so the parser fails on it and its message
        // names a line.
        QTest::newRow("HTML page") << FixtureResponse::text("<html><body><p>Bad gateway<br></body></html>")
                                   << u"line"_s;
        QTest::newRow("body cut short") << FixtureResponse::text(good).cutOff(FixtureResponse::Cut::ShortBody)
                                        << u"closed"_s;
        QTest::newRow("reset after headers")
            << FixtureResponse::text(good).cutOff(FixtureResponse::Cut::ResetAfterHeaders)
            << u"获取节目单数据失败 : "_s;
        QTest::newRow("stall") << FixtureResponse::text(good).cutOff(FixtureResponse::Cut::StallAfterHeaders)
                               << u"timed out"_s;
        QTest::newRow("cut before </tv>")
            << FixtureResponse::text(good.left(good.indexOf("</tv>"))) << u"Premature end of document"_s;
        // The stop time loses its seconds and has 12 digits instead of 14. One bad time rejects
        // the whole guide, not just that programme.
        QTest::newRow("one bad time") << FixtureResponse::text(QByteArray(good).replace("20240101203000 +0800",
                                                                                        "202401012030 +0800"))
                                      << u"Invalid datetime part: 202401012030"_s;
        // In UTF-8 the byte E9 opens a three-byte sequence, and the "<" after it cannot continue
        // one, so decoding fails.
        QTest::newRow("Latin-1 bytes in a UTF-8 guide")
            << FixtureResponse::text(QByteArray(good).replace("<title>t", "<title>caf\xe9")) << u"encoded"_s;
        const QByteArray packed = gzipped(good);
        // Twelve bytes are the 8-byte gzip trailer and the last 4 bytes of compressed data. The
        // transfer itself completes, so the error has to come from inflating.
        QTest::newRow("gzip cut short") << epgAnswer(packed.left(packed.size() - 12), "application/gzip")
                                        << u"the gzip stream is cut short"_s;
        QTest::newRow("gzip body cut by the connection")
            << epgAnswer(packed, "application/gzip").cutOff(FixtureResponse::Cut::ShortBody) << u"closed"_s;
        // Bytes 20 to 35 are overwritten and the total length stays the same, so the damage lies
        // past the fixed 10-byte gzip header and the stream is still recognised as gzip.
        QTest::newRow("gzip broken inside")
            << epgAnswer(packed.left(20) + QByteArray(16, '\xff') + packed.mid(36), "application/gzip")
            << u"the gzip stream does not inflate"_s;
        // The declared 1000000 bytes exceed the 100000-byte limit of the rig in failedSources, so
        // the answer is refused for its header although the real body is small.
        QTest::newRow("declared length over the limit") << FixtureResponse::text(good)
                                                               .withHeader("Content-Length", "1000000")
                                                               .cutOff(FixtureResponse::Cut::ShortBody)
                                                        << u"larger than"_s;
    }
    void failedSources()
    {
        QFETCH(FixtureResponse, answer);
        QFETCH(QString, logged);
        // The 500 ms timeout lets the stalled row fail well within the default 5 seconds of
        // QTRY_VERIFY.
        EpgRig rig(500, 100000);
        rig.server.route("GET", u"/g.xml"_s, answer);
        rig.useSources({u"/g.xml"_s});
        LogCapture log;
        rig.epg->findChannel(u"CCTV-1"_s);
        QTRY_VERIFY(!rig.epg->loading());
        QVERIFY(rig.epg->guides().isEmpty());
        QVERIFY(!rig.epg->findChannel(u"CCTV-1"_s));
        if (logged.isEmpty()) {
            QVERIFY2(!log.contains(u"获取节目单数据失败"_s), qPrintable(log.allText()));
        } else {
            // The lookup just above has started another load that will fail too, but the event
            // loop has not run since, so its error is not in the log yet and the count is exactly
            // one.
            QCOMPARE(log.count(rig.server.url(u"/g.xml"_s).toString() + u" 获取节目单数据失败 : "_s, LogLevel::Error),
                     1);
            QVERIFY2(log.contains(logged), qPrintable(log.allText()));
        }
        QTRY_VERIFY(!rig.epg->loading()); // the lookup above started the next load
    }

    // A body without Content-Length is stopped once it grows past the limit.
    void undeclaredBodyOverTheLimit()
    {
        EpgRig rig(std::nullopt, 64 * 1024);
        rig.server.streamRoute("GET", u"/big.xml"_s, [](const FixtureRequest &, QTcpSocket *s) {
            s->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n<tv>");
            // Each line is 79 bytes, so about 158000 bytes are sent against a limit of 65536, and
            // with no Content-Length the excess shows only as the body arrives.
            for (int i = 0; i < 2000; ++i)
                s->write("<channel id=\"c\"><display-name>padding padding padding</display-name></channel>\n");
            s->write("</tv>\n");
            s->disconnectFromHost();
        });
        rig.useSources({u"/big.xml"_s});
        LogCapture log;
        rig.epg->findChannel(u"c"_s);
        QTRY_VERIFY(!rig.epg->loading());
        QVERIFY(rig.epg->guides().isEmpty());
        QVERIFY2(log.contains(u"larger than 65536 bytes"_s), qPrintable(log.allText()));
        QVERIFY(rig.parseThreads.isEmpty());
    }

    // A guide sent gzipped loads whatever it is labelled, and as Qt decodes it for a
    // Content-Encoding.
    void gzipGuides_data()
    {
        QTest::addColumn<FixtureResponse>("answer");
        const QByteArray guide = epgGuide("压缩");
        // Splitting before the programme leaves two fragments that are not well-formed alone, so
        // the row passes only if both members are inflated and joined into one document.
        const qsizetype half = guide.indexOf("<programme");
        QTest::newRow(".xml.gz as application/gzip") << epgAnswer(gzipped(guide), "application/gzip");
        QTest::newRow("gzip labelled text/xml") << epgAnswer(gzipped(guide), "text/xml; charset=utf-8");
        QTest::newRow("two gzip members")
            << epgAnswer(gzipped(guide.left(half)) + gzipped(guide.mid(half)), "application/octet-stream");
        // Here Qt undoes the compression and the service receives plain XML; in the other rows it
        // receives the gzip bytes.
        QTest::newRow("Content-Encoding gzip") << epgAnswer(gzipped(guide), "application/xml", "gzip");
    }
    void gzipGuides()
    {
        QFETCH(FixtureResponse, answer);
        EpgRig rig;
        rig.server.route("GET", u"/guide.xml.gz"_s, answer);
        rig.useSources({u"/guide.xml.gz"_s});
        LogCapture log;
        rig.epg->findChannel(u"CCTV-1"_s);
        QTRY_VERIFY(!rig.epg->loading());
        QVERIFY2(!log.contains(u"获取节目单数据失败"_s), qPrintable(log.allText()));
        QCOMPARE(epgFirstTitle(rig.epg->findChannel(u"CCTV-1"_s)), u"压缩"_s);
    }

    // A guide that arrives in pieces, cut inside tags, characters and the gzip stream, loads as
    // the same guide read whole.
    void guideInPieces_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<qsizetype>>("cuts");
        const QByteArray guide = epgMixedGuide();
        const QByteArray packed = gzipped(guide);
        const qsizetype member = guide.indexOf("<channel id=\"频道3");
        const QByteArray twoMembers = gzipped(guide.left(member)) + gzipped(guide.mid(member));
        // The cuts fall between "<t" and "v", after "<pro", and after the first two digits of a
        // stop time.
        QTest::newRow("inside tags") << guide
                                     << QList<qsizetype>{guide.indexOf("<tv") + 2, guide.indexOf("<programme") + 4,
                                                         guide.indexOf("stop=") + 8};
        // Each of these characters takes three bytes: the cuts leave one byte of the first, two
        // bytes of the second, and one byte of the last character after a complete one.
        QTest::newRow("inside multi-byte characters")
            << guide
            << QList<qsizetype>{guide.indexOf("频道") + 1, guide.indexOf("高清") + 2, guide.indexOf("回顾") + 4};
        // The first piece is a single byte, half of the two-byte gzip signature, so the format
        // cannot be decided from it.
        QTest::newRow("inside the gzip header") << packed << QList<qsizetype>{1, 2, 5};
        // Offset 12 is just past the fixed 10-byte header, and the last cut falls inside the
        // 8-byte trailer.
        QTest::newRow("inside the gzip stream")
            << packed << QList<qsizetype>{12, packed.size() / 3, packed.size() / 2 + 1, packed.size() - 5};
        // The first cut ends exactly where the first member does, and the next piece is one byte,
        // so a finished member must not be taken for the end of the body.
        QTest::newRow("between and inside gzip members")
            << twoMembers
            << QList<qsizetype>{gzipped(guide.left(member)).size(), gzipped(guide.left(member)).size() + 1};
    }
    void guideInPieces()
    {
        QFETCH(QByteArray, body);
        QFETCH(QList<qsizetype>, cuts);
        // The same guide parsed in one call is the reference that the channels loaded in pieces
        // must equal.
        const std::optional<EpgGuideBean> whole = EpgGuideBean::parseXmltv(epgMixedGuide());
        QVERIFY(whole);
        EpgRig rig;
        rig.server.streamRoute("GET", u"/g.xml"_s, epgPieces(body, cuts));
        rig.useSources({u"/g.xml"_s});
        LogCapture log;
        rig.epg->findChannel(u"频道 1 高清"_s);
        QTRY_VERIFY(!rig.epg->loading());
        QVERIFY2(!log.contains(u"获取节目单数据失败"_s), qPrintable(log.allText()));
        QCOMPARE(rig.epg->guides().size(), 1);
        QCOMPARE(rig.epg->guides().first().channels, whole->channels);
        QCOMPARE(rig.epg->findChannel(u"频道 1 高清"_s)->programmes.size(), qsizetype(8));
    }

    // A large guide whose connection closes half-way, well into its parse, leaves no guide, said
    // as the transfer's error where the length was promised and as the document's otherwise.
    void largeGuideCutHalfway_data()
    {
        QTest::addColumn<bool>("packed");
        QTest::addColumn<bool>("declareLength");
        QTest::addColumn<QString>("logged");
        QTest::newRow("XML, length promised") << false << true << u"closed"_s;
        // Without a Content-Length, closing the connection is a valid end of the body, so the
        // transfer succeeds and the missing half is noticed by the parser, or by the inflater in
        // the gzip row.
        QTest::newRow("XML, no length") << false << false << u"Premature end of document"_s;
        QTest::newRow("gzip, length promised") << true << true << u"closed"_s;
        QTest::newRow("gzip, no length") << true << false << u"the gzip stream is cut short"_s;
    }
    void largeGuideCutHalfway()
    {
        QFETCH(bool, packed);
        QFETCH(bool, declareLength);
        QFETCH(QString, logged);
        const QByteArray guide = largeEpgGuide(12LL << 20);
        const QByteArray body = packed ? gzipped(guide) : guide;
        EpgRig rig;
        rig.server.streamRoute("GET", u"/large.xml"_s,
                               epgPieces(body, {body.size() / 8, body.size() / 4}, body.size() / 2, declareLength));
        rig.useSources({u"/large.xml"_s});
        LogCapture log;
        rig.epg->findChannel(u"频道0"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.epg->loading(), 30000);
        QVERIFY(rig.epg->guides().isEmpty());
        QVERIFY(!rig.epg->findChannel(u"频道0"_s));
        QCOMPARE(log.count(rig.server.url(u"/large.xml"_s).toString() + u" 获取节目单数据失败 : "_s, LogLevel::Error),
                 1);
        QVERIFY2(log.contains(logged), qPrintable(log.allText()));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.epg->loading(), 30000); // the lookup above started the next load
    }

    // Guides whose internal subset would expand to gigabytes are refused at the declaration,
    // with a log line, before any of it is used.
    void expandingGuidesRefused_data()
    {
        QTest::addColumn<QByteArray>("guide");
        QTest::newRow("one 4,000-character entity a million times") << quadraticEntityGuide();
        QTest::newRow("billion laughs") << billionLaughsGuide();
    }
    void expandingGuidesRefused()
    {
        QFETCH(QByteArray, guide);
        EpgRig rig;
        rig.server.route("GET", u"/g.xml"_s, epgAnswer(guide, "application/xml"));
        rig.useSources({u"/g.xml"_s});
        LogCapture log;
        // Without a reset of the high-water mark, only growth beyond the earlier peak shows.
        const qint64 before = resetPeakResident() ? residentKiB() : peakResidentKiB();
        rig.epg->findChannel(u"c"_s);
        QTRY_VERIFY(!rig.epg->loading());
        const qint64 grownKiB = peakResidentKiB() - before;
        QVERIFY(rig.epg->guides().isEmpty());
        QCOMPARE(
            log.count(
                rig.server.url(u"/g.xml"_s).toString()
                    + u" 获取节目单数据失败 : a document type declaration with an internal subset is not accepted"_s,
                LogLevel::Error),
            1);
        // The limit of 50 MiB (51200 KiB) leaves room for ordinary download buffers but is far
        // below the gigabytes an expansion would take.
        QVERIFY2(grownKiB < 50 * 1024, qPrintable(u"%1 KiB"_s.arg(grownKiB)));
    }

    // A gzip body inflates up to the guide limit and no further, as a body Qt decodes for a
    // Content-Encoding: a gigabyte of zeros stops at the limit, without being inflated whole.
    void gzipBodiesCapped_data()
    {
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<bool>("inflatedHere");                      // not by Qt, whose own buffers are its business
        // 24 MiB inflated is over the 16 MiB cap in gzipBodiesCapped, while the compressed form
        // stays under it.
        const QByteArray guide = gzipped(largeEpgGuide(24LL << 20)); // ~24 MiB inflated
        QTest::newRow("1 GiB of zeros as application/gzip")
            << epgAnswer(gzippedZeros(1LL << 30), "application/gzip") << true;
        QTest::newRow("large guide as application/gzip") << epgAnswer(guide, "application/gzip") << true;
        QTest::newRow("large guide with Content-Encoding gzip") << epgAnswer(guide, "text/xml", "gzip") << false;
    }
    void gzipBodiesCapped()
    {
        QFETCH(FixtureResponse, answer);
        QFETCH(bool, inflatedHere);
        constexpr qint64 kCap = 16LL << 20;
        // Were the sent body over the cap, the download limit would stop it and the test would
        // pass without exercising the limit on inflated bytes.
        QVERIFY(answer.body.size() < kCap); // what is sent is within the limit; what it inflates to is not
        EpgRig rig(std::nullopt, kCap);
        rig.server.route("GET", u"/bomb.xml.gz"_s, answer);
        rig.useSources({u"/bomb.xml.gz"_s});
        LogCapture log;
        // The baseline follows the setup, so the growth measured covers the download and the
        // inflating.
        const qint64 before = resetPeakResident() ? residentKiB() : peakResidentKiB();
        rig.epg->findChannel(u"c"_s);
        QTRY_VERIFY(!rig.epg->loading());
        const qint64 grownKiB = peakResidentKiB() - before;
        QVERIFY(rig.epg->guides().isEmpty());
        QVERIFY2(log.contains(u"获取节目单数据失败 : the body is larger than 16777216 bytes"_s),
                 qPrintable(log.allText()));
        QVERIFY(rig.parseThreads.isEmpty());
        // Inflating the zeros whole would take 1048576 KiB against the 102400 KiB allowed here.
        // The row that Qt decodes is left out of this check.
        if (inflatedHere)
            QVERIFY2(grownKiB < 100 * 1024, qPrintable(u"%1 KiB"_s.arg(grownKiB)));
    }

    // Destroying the service (quitting) while it parses a large guide stops the parse instead of
    // waiting for it.
    void destroyedDuringParse()
    {
        XmltvGuideShape shape;
        const QByteArray guide = gzipped(largeEpgGuide(80LL << 20, &shape));
        // Guards the test's premise: with a small guide the parse could finish before the service
        // is destroyed, and no cancellation would be seen.
        QVERIFY(shape.programmes > 100000);
        // Atomic because the parsing thread sets it while this thread polls it. The error string
        // needs no such care, as it is read after the destructor has waited for the parse.
        std::atomic_bool parsing = false; // outlive the service, whose parser sets them
        QString parseError;
        EpgRig rig;
        EpgService::Deps deps{&rig.settings,
                              &rig.http,
                              256LL * 1024 * 1024,
                              std::nullopt,
                              [&parsing] { parsing.store(true); },
                              [&parseError](const QString &error) { parseError = error; }};
        // Replaces the rig's own service so that these hooks are used. It has to happen before
        // useSources, which reloads whichever service the rig holds at that moment.
        rig.epg = std::make_unique<EpgService>(deps);
        rig.server.route("GET", u"/large.xml.gz"_s, epgAnswer(guide, "application/gzip"));
        rig.useSources({u"/large.xml.gz"_s});
        rig.epg->findChannel(u"频道0"_s);
        // Destroying the service before the hook has run would test a cancelled download instead
        // of a cancelled parse.
        QTRY_VERIFY_WITH_TIMEOUT(parsing.load(), 30000);
        rig.epg.reset();
        // The destructor waited for the parse: it ended as cancelled, not by reading the guide
        // to its end (which takes seconds).
        QCOMPARE(parseError, EpgGuideBean::cancelledError());
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included after the
// definition for the slots to be found and linked.
TEST_CLASS(EpgServiceTest);
#include "tst_epgservice.moc"
