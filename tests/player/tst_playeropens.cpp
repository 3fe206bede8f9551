/*
 * Runs the players named by engineKinds(), or MPV and MDK by name, through failed, cut,
 * overlapping and out-of-range requests, using generated media and a loopback HTTP server. Each
 * test builds its own EngineRig, opens a source, then polls the player's current value and the
 * rig's record of errors, completions, values and positions. Data functions supply one row per
 * engine and case, so a failure names both. Polling comes first and settle() second, because the
 * counts checked afterwards are exact and a late duplicate event has to be included in them.
 */
#include "enginerig.h"
#include "support/fixtureserver.h"
#include "support/mediastreams.h"
#include "support/testregistry.h"
#include "testmedia.h"

#include <QTcpServer>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Added as a query to the 403, 404 and refused URLs. Engines or libraries may quote the URL in an
// error, so the test checks that this text never reaches the message.
const QString kSecret = u"S3CRET-TOKEN"_s;

// A loopback port that nothing listens on.
quint16 closedPort()
{
    // Port 0 makes the system choose a free port. Closing the probe releases it, so a later
    // connection to that number is refused. If listening fails, the answer is 0.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void addEngineColumn()
{
    QTest::addColumn<QString>("kind");
}

// Lets late events arrive before the test counts callbacks.
void settle()
{
    // qWait keeps the event loop running, so queued signals and timers are still delivered during
    // the half second.
    QTest::qWait(500);
}

} // namespace

// Opens that cannot succeed, and streams that stop before their end, on the real engines.
class PlayerFailuresTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The results are dropped here; the tests call the same functions again when they need the
        // paths.
        TestMedia::emptyMp4();
        TestMedia::textMp4();
        TestMedia::twentySecondMp4();
    }

    void failingOpensAnswerFalseWithAReason_data()
    {
        addEngineColumn();
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("reason"); // a text the error must name, when known
        for (const QString &kind : engineKinds()) {
            // A named array is needed because constData() points into it and must stay valid for
            // all the rows below.
            const QByteArray k = kind.toUtf8();
            QTest::addRow("%s empty file", k.constData()) << kind << u"empty"_s << QString();
            QTest::addRow("%s text named .mp4", k.constData()) << kind << u"text"_s << QString();
            QTest::addRow("%s missing file", k.constData()) << kind << u"missing"_s << QString();
            QTest::addRow("%s 403", k.constData()) << kind << u"403"_s << u"403"_s;
            QTest::addRow("%s 404", k.constData()) << kind << u"404"_s << u"404"_s;
            QTest::addRow("%s refused", k.constData()) << kind << u"refused"_s << u"refused"_s;
        }
    }

    void failingOpensAnswerFalseWithAReason()
    {
        QFETCH(QString, kind);
        QFETCH(QString, source);
        QFETCH(QString, reason);
        FixtureServer server;
        QVERIFY(server.listen());
        server.route("GET", u"/forbidden.mp4"_s, FixtureResponse::text("no", 403));
        server.route("GET", u"/gone.mp4"_s, FixtureResponse::text("no", 404));
        const QString query = u"?api_key="_s + kSecret;
        QString url;
        // The missing case puts a directory that does not exist in front of the file name, by
        // extending the path of the empty file. The last branch is the refused case.
        if (source == u"empty"_s)
            url = TestMedia::emptyMp4();
        else if (source == u"text"_s)
            url = TestMedia::textMp4();
        else if (source == u"missing"_s)
            url = TestMedia::emptyMp4() + u".missing/movie.mp4"_s;
        else if (source == u"403"_s)
            url = server.url(u"/forbidden.mp4"_s).toString() + query;
        else if (source == u"404"_s)
            url = server.url(u"/gone.mp4"_s).toString() + query;
        else
            url = u"http://127.0.0.1:%1/movie.mp4"_s.arg(closedPort()) + query;

        EngineRig rig(kind);
        QVERIFY(!rig.open(url));
        // The false result and the recorded error are separate signals, so the error is polled for
        // rather than expected at once.
        QTRY_VERIFY(!rig.rec.errors.isEmpty());
        settle();
        // Exactly one report per failed open: a second one from another layer of the engine would
        // fail here.
        QCOMPARE(rig.rec.errors.size(), 1);
        const QString error = rig.rec.errors.first();
        QVERIFY(!error.isEmpty());
        QCOMPARE(rig.player->value().error(), error);
        QVERIFY2(!error.contains(kSecret), qPrintable(error));
        if (!reason.isEmpty())
            QVERIFY2(error.contains(reason, Qt::CaseInsensitive), qPrintable(error));
        QCOMPARE(rig.rec.completed, 0);
        QVERIFY(!rig.player->value().isCompleted());
        QVERIFY(!rig.player->value().isInitialized());
    }

    // libav logs through the first libmpv instance still there (here the shared audio player's,
    // made first): a video player made after it still names the network's reason.
    void aLaterPlayerNamesTheNetworksReason()
    {
        FixtureServer server;
        QVERIFY(server.listen());
        server.route("GET", u"/gone.mp4"_s, FixtureResponse::text("no", 404));
        // This rig has to be built before the second and stay alive beside it, since the case
        // depends on an earlier MPV player still existing.
        EngineRig first(u"MPV"_s);
        QVERIFY(first.open(TestMedia::twentySecondMp4(), false));
        EngineRig later(u"MPV"_s);
        QVERIFY(!later.open(server.url(u"/gone.mp4"_s).toString()));
        QTRY_VERIFY(!later.rec.errors.isEmpty());
        QVERIFY2(later.rec.errors.first().contains(u"404"_s), qPrintable(later.rec.errors.first()));
        // The failure belongs to the second player alone; the first must not receive it.
        QVERIFY(first.rec.errors.isEmpty());
    }

    void aStreamCutShortIsAnErrorNotAnEnd_data()
    {
        addEngineColumn();
        // The fraction of the file that is served: 0.4 of 20 s ends near 8 s, and 1.0 is the
        // control that must complete normally.
        QTest::addColumn<double>("cut");
        QTest::newRow("MPV cut at 40 %") << u"MPV"_s << 0.4;
        QTest::newRow("MPV whole file") << u"MPV"_s << 1.0;
        QTest::newRow("MDK cut at 40 %") << u"MDK"_s << 0.4;
        QTest::newRow("MDK whole file") << u"MDK"_s << 1.0;
    }

    void aStreamCutShortIsAnErrorNotAnEnd()
    {
        QFETCH(QString, kind);
        QFETCH(double, cut);
        FixtureServer server;
        QVERIFY(server.listen());
        server.streamRoute("GET", u"/movie.mp4"_s, MediaStreams::file(TestMedia::twentySecondMp4(), cut));
        // The test's own reconnect limit: the engines' would retry the cut for about ten seconds.
        EngineRig rig(kind, noReconnectWaitOptions(kind));
        // Near the cut (8 s) or the end, so the test does not wait for most of the file.
        QVERIFY(rig.open(server.url(u"/movie.mp4"_s).toString(), true, cut < 1.0 ? 5s : 16s));
        QTRY_VERIFY_WITH_TIMEOUT(rig.player->value().isInitialized(), 15000);
        // Holds for the cut stream too: the full 20 s is expected although only 40 % of the data
        // arrives.
        QVERIFY(qAbs(rig.player->value().duration().count() - 20000) < 500);
        // Waits for either outcome, so that a wrong one fails at the checks below with its cause
        // instead of running into the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.rec.errors.isEmpty() || rig.rec.completed > 0, 60000);
        settle();
        if (cut < 1.0) {
            QCOMPARE(rig.rec.completed, 0);
            QVERIFY(!rig.player->value().isCompleted());
            QCOMPARE(rig.rec.errors.size(), 1);
            QVERIFY2(rig.rec.errors.first().contains(u"prematurely"_s), qPrintable(rig.rec.errors.first()));
            // The position must stay near the 8 s cut. A player that jumped to the 20 s end on
            // failure would exceed 12 s.
            QVERIFY(rig.player->value().position() < 12s);
        } else {
            QCOMPARE(rig.rec.completed, 1);
            QVERIFY(rig.rec.errors.isEmpty());
            QVERIFY(rig.player->value().isCompleted());
        }
    }
};

// Seeks stay inside the media on every engine.
class PlayerSeekTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { TestMedia::twentySecondMp4(); }

    void seeksStayInsideTheMedia_data()
    {
        addEngineColumn();
        QTest::addColumn<qint64>("target"); // ms; past the end is relative to the duration
        QTest::addColumn<bool>("pastTheEnd");
        for (const QString &kind : engineKinds()) {
            const QByteArray k = kind.toUtf8();
            QTest::addRow("%s -5 s", k.constData()) << kind << qint64(-5000) << false;
            QTest::addRow("%s 0", k.constData()) << kind << qint64(0) << false;
            QTest::addRow("%s duration + 5 s", k.constData()) << kind << qint64(5000) << true;
        }
    }

    void seeksStayInsideTheMedia()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, target);
        QFETCH(bool, pastTheEnd);
        EngineRig rig(kind);
        QVERIFY(rig.open(TestMedia::twentySecondMp4(), false, 2s));
        QTRY_VERIFY_WITH_TIMEOUT(rig.player->value().isInitialized(), 15000);
        // The seek must start from about 2 s. From 0 the rows for -5 s and 0 would pass even if
        // the seek did nothing, as their limit is 300 ms.
        QTRY_VERIFY2_WITH_TIMEOUT(qAbs(rig.player->value().position().count() - 2000) < 300,
                                  qPrintable(rig.player->value().toString()), 10000);
        const KDuration duration = rig.player->value().duration();
        QVERIFY(qAbs(duration.count() - 20000) < 300);

        // With a duration of 20000 ms the last row asks for 25000 ms, while the others use -5000
        // and 0 as they are.
        const KDuration to = pastTheEnd ? duration + KDuration(target) : KDuration(target);
        QCoro::waitFor(rig.player->seekTo(to));
        if (pastTheEnd) {
            // Either ending is accepted: completion, or a position within the last 600 ms.
            QTRY_VERIFY_WITH_TIMEOUT(rig.player->value().isCompleted()
                                         || rig.player->value().position() >= duration - 600ms,
                                     10000);
        } else {
            // Before the start is the start.
            QTRY_VERIFY_WITH_TIMEOUT(rig.player->value().position() <= std::max(KDuration(target), 0ms) + 300ms, 10000);
        }
        settle();
        // Checks the whole history, not just the final state, so a brief excursion outside the
        // media also fails. Values with a zero duration have no upper limit to compare with.
        for (const KPlayerValue &v : std::as_const(rig.rec.values)) {
            QVERIFY2(v.position() >= 0ms, qPrintable(v.toString()));
            if (v.duration() > 0ms)
                QVERIFY2(v.position() <= v.duration(), qPrintable(v.toString()));
        }
        for (const KDuration p : std::as_const(rig.rec.positions))
            QVERIFY(p >= 0ms && p <= duration);
        QVERIFY(rig.rec.errors.isEmpty());
    }
};

// Every open returns to its caller, whatever comes after it: a second open, a stop, or the
// player's end.
class PlayerOpensTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        TestMedia::mp4();
        TestMedia::smallMp4();
    }

    void everyOpenReturns_data()
    {
        addEngineColumn();
        QTest::addColumn<QString>("then");
        for (const QString &kind : engineKinds()) {
            const QByteArray k = kind.toUtf8();
            QTest::addRow("%s second open while loading", k.constData()) << kind << u"open"_s;
            QTest::addRow("%s stop then open", k.constData()) << kind << u"stop"_s;
            QTest::addRow("%s deleted during open", k.constData()) << kind << u"delete"_s;
        }
    }

    void everyOpenReturns()
    {
        QFETCH(QString, kind);
        QFETCH(QString, then);
        EngineRig rig(kind);
        // The open is started but not waited for, so the next step happens while it is pending.
        // The shared result is held here, apart from the player, and can be read after the player
        // is gone.
        const std::shared_ptr<Awaited> first = startAwaited(rig.player->open({}, false, TestMedia::mp4()));
        if (then == u"delete"_s) {
            // Destroying the player must still finish the pending open, with false. The remaining
            // steps need a player, so this row ends here.
            rig.player.reset();
            QTRY_VERIFY_WITH_TIMEOUT(first->done, 10000);
            QCOMPARE(first->result, std::optional<bool>(false));
            return;
        }
        // Stays null in the row without a stop, and the wait below then counts it as finished.
        std::shared_ptr<Awaited> stopped;
        if (then == u"stop"_s)
            stopped = startAwaited(rig.player->stop());
        const std::shared_ptr<Awaited> second = startAwaited(rig.player->open({}, false, TestMedia::smallMp4()));
        QTRY_VERIFY_WITH_TIMEOUT(first->done && second->done && (!stopped || stopped->done), 20000);
        // The first open was overtaken, so it answers false even though its media is valid.
        QCOMPARE(first->result, std::optional<bool>(false));
        QCOMPARE(second->result, std::optional<bool>(true));
        // The second media is the one that plays, and being replaced is no error.
        QTRY_VERIFY_WITH_TIMEOUT(rig.player->value().isInitialized(), 15000);
        // The lengths tell the two files apart: about 4 s for the second and 12 s for the first.
        // The check is repeated after settling, in case the abandoned load reports late.
        QVERIFY(qAbs(rig.player->value().duration().count() - 4000) < 300);
        settle();
        QVERIFY(qAbs(rig.player->value().duration().count() - 4000) < 300);
        QVERIFY2(rig.rec.errors.isEmpty(), qPrintable(rig.rec.errors.join(u" | "_s)));

        // The player still works: a stop and another open complete as well.
        QCoro::waitFor(rig.player->stop());
        QVERIFY(rig.open(TestMedia::mp4(), false));
        // Polled because the 4 s duration of the previous media may still be showing when open
        // returns.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(rig.player->value().duration().count() - 12000) < 300, 15000);
    }
};

TEST_CLASS(PlayerFailuresTest);
TEST_CLASS(PlayerSeekTest);
TEST_CLASS(PlayerOpensTest);
#include "tst_playeropens.moc"
