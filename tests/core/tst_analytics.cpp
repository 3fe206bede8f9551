/*
 * Runs the analytics service against a local HTTP fixture and checks what reaches the tracking
 * endpoint: one launch event that survives an outage, and no request when the user opted out or no
 * host is set. A rig owns temporary settings and a server whose POST handler files requests as
 * refused or accepted by elapsed time. Tests start the service, let the event loop run for some
 * dispatch intervals, then unpack the recorded JSON bodies into query strings. The service gets a
 * pointer to the rig's settings, so the rig has to be declared first and outlive it.
 */
#include "core/settings/settingservice.h"
#include "core/stats/analyticsservice.h"
#include "support/fixtureserver.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {

// The endpoint's view of one tracking request inside a bulk POST.
struct TrackedRequest
{
    QUrlQuery query;
    // Fully decoded, so a value sent as App%20Started compares equal to the plain text; an absent
    // key gives an empty string.
    QString value(const QString &key) const { return query.queryItemValue(key, QUrl::FullyDecoded); }
};

// A body that is not JSON or has no requests array ends as an empty list, since Qt's JSON calls
// fall back to empty values. One entry without a leading question mark discards the entire result,
// so the callers' size checks fail.
QList<TrackedRequest> trackedRequestsOf(const FixtureRequest &post)
{
    QList<TrackedRequest> out;
    const QJsonArray list = QJsonDocument::fromJson(post.body).object().value(u"requests"_s).toArray();
    for (const QJsonValue &v : list) {
        const QString text = v.toString();
        if (!text.startsWith(u'?'))
            return {};
        out.append({QUrlQuery(text.mid(1))});
    }
    return out;
}

// A Matomo endpoint on the fixture server that answers 503 while `outageMs` lasts (with a cookie,
// as a real one may), then 200.
struct StatsRig
{
    // Members are built in this order and destroyed in reverse, so the settings object lives
    // entirely within this one's lifetime.
    TempXdg xdg;
    SettingService settings;
    FixtureServer server;
    // The result is kept because a constructor cannot fail a test; the tests check it before
    // anything else.
    bool listening = server.listen();
    QElapsedTimer since;
    int outageMs = 0;
    QList<FixtureRequest> accepted;
    QList<FixtureRequest> refused;

    explicit StatsRig(int outage = 0)
        : outageMs(outage)
    {
        QCoro::waitFor(settings.init());
        since.start();
        // The handler captures this, so a rig must stay where it was constructed.
        server.route("POST", u"/matomo.php"_s, [this](const FixtureRequest &request) {
            // The outage counts from the rig's construction, not from the first request. With 5000
            // a post at 4999 ms is refused and one at 5000 ms accepted; with the default 0 nothing
            // is refused.
            if (since.elapsed() < outageMs) {
                refused.append(request);
                return FixtureResponse::text("busy", 503).withHeader("Set-Cookie", "_pk_id=tracked; Path=/");
            }
            accepted.append(request);
            return FixtureResponse::text("{\"status\":\"success\"}").withHeader("Set-Cookie", "_pk_ses=1; Path=/");
        });
    }

    AnalyticsService::Deps deps(int intervalMs)
    {
        AnalyticsService::Deps d;
        d.settings = &settings;
        d.statsUrl = server.baseUrl();
        while (d.statsUrl.endsWith(u'/'))
            d.statsUrl.chop(1);
        d.version = u"1.2.3"_s;
        d.dispatchIntervalMs = intervalMs;
        return d;
    }

    QStringList settingKeys() const { return settings.store()->allKeys(); }
};

// 200 ms against 5000 ms leaves room for up to 25 intervals inside the outage, so the test can
// insist on a refused attempt.
constexpr int kStatsDispatchMs = 200;
constexpr int kStatsOutageMs = 5000;

} // namespace

// The anonymous start statistics against a fake Matomo endpoint.
class AnalyticsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The start event waits out an outage in the queue and arrives exactly once.
    void oneStartEventAfterAnOutage()
    {
        StatsRig rig(kStatsOutageMs);
        QVERIFY(rig.listening);
        AnalyticsService analytics(rig.deps(kStatsDispatchMs));
        QCoro::waitFor(analytics.init());
        QVERIFY(analytics.tracker());
        QTRY_COMPARE_WITH_TIMEOUT(rig.accepted.size(), 1, kStatsOutageMs * 3);
        // A few more dispatch rounds send nothing further.
        QTest::qWait(kStatsDispatchMs * 4);
        QCOMPARE(rig.accepted.size(), 1);
        QVERIFY(!rig.refused.isEmpty());
        QCOMPARE(analytics.tracker()->queuedCount(), 0);

        const QList<TrackedRequest> events = trackedRequestsOf(rig.accepted.constFirst());
        QCOMPARE(events.size(), 1);
        const TrackedRequest &event = events.constFirst();
        QCOMPARE(event.value(u"idsite"_s), u"2"_s);
        QCOMPARE(event.value(u"rec"_s), u"1"_s);
        QCOMPARE(event.value(u"e_c"_s), u"Application"_s);
        QCOMPARE(event.value(u"e_a"_s), u"launch"_s);
        QCOMPARE(event.value(u"e_n"_s), u"App Started"_s);
        QCOMPARE(event.value(u"e_v"_s), u"1"_s);
        QVERIFY(QRegularExpression(u"^[0-9a-f]{16}$"_s).match(event.value(u"_id"_s)).hasMatch());
        for (const QString &identifying : {u"uid"_s, u"cid"_s, u"_idts"_s, u"_viewts"_s, u"res"_s})
            QVERIFY2(!event.query.hasQueryItem(identifying), qPrintable(identifying));
        // Every attempt carried the same one request; no cookie came back.
        for (const FixtureRequest &post : rig.refused + rig.accepted) {
            // The same visitor id in the refused and accepted posts shows that the queued request
            // was resent, not built anew.
            QCOMPARE(trackedRequestsOf(post).size(), 1);
            QCOMPARE(trackedRequestsOf(post).constFirst().value(u"_id"_s), event.value(u"_id"_s));
            QVERIFY(!post.hasHeader("Cookie"));
            QCOMPARE(post.header("User-Agent"), QByteArray("Tavolen/1.2.3 (Linux)"));
            QVERIFY(post.header("Content-Type").startsWith("application/json"));
        }
    }

    // A stored opt-out sends nothing and stays as the user left it.
    void storedOptOutIsKept()
    {
        StatsRig rig;
        QVERIFY(rig.listening);
        rig.settings.saveStatsOptOut(true);
        AnalyticsService analytics(rig.deps(kStatsDispatchMs / 4));
        QCoro::waitFor(analytics.init());
        QTest::qWait(kStatsDispatchMs * 2); // eight dispatch rounds send nothing
        QVERIFY(rig.server.requests().isEmpty());
        QVERIFY(rig.settings.getStatsOptOut());
        // A separate object reads the choice back, so it does not live just in the rig's own
        // settings object.
        SettingService reread;
        QVERIFY(reread.getStatsOptOut());
    }

    // Two runs send different visitor ids and leave nothing stored.
    void runsAreNotTiedTogether()
    {
        StatsRig rig;
        QVERIFY(rig.listening);
        const QStringList keysBefore = rig.settingKeys();
        QStringList ids;
        for (int run = 0; run < 2; ++run) {
            AnalyticsService analytics(rig.deps(kStatsDispatchMs / 4));
            QCoro::waitFor(analytics.init());
            // The server is shared by both runs, so accepted grows from 1 to 2 and its last entry
            // belongs to the current run.
            QTRY_COMPARE(rig.accepted.size(), run + 1);
            const auto events = trackedRequestsOf(rig.accepted.constLast());
            QCOMPARE(events.size(), 1);
            ids << events.constFirst().value(u"_id"_s);
            QCOMPARE(events.constFirst().value(u"new_visit"_s), u"1"_s);
        }
        QVERIFY(ids.at(0) != ids.at(1));
        QCOMPARE(rig.settingKeys(), keysBefore);
        // Writes pending settings to disk first, so that the raw search below sees what the runs
        // may have stored.
        rig.settings.store()->sync();
        QFile stored(rig.settings.store()->fileName());
        const QByteArray text = stored.open(QIODevice::ReadOnly) ? stored.readAll() : QByteArray();
        for (const QString &id : ids)
            QVERIFY(!text.contains(id.toLatin1()));
    }

    // The default build names no statistics host: nothing is sent at all.
    void noHostSendsNothing()
    {
        StatsRig rig;
        QVERIFY(rig.listening);
        AnalyticsService::Deps deps = rig.deps(kStatsDispatchMs / 4);
        deps.statsUrl.clear();
        AnalyticsService analytics(deps);
        QCoro::waitFor(analytics.init());
        QVERIFY(!analytics.tracker());
        QTest::qWait(kStatsDispatchMs * 2); // eight dispatch rounds send nothing
        QVERIFY(rig.server.requests().isEmpty());
    }
};

TEST_CLASS(AnalyticsTest);
#include "tst_analytics.moc"
