/*
 * Feeds bodies to GzipBody in pieces of several sizes and checks what comes out, how it ends and
 * which error it gives. takeInPieces() does the feeding: add() for each piece until one is turned
 * down, then finish() if none was, with the output gathered in one Taken.
 */
#include "core/http/gzipbody.h"
#include "support/guidefixtures.h"
#include "support/testregistry.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Taken
{
    QByteArray body;
    bool added = true; // every add() answered true
    bool finished = false;
    QString error;
};

// `sent` through a GzipBody in pieces of `piece` bytes.
Taken takeInPieces(const QByteArray &sent, qsizetype piece, qint64 maxBytes)
{
    GzipBody gzip(maxBytes);
    Taken t;
    // The last piece is shortened to what is left: 10 bytes in pieces of 7 go in as 7 and 3. An
    // empty body skips the loop and goes straight to finish().
    for (qsizetype at = 0; at < sent.size() && t.added; at += piece)
        t.added = gzip.add(QByteArrayView(sent).sliced(at, std::min(piece, sent.size() - at)), t.body);
    t.finished = t.added && gzip.finish(t.body);
    t.error = gzip.error();
    return t;
}

} // namespace

// Bodies taken as they arrive: gzip ones inflated, others kept as sent, in pieces of any size.
class GzipBodyTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void bodies_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<QString>("error"); // empty: the body is whole
        const QByteArray text = "<tv><channel id=\"c\"><display-name>频道</display-name></channel></tv>\n";
        QTest::newRow("gzip") << gzipped(text) << text << QString();
        QTest::newRow("plain text") << text << text << QString();
        QTest::newRow("one plain byte") << QByteArray("x") << QByteArray("x") << QString();
        QTest::newRow("nothing") << QByteArray() << QByteArray() << QString();
        // One byte is just the first half of the gzip magic 1f 8b, so it cannot be judged when it
        // arrives and must still come out as plain body.
        QTest::newRow("the magic alone is plain") << QByteArray("\x1f") << QByteArray("\x1f") << QString();
        QTest::newRow("two members read as one") << gzipped(text.left(10)) + gzipped(text.mid(10)) << text << QString();
        QTest::newRow("bytes after the last member are ignored")
            << gzipped(text) + QByteArray(64, '\0') << text << QString();
        // The gzip trailer is 8 bytes, a checksum and a length. Without the last 4 all the text
        // can be inflated, yet the body must not count as finished. Rows with an error do not
        // compare `kept`.
        QTest::newRow("cut inside the stream") << gzipped(text).chopped(4) << text << u"the gzip stream is cut short"_s;
        QTest::newRow("broken header") << QByteArray("\x1f\x8b\x09garbage", 10) << QByteArray()
                                       << u"the gzip stream does not inflate: "_s;
    }
    void bodies()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, kept);
        QFETCH(QString, error);
        // Pieces of 1 byte split the magic, the header and the trailer; the last size sends the
        // body whole. The limit of 1 << 20 is far above the rows' bodies and plays no part here.
        for (const qsizetype piece : {qsizetype(1), qsizetype(7), std::max<qsizetype>(1, sent.size())}) {
            const Taken t = takeInPieces(sent, piece, 1 << 20);
            if (error.isEmpty()) {
                QVERIFY2(t.finished, qPrintable(t.error));
                QCOMPARE(t.body, kept);
            } else {
                QVERIFY(!t.finished);
                QVERIFY2(t.error.startsWith(error), qPrintable(t.error));
            }
        }
    }

    // A body that inflates past the limit grows one byte beyond it and no further: a gigabyte of
    // zeros is never inflated whole.
    void inflationStopsPastTheLimit()
    {
        const QByteArray bomb = gzippedZeros(1LL << 30);
        // The whole input as one piece shows that the limit holds inside a single add(), and
        // pieces of 4096 that it holds from call to call.
        for (const qsizetype piece : {qsizetype(4096), bomb.size()}) {
            const Taken t = takeInPieces(bomb, piece, 5'000'000);
            // Passing the limit is not a failed add(). The one byte too many, 5,000,001 for a
            // limit of 5,000,000, is how the caller can tell that the body was too large.
            QVERIFY(t.added);
            QCOMPARE(t.body.size(), 5'000'001);
            QCOMPARE(t.body.count('\0'), 5'000'001);
        }
    }
};

TEST_CLASS(GzipBodyTest);
#include "tst_gzipbody.moc"
