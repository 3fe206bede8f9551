/*
 * Checks how the live driver downloads a channel list, splits it into groups, serves it again from
 * its cache and reports a bad answer. Each test builds a LiveRig, routes an answer for /list.m3u
 * and then waits for the driver's coroutines one by one. The count of requests seen by the server
 * tells a cached result from a new download, so the order of calls in a test matters. A table of
 * answers covers lists that work, lists without channels, error statuses and broken transfers.
 */
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/settings/settingservice.h"
#include "drivers/live/livedriver.h"
#include "library/records/librarytype.h"
#include "support/fixtureserver.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Two groups with one channel each, and CRLF line ends. The second entry has an option line
// between its #EXTINF line and its address, so the parser must get past that line without losing
// the address.
const QByteArray kLiveM3u = "#EXTM3U x-tvg-url=\"http://127.0.0.1/epg.xml\"\r\n"
                            "#EXTINF:-1 tvg-id=\"cctv1\" tvg-name=\"CCTV1\" group-title=\"央视\",CCTV-1 综合\r\n"
                            "http://127.0.0.1/cctv1.m3u8\r\n"
                            "#EXTINF:-1 tvg-name=\"湖南卫视\" group-title=\"卫视\",湖南卫视\r\n"
                            "#EXTVLCOPT:http-referrer=http://127.0.0.1/\r\n"
                            "http://127.0.0.1/hunan.m3u8\r\n";

// The driver is the last member and so is destroyed first, while the client factory, settings and
// agent service it was given pointers to still exist.
struct LiveRig
{
    TempXdg xdg;
    SettingService settings;
    HttpClientFactory http{&settings};
    UserAgentService ua;
    FixtureServer server;
    std::shared_ptr<LiveDriver> driver;

    explicit LiveRig(std::optional<QString> libraryAgent = u"MyIptv/2.0"_s)
    {
        // Differs from the default library agent, so the header a request carries shows which of
        // the two was used.
        ua.setAgent(u"general-agent"_s);
        // Has to come before server.url() is read for the library below. Without a listening
        // server no test here can work, so the program ends at once.
        if (!server.listen())
            qFatal("no loopback port");
        auto l = std::make_shared<LibraryBean>();
        l->id = 42;
        l->type = LibraryType::Iptv;
        l->url = server.url(u"/list.m3u"_s).toString();
        l->userAgent = libraryAgent;
        driver = std::make_shared<LiveDriver>(DriverContext{l, {}}, DriverServices{&http, &settings, &ua, nullptr});
    }
};

} // namespace

class LiveDriverTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void groupsThenCachedList()
    {
        LiveRig rig;
        rig.server.route("GET", u"/list.m3u"_s, FixtureResponse::text(kLiveM3u));
        const DriverResult<QList<CategoryBean>> groups = QCoro::waitFor(rig.driver->getLiveGroups());
        QVERIFY(groups.success);
        QCOMPARE(groups.data->size(), 2);
        // Group ids are positions in the list written as text, starting at "0", and getLiveGroup()
        // takes the same position as a number.
        QCOMPARE(groups.data->at(0).id, u"0"_s);
        QCOMPARE(groups.data->at(0).name, u"央视"_s);
        QCOMPARE(groups.data->at(1).id, u"1"_s);
        QCOMPARE(groups.data->at(1).name, u"卫视"_s);
        QCOMPARE(rig.server.requests().size(), 1);
        QCOMPARE(rig.server.requests().at(0).header("User-Agent"), QByteArray("MyIptv/2.0"));

        // From the cache: no request.
        const DriverResult<LiveListBean> list = QCoro::waitFor(rig.driver->getLiveList());
        QVERIFY(list.success);
        QCOMPARE(list.data->libraryId, 42);
        QCOMPARE(list.data->groups->at(1).channels->at(0).urls, QStringList{u"http://127.0.0.1/hunan.m3u8"_s});
        QCOMPARE(rig.server.requests().size(), 1);

        const DriverResult<LiveGroupBean> second = QCoro::waitFor(rig.driver->getLiveGroup(1));
        QVERIFY(second.success);
        QCOMPARE(second.data->groupName, u"卫视"_s);
        // With two groups the valid positions are 0 and 1, so 2 is the first one past the end.
        // Both it and -1 must give a failed result.
        QVERIFY(!QCoro::waitFor(rig.driver->getLiveGroup(2)).success);
        QVERIFY(!QCoro::waitFor(rig.driver->getLiveGroup(-1)).success);

        // The agent travels on the request only: another request on the same client does not carry it.
        HttpRequest plain;
        // A relative address: the client completes it with the library's server, as the request
        // count of 2 below confirms.
        plain.url = u"/list.m3u"_s;
        QCoro::waitFor(rig.driver->client()->send(plain));
        QCOMPARE(rig.server.requests().size(), 2);
        QVERIFY(rig.server.requests().at(1).header("User-Agent") != QByteArray("MyIptv/2.0"));

        // Groups always download again.
        QVERIFY(QCoro::waitFor(rig.driver->getLiveGroups()).success);
        // The three requests are the first groups call, the plain request and this groups call;
        // the list and the single groups added none.
        QCOMPARE(rig.server.requests().size(), 3);
    }

    void libraryWithoutOwnAgentSendsTheAppAgent()
    {
        // With no agent in the library record, the driver falls back to the one set in the agent
        // service.
        LiveRig rig(std::nullopt);
        rig.server.route("GET", u"/list.m3u"_s, FixtureResponse::text(kLiveM3u));
        QVERIFY(QCoro::waitFor(rig.driver->getLiveList()).success);
        QCOMPARE(rig.server.requests().at(0).header("User-Agent"), QByteArray("general-agent"));
    }

    // A listCode of 0 stands for a list that loads; any other value is the code of the failed
    // result. HTTP statuses such as 404 and 204 come through as they are, and the other failures
    // give -1. The message "*" accepts any text.
    void answers_data()
    {
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<bool>("available");
        QTest::addColumn<int>("listCode");
        QTest::addColumn<QString>("listMessage"); // empty: the default failure text
        QTest::addColumn<bool>("logged");
        QTest::newRow("text list") << FixtureResponse::text("央视,#genre#\nCCTV1,http://a\n") << true << 0 << QString()
                                   << false;
        // The two calls disagree here: the header is enough for the availability check, but a list
        // without channels is a failure.
        QTest::newRow("header alone") << FixtureResponse::text("#EXTM3U\n") << true << -1 << QString() << false;
        QTest::newRow("HTML page")
            << FixtureResponse::text("<html><body>login</body></html>").withHeader("Content-Type", "text/html") << false
            << -1 << QString() << false;
        QTest::newRow("200 with nothing") << FixtureResponse::text("") << false << -1 << QString() << false;
        QTest::newRow("404") << FixtureResponse::text("missing", 404) << false << 404 << u"Not Found"_s << true;
        QTest::newRow("204 let through") << FixtureResponse::empty(204) << false << 204 << u"No Content"_s << false;
        QTest::newRow("body cut short") << FixtureResponse::text(kLiveM3u).cutOff(FixtureResponse::Cut::ShortBody)
                                        << false << -1 << u"closed"_s << true;
        QTest::newRow("unfinished chunks")
            << FixtureResponse::text(kLiveM3u).cutOff(FixtureResponse::Cut::UnfinishedChunks) << false << -1 << u"*"_s
            << true;
        // Announces 104857600 bytes (100 × 1024 × 1024) but has a body of only 8. Getting "larger
        // than" and not "closed" shows that the announced length alone is enough to refuse it.
        QTest::newRow("body over the list limit") << FixtureResponse::text("#EXTM3U\n")
                                                         .withHeader("Content-Length", "104857600")
                                                         .cutOff(FixtureResponse::Cut::ShortBody)
                                                  << false << -1 << u"larger than"_s << true;
    }
    void answers()
    {
        QFETCH(FixtureResponse, answer);
        QFETCH(bool, available);
        QFETCH(int, listCode);
        QFETCH(QString, listMessage);
        QFETCH(bool, logged);
        LiveRig rig;
        rig.server.route("GET", u"/list.m3u"_s, answer);
        // Must exist before both calls below, because a logged failure is expected to leave two
        // entries, and the count is taken before the groups are asked for.
        LogCapture log;
        const DriverResult<QVariant> check = QCoro::waitFor(rig.driver->checkAvailable());
        QCOMPARE(check.success, available);
        const DriverResult<LiveListBean> list = QCoro::waitFor(rig.driver->getLiveList());
        QCOMPARE(list.success, listCode == 0);
        QCOMPARE(list.code, listCode);
        if (listCode != 0) {
            if (listMessage.isEmpty())
                QCOMPARE(*list.message, driverFailMessage());
            else if (listMessage != u"*"_s)
                QVERIFY2(list.message->contains(listMessage), qPrintable(*list.message));
        }
        QCOMPARE(log.count(u"LiveDriver 可用测试异常 => "_s, LogLevel::Error) == 2, logged);
        // A failed list leaves nothing cached, and the groups fail with the default text.
        if (listCode != 0) {
            // The groups do not pass on the reason: in the 404 row the list says "Not Found",
            // while this call gives the default text.
            const DriverResult<QList<CategoryBean>> groups = QCoro::waitFor(rig.driver->getLiveGroups());
            QVERIFY(!groups.success);
            QCOMPARE(*groups.message, driverFailMessage());
            QVERIFY(!QCoro::waitFor(rig.driver->getLiveGroup(0)).success);
        }
    }
};

TEST_CLASS(LiveDriverTest);
#include "tst_livedriver.moc"
