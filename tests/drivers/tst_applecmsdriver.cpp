/*
 * Checks an Apple CMS video driver against a fake server on loopback, looking both at the requests
 * it sends and at the records, messages and log lines it hands back. CmsRig owns the settings,
 * HTTP client, user agent and fake server, and builds libraries and drivers on top of them. A
 * typical test creates a rig, changes what the fake answers, runs one driver coroutine to its end
 * with QCoro::waitFor and compares the result. Category pages come from a data list first and from
 * the provide API when that fails, so many tests switch the data list off or replace its answer.
 * The rest check the text helpers and the JSON records without a server.
 */
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/i18n/translate.h"
#include "core/settings/settingservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "drivers/vod/applecmsbeans.h"
#include "drivers/vod/applecmsdriver.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "support/fakeapplecmsserver.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// A marker that is easy to find in text. The rig puts it in the library's header map, and
// cleanupTestCase searches the captured log for it.
const QString kCmsSiteKey = u"site-key-5c1e"_s;

// Play addresses point at loopback; nothing ever fetches them.
const QString kCmsPlayFrom = u"A$$$B"_s;
// "$$$" parts the groups in the same order as the names in kCmsPlayFrom, "#" parts the episodes,
// and "$" parts a name from its address. So A holds two m3u8 episodes and B one HTML page, which
// is kept only while a parse source is set.
const QString kCmsPlayUrl = u"第1集$http://127.0.0.1:9/v/1.m3u8#第2集$http://127.0.0.1:9/v/2.m3u8"
                            "$$$第1集$http://127.0.0.1:9/page/1.html"_s;

// Builds a full record that mixes JSON types on purpose: vod_id and vod_year are numbers while
// vod_score and vod_hits are text, so decoding has to accept both. The content holds a tag and an
// entity, and the director list has a space after its comma; tests below expect exact results for
// these.
QJsonObject cmsVideo(int id, int typeId, const QString &name, const QString &pic, const QString &playUrl = kCmsPlayUrl)
{
    return QJsonObject{{u"vod_id"_s, id},
                       {u"type_id"_s, typeId},
                       {u"type_name"_s, typeId == 6 ? u"剧集"_s : u"电影"_s},
                       {u"vod_name"_s, name},
                       {u"vod_pic"_s, pic},
                       {u"vod_content"_s, u"<p>Good</p>&nbsp;show"_s},
                       {u"vod_time"_s, u"2024-05-01 10:00:00"_s},
                       {u"vod_area"_s, u"大陆"_s},
                       {u"vod_lang"_s, u"国语"_s},
                       {u"vod_year"_s, 2024},
                       {u"vod_score"_s, u"8.5"_s},
                       {u"vod_director"_s, u"a, b"_s},
                       {u"vod_actor"_s, u"X/Y"_s},
                       {u"vod_play_from"_s, kCmsPlayFrom},
                       {u"vod_play_url"_s, playUrl},
                       {u"vod_hits"_s, u"12"_s}};
}

// Member order matters here: http is initialised with the address of settings, so settings must be
// declared before it, and xdg stands first so that it is set up before the settings and torn down
// after them.
struct CmsRig
{
    TempXdg xdg;
    SettingService settings;
    HttpClientFactory http{&settings};
    UserAgentService ua;
    FakeAppleCmsServer fake;

    // Category 6 gets three videos whose pictures are a site path, a full address and nothing, one
    // for each picture rule; category 1 gets a single film. Tests rely on these ids, their order
    // and the total of 3 in category 6.
    CmsRig()
    {
        ua.setAgent(u"general-agent"_s);
        fake.start();
        fake.addClass(u"1"_s, u"电影"_s);
        fake.addClass(u"6"_s, u"剧集"_s);
        fake.addVideo(cmsVideo(11, 6, u"Path"_s, u"/upload/a.jpg"_s));
        fake.addVideo(cmsVideo(12, 6, u"Absolute"_s, u"http://127.0.0.1:9/b.jpg"_s));
        fake.addVideo(cmsVideo(13, 6, u"Empty"_s, QString()));
        fake.addVideo(cmsVideo(21, 1, u"Film"_s, u"/upload/f.jpg"_s));
    }

    // Joins the suffix to the fake's root address, so an empty suffix gives a bare origin and
    // "/api.php/provide/vod" a full API address. The id 7 is what list results must carry as their
    // libraryId.
    LibraryBean library(const QString &suffix = {}, const QString &header = {})
    {
        LibraryBean l;
        l.id = 7;
        l.name = u"CMS"_s;
        l.type = LibraryType::AppleCms;
        l.url = fake.rootUrl() + suffix;
        // An empty header argument selects the default map with the marker key, so a test cannot
        // ask for a library without headers through this parameter.
        l.header = header.isEmpty() ? u"{\"X-Site-Key\":\"%1\"}"_s.arg(kCmsSiteKey) : header;
        l.extend = u"{\"keep\":1}"_s;
        return l;
    }

    // The library is copied into a shared pointer, so later changes to the argument do not reach
    // the driver. The services are passed as pointers to the rig's members, so the rig has to
    // outlive the driver; tests declare the rig first for that reason.
    std::shared_ptr<AppleCmsDriver> driver(const LibraryBean &l)
    {
        DriverContext context{std::make_shared<LibraryBean>(l), {}};
        return std::make_shared<AppleCmsDriver>(context, DriverServices{&http, &settings, &ua, nullptr});
    }

    std::shared_ptr<AppleCmsDriver> driver() { return driver(library()); }

    // Saves a list with one parse source or an empty one. A driver takes this up when it loads a
    // detail, so call it before getVideoDetail.
    void setParseSource(bool on)
    {
        settings.saveCmsParseApiList(on ? QList<CmsParseApiBean>{{u"P"_s, u"http://127.0.0.1:9/?url="_s, {}}}
                                        : QList<CmsParseApiBean>{});
    }

    // Every request of the driver answers `response` from now on.
    void answerAll(const FixtureResponse &response)
    {
        // Both the data list and the provide path are replaced, so a category request that falls
        // back meets the same answer again instead of the fake's working list.
        for (const QString &path : {u"/"_s, FakeAppleCmsServer::providePath(), FakeAppleCmsServer::dataListPath()})
            fake.server().route("GET", path, response);
    }
};

// Only the id is filled, as it alone goes into the category parameter of the requests (tid for the
// data list, t for the provide list).
CategoryBean cmsCategory(const QString &id)
{
    return CategoryBean{id, QString(), std::nullopt, std::nullopt};
}

// A detail request needs no more than the id, so the name and other fields stay at their defaults
// and whatever the result shows comes from the reply.
VideoBean cmsVideoRef(const QString &id)
{
    VideoBean v;
    v.id = id;
    return v;
}

// Joins name and id, which for an episode is its play address, into "name=address", so one list
// comparison covers the order, names and addresses together.
QStringList episodeNames(const QList<VideoPlayBean> &episodes)
{
    QStringList out;
    for (const VideoPlayBean &e : episodes)
        out << e.name + u'=' + e.id;
    return out;
}

// Gives "name:count" for each group, such as "A:2" for the two episodes of group A.
QStringList groupNames(const QList<VideoGroupBean> &groups)
{
    QStringList out;
    for (const VideoGroupBean &g : groups)
        out << g.name + u':' + QString::number(g.episodes.size());
    return out;
}

// An unset list reads as an empty one here, so a comparison through this helper does not tell the
// two apart.
QStringList personNames(const std::optional<QList<PersonBean>> &people)
{
    QStringList out;
    for (const PersonBean &p : people.value_or(QList<PersonBean>()))
        out << p.nameText();
    return out;
}

// The operations that read a provide answer with a status test, by name.
DriverResult<NoData> runCmsOperation(AppleCmsDriver &d, const QString &operation)
{
    // The operations return different data types, so each result is cut down to one without data.
    // failedAs carries the failure over, and success is then copied from the source so that an
    // unexpected success still shows up as one in the caller.
    const auto strip = [](const auto &r) {
        DriverResult<NoData> out = DriverResult<NoData>::failedAs(r);
        out.success = r.success;
        return out;
    };
    if (operation == u"checkAvailable"_s)
        return strip(QCoro::waitFor(d.checkAvailable()));
    if (operation == u"getVideoLibraries"_s)
        return strip(QCoro::waitFor(d.getVideoLibraries()));
    if (operation == u"searchVideo"_s)
        return strip(QCoro::waitFor(d.searchVideo(nullptr, u"Path"_s)));
    // Any name not matched above ends up here, so a new operation needs its own branch, or its
    // rows would quietly test the detail request.
    return strip(QCoro::waitFor(d.getVideoDetail(cmsVideoRef(u"11"_s))));
}

} // namespace

// Tests that talk to the server create their own rig, so requests, settings and driver flags do
// not leak from one data row to the next. m_log is the one object shared by the whole run.
class AppleCmsDriverTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<LogCapture> m_log;

private Q_SLOTS:
    void initTestCase() { m_log = std::make_unique<LogCapture>(); }
    // The library's header values stay out of every log line.
    void cleanupTestCase() { QVERIFY(!m_log->allText().contains(kCmsSiteKey)); }

    // Only a bare origin gets the standard API path added. A lone slash already counts as a path
    // and is used as it is, and a closing slash is kept, giving "/api.php/provide/vod/?ac=list".
    void categoriesFollowTheApiPath_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("bare origin") << QString() << QByteArray("/api.php/provide/vod?ac=list");
        QTest::newRow("lone slash") << u"/"_s << QByteArray("/?ac=list");
        QTest::newRow("api path with slash")
            << u"/api.php/provide/vod/"_s << QByteArray("/api.php/provide/vod/?ac=list");
        QTest::newRow("api path") << u"/api.php/provide/vod"_s << QByteArray("/api.php/provide/vod?ac=list");
    }
    // Goes through the driver manager and the facade instead of rig.driver(), so it also covers
    // the registration of the built-in driver and its choice by library type.
    void categoriesFollowTheApiPath()
    {
        QFETCH(QString, suffix);
        QFETCH(QByteArray, target);
        CmsRig rig;
        DriverManager manager;
        registerBuiltinDrivers(manager, DriverServices{&rig.http, &rig.settings, &rig.ua, nullptr});
        VideoFacade facade(manager, rig.library(suffix));
        const auto r = QCoro::waitFor(facade.getVideoLibraries());
        QVERIFY(r.success);
        // Comparing the whole list also proves that loading the categories takes exactly one
        // request.
        QCOMPARE(rig.fake.provideTargets(), QList<QByteArray>{target});
        QCOMPARE(r.data->size(), 2);
        QCOMPARE(r.data->at(1).id, u"6"_s); // numbers become text
        QCOMPARE(r.data->at(1).name, u"剧集"_s);
        QVERIFY(!r.data->at(1).cover && !r.data->at(1).type);
        // The API requests carry the client's defaults only, never the library's header map.
        QVERIFY(!rig.fake.server().requests().first().hasHeader("X-Site-Key"));
    }

    // The base keeps scheme and host and drops the path. A port is dropped only when it is the
    // scheme's default, 443 for https and 80 for http; 8080 and 8443 stay, and an IPv6 host keeps
    // its brackets.
    void dataListBase_data()
    {
        QTest::addColumn<QString>("apiUrl");
        QTest::addColumn<QString>("base");
        QTest::newRow("https 443") << u"https://cms.example:443/api.php/provide/vod"_s << u"https://cms.example"_s;
        QTest::newRow("http 8080") << u"http://cms.example:8080/api.php/provide/vod"_s << u"http://cms.example:8080"_s;
        QTest::newRow("http 80") << u"http://cms.example:80/api.php/provide/vod"_s << u"http://cms.example"_s;
        QTest::newRow("https 8443") << u"https://cms.example:8443/x"_s << u"https://cms.example:8443"_s;
        QTest::newRow("ipv6 8080") << u"http://[::1]:8080/x"_s << u"http://[::1]:8080"_s;
        QTest::newRow("no port") << u"https://cms.example/api.php/provide/vod"_s << u"https://cms.example"_s;
    }
    void dataListBase()
    {
        QFETCH(QString, apiUrl);
        QFETCH(QString, base);
        QCOMPARE(AppleCmsDriver::dataListBase(apiUrl), base);
    }

    // With one video per page, page 2 of category 6 is the second video added, id 12, while total
    // still counts all 3.
    void dataListPagesACategory()
    {
        CmsRig rig;
        auto d = rig.driver(rig.library(u"/api.php/provide/vod"_s));
        const auto r = QCoro::waitFor(d->getVideoList(cmsCategory(u"6"_s), 2));
        QVERIFY(r.success);
        QCOMPARE(rig.fake.dataListTargets(), QList<QByteArray>{"/index.php/ajax/data.html?mid=1&limit=1&page=2&tid=6"});
        // A data list that answers properly must not cause a provide request as well.
        QVERIFY(rig.fake.provideTargets().isEmpty());
        QVERIFY(!rig.fake.server().requests().first().hasHeader("X-Site-Key"));
        QCOMPARE(r.data->total, 3);
        QCOMPARE(r.data->items.size(), 1);
        const VideoBean &v = r.data->items.first();
        QCOMPARE(v.id, u"12"_s);
        QCOMPARE(v.name, u"Absolute"_s);
        QCOMPARE(v.libraryId, 7);
        // The tags are gone and &nbsp; has become the character U+00A0, not a plain space, so an
        // ordinary space in the expected text would not match.
        QCOMPARE(v.overview, u"Good\u00a0show"_s);
        QCOMPARE(v.year, u"2024"_s);
        QCOMPARE(v.rating, u"8.5"_s);
        QCOMPARE(v.area, u"大陆"_s);
        QCOMPARE(v.language, u"国语"_s);
        QCOMPARE(v.date, u"2024-05-01 10:00:00"_s);
        // A list entry leaves the groups unset and the type empty; both are worked out when a
        // detail is loaded.
        QVERIFY(!v.groups && v.type.isEmpty());
    }

    // Each row is a data list answer the driver has to turn down: a bad status, a code other than
    // 1, a missing list, a page that is not JSON, a record of the wrong shape and a body that
    // stops early. Status 200 alone is therefore not enough to accept a reply.
    void fallsBackToTheProvideList_data()
    {
        QTest::addColumn<FixtureResponse>("dataList");
        QTest::newRow("404") << FixtureResponse::text("<html>404</html>", 404);
        QTest::newRow("code 0") << FixtureResponse::json(R"({"code":0,"msg":"closed"})");
        QTest::newRow("no list") << FixtureResponse::json(R"({"code":1,"msg":"ok"})");
        QTest::newRow("html 200") << FixtureResponse::text("<html><body>home</body></html>");
        QTest::newRow("type not an object")
            << FixtureResponse::json(R"({"code":1,"list":[{"vod_id":1,"type":"movie"}]})");
        QTest::newRow("body cut")
            << FixtureResponse::json(R"({"code":1,"list":[)").cutOff(FixtureResponse::Cut::ShortBody);
    }
    void fallsBackToTheProvideList()
    {
        QFETCH(FixtureResponse, dataList);
        CmsRig rig;
        // Only the data list path is replaced, so the provide list behind it still works and can
        // take over.
        rig.fake.server().route("GET", FakeAppleCmsServer::dataListPath(), dataList);
        auto d = rig.driver();
        const auto r = QCoro::waitFor(d->getVideoList(cmsCategory(u"6"_s), 2));
        // The page number is passed on unchanged although the page sizes differ: page 2 means the
        // second video in the data list but videos 21 to 40 here. There is just one request, since
        // an empty page has no pictures to look up.
        QCOMPARE(rig.fake.provideTargets(), QList<QByteArray>{"/api.php/provide/vod?ac=list&t=6&pg=2"});
        // The provide list's page 2 of 20 items is empty but a success.
        QVERIFY(r.success);
        QCOMPARE(r.data->total, 3);
        QVERIFY(r.data->items.isEmpty());
        QCOMPARE(QCoro::waitFor(d->getVideoList(cmsCategory(u"6"_s), 1)).data->items.size(), 3);
    }

    // Two kinds of failure are kept apart. A reply without "class" or with code 0 gives its own
    // code and msg and is not logged as an error; a missing or malformed "list" gives -1 with the
    // driver's text, which is logged. The first row fails with code 1, so callers must test
    // success and not the code.
    void provideListNeedsItsArrays_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("logged");
        QTest::newRow("no class") << QByteArray(R"({"code":1,"msg":"no classes","list":[]})") << 1 << u"no classes"_s
                                  << false;
        QTest::newRow("code 0") << QByteArray(R"({"code":0,"msg":"site closed","class":[],"list":[]})") << 0
                                << u"site closed"_s << false;
        QTest::newRow("no list") << QByteArray(R"({"code":1,"msg":"ok","class":[]})") << -1
                                 << u"the reply has no \"list\""_s << true;
        QTest::newRow("element not an object") << QByteArray(R"({"code":1,"class":[],"list":[5]})") << -1
                                               << u"a \"list\" element is not an object"_s << true;
    }
    void provideListNeedsItsArrays()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(bool, logged);
        CmsRig rig;
        rig.fake.setDataListEnabled(false);
        rig.fake.server().route("GET", FakeAppleCmsServer::providePath(), FixtureResponse::json(body));
        auto d = rig.driver();
        // The capture starts after the driver is built, so the counts below cover the list request
        // alone.
        LogCapture log;
        const auto r = QCoro::waitFor(d->getVideoList(cmsCategory(u"6"_s), 1));
        QVERIFY(!r.success);
        QCOMPARE(r.code, code);
        QCOMPARE(r.message.value_or(QString()), message);
        // Checks both directions: the driver's own errors are logged exactly once, and a refusal
        // by the site leaves no error line with its message.
        QCOMPARE(log.count(message, LogLevel::Error), logged ? 1 : 0);
    }

    // The provide list takes a 203 answer, while the operations in replyFailures turn the same
    // status into a failure. The total arrives as the text "4" and the id as the number 9, and
    // each is converted to the type its field needs.
    void provideListDecodesAnyAcceptedStatus()
    {
        CmsRig rig;
        rig.fake.setDataListEnabled(false);
        rig.fake.server().route("GET", FakeAppleCmsServer::providePath(),
                                FixtureResponse::json(R"({"code":1,"total":"4","class":[],"list":[{"vod_id":9}]})",
                                                      203));
        const auto r = QCoro::waitFor(rig.driver()->getVideoList(cmsCategory(u"6"_s), 1));
        QVERIFY(r.success);
        QCOMPARE(r.data->total, 4);
        QCOMPARE(r.data->items.first().id, u"9"_s);
    }

    // A library entered as the full API address: picture paths lie on the site, not under the API.
    void picturesOfAFullApiAddress_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("API address") << u"/api.php/provide/vod/"_s;
        QTest::newRow("API address, no closing slash") << u"/api.php/provide/vod"_s;
        QTest::newRow("site address") << QString();
    }
    void picturesOfAFullApiAddress()
    {
        QFETCH(QString, suffix);
        CmsRig rig;
        auto d = rig.driver(rig.library(suffix));
        const auto r = QCoro::waitFor(d->getVideoList(cmsCategory(u"6"_s), 1));
        QVERIFY2(r.success, qPrintable(r.message.value_or(QString())));
        QVERIFY(!r.data->items.isEmpty());
        // Adding the picture path to the API address would give
        // "/api.php/provide/vod/upload/a.jpg" in the first two rows. The expected cover is the
        // site root plus the path whatever the suffix was.
        QCOMPARE(r.data->items.first().cover, rig.fake.rootUrl() + u"/upload/a.jpg"_s);
    }

    // The steps share one driver and one fake and build on each other, so their order counts. A
    // site path gets the address in front and a full address stays as it is; the treatment of an
    // empty picture depends on which operation delivers it.
    void pictureRules()
    {
        CmsRig rig;
        auto d = rig.driver();
        const QString lib = rig.library().urlText();
        // The data list asks for one video per page.
        QStringList covers;
        for (int page = 1; page <= 3; ++page) {
            const auto r = QCoro::waitFor(d->getVideoList(cmsCategory(u"6"_s), page));
            for (const VideoBean &v : r.data->items)
                covers << v.cover;
        }
        QCOMPARE(rig.fake.dataListTargets().size(), 3);
        QVERIFY(rig.fake.provideTargets().isEmpty());
        QCOMPARE(covers, (QStringList{lib + u"/upload/a.jpg"_s, u"http://127.0.0.1:9/b.jpg"_s, QString()}));

        // An empty keyword brings back all four videos, 11, 12, 13 and 21, so the film's cover
        // joins the three of category 6.
        const auto search = QCoro::waitFor(d->searchVideo(nullptr, QString()));
        covers.clear();
        for (const VideoBean &v : *search.data)
            covers << v.cover;
        // An empty picture becomes the library address itself.
        QCOMPARE(covers,
                 (QStringList{lib + u"/upload/a.jpg"_s, u"http://127.0.0.1:9/b.jpg"_s, lib, lib + u"/upload/f.jpg"_s}));

        // Without the data list: the standard list's short records carry no picture, so one detail
        // request for the page's videos gives them, with the data list's rules.
        rig.fake.setDataListEnabled(false);
        // Forgets the requests made so far, the search above included, so that the comparison of
        // provideTargets sees only those of the next call.
        rig.fake.server().clearRequests();
        const auto provide = QCoro::waitFor(d->getVideoList(cmsCategory(u"6"_s), 1));
        covers.clear();
        for (const VideoBean &v : provide.data->items)
            covers << v.cover;
        QCOMPARE(covers, (QStringList{lib + u"/upload/a.jpg"_s, u"http://127.0.0.1:9/b.jpg"_s, QString()}));
        QCOMPARE(rig.fake.provideTargets(), (QList<QByteArray>{"/api.php/provide/vod?ac=list&t=6&pg=1",
                                                               "/api.php/provide/vod?ac=detail&ids=11%2C12%2C13"}));
        // A list that gives its pictures needs no second request.
        rig.fake.setListPictures(true);
        // Cleared again so that the size check below counts the requests of this one call.
        rig.fake.server().clearRequests();
        covers.clear();
        const auto listed = QCoro::waitFor(d->getVideoList(cmsCategory(u"6"_s), 1));
        for (const VideoBean &v : listed.data->items)
            covers << v.cover;
        QCOMPARE(covers, (QStringList{lib + u"/upload/a.jpg"_s, u"http://127.0.0.1:9/b.jpg"_s, QString()}));
        QCOMPARE(rig.fake.provideTargets().size(), 2); // the empty picture of video 13 is asked for
        rig.fake.setListPictures(false);

        // The detail hands the picture out as the reply gives it. Unlike the lists, it puts no
        // site address in front, and cover and thumb get the same value.
        const auto detail = QCoro::waitFor(d->getVideoDetail(cmsVideoRef(u"11"_s)));
        QCOMPARE(detail.data->cover, u"/upload/a.jpg"_s);
        QCOMPARE(detail.data->thumb, u"/upload/a.jpg"_s);

        // A failed picture request leaves the page without pictures, not without videos.
        rig.fake.server().route("GET", FakeAppleCmsServer::providePath(), [](const FixtureRequest &r) {
            // The list and the picture lookup share one path and differ only in the ac parameter,
            // so the handler has to look at the query to fail one and answer the other.
            if (r.queryValue(u"ac"_s) == u"detail"_s)
                return FixtureResponse::text("<html>busy</html>", 503);
            return FixtureResponse::json(R"({"code":1,"total":1,"class":[],"list":[{"vod_id":11,"vod_name":"Path"}]})");
        });
        const auto unpictured = QCoro::waitFor(d->getVideoList(cmsCategory(u"6"_s), 1));
        QVERIFY(unpictured.success);
        QCOMPARE(unpictured.data->items.size(), 1);
        // An empty cover here shows that the 503 was absorbed: the video from the list request is
        // still returned, and the call counts as a success.
        QVERIFY(unpictured.data->items.first().cover.isEmpty());
    }

    // Names come HTML-escaped from many sites: decoded once wherever a name is shown.
    void namesAreDecodedOnce()
    {
        CmsRig rig;
        rig.fake.addClass(u"9"_s, u"动作&amp;冒险"_s);
        // The title holds entities that are escaped twice. One pass turns "&amp;lt;Day&amp;gt;"
        // into "&lt;Day&gt;"; a second pass would make it "<Day>" and the comparisons would fail.
        QJsonObject video = cmsVideo(41, 9, u"Tom &amp; Jerry&#39;s &amp;lt;Day&amp;gt;"_s, u"/upload/t.jpg"_s);
        video.insert(u"type_name"_s, u"动作&amp;冒险"_s);
        video.insert(u"vod_director"_s, u"Hanna &amp; Barbera,Fred &quot;Tex&quot; Avery"_s);
        rig.fake.addVideo(video);
        const QString name = u"Tom & Jerry's &lt;Day&gt;"_s;
        auto d = rig.driver();
        const auto categories = QCoro::waitFor(d->getVideoLibraries());
        QCOMPARE(categories.data->last().name, u"动作&冒险"_s);
        QCOMPARE(QCoro::waitFor(d->getVideoList(cmsCategory(u"9"_s), 1)).data->items.value(0).name, name);
        // From here on the page comes from the provide list, so the same name is checked on the
        // second path too. value(0) gives a default video for an empty list, which fails the
        // comparison instead of reading past the end.
        rig.fake.setDataListEnabled(false);
        QCOMPARE(QCoro::waitFor(d->getVideoList(cmsCategory(u"9"_s), 1)).data->items.value(0).name, name);
        QCOMPARE(QCoro::waitFor(d->searchVideo(nullptr, u"Tom"_s)).data->value(0).name, name);
        const auto detail = QCoro::waitFor(d->getVideoDetail(cmsVideoRef(u"41"_s)));
        QCOMPARE(detail.data->name, name);
        QCOMPARE(detail.data->genres->value(0).name, u"动作&冒险"_s);
        QCOMPARE(personNames(detail.data->directors), (QStringList{u"Hanna & Barbera"_s, u"Fred \"Tex\" Avery"_s}));
    }

    // "without" is the outcome with no parse source and "with" the outcome with one. A parse
    // source lets web pages such as play/1.html through; it does not rescue malformed parts or
    // addresses that are not http or https.
    void parseEpisodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("without");
        QTest::addColumn<QStringList>("with");
        const QString m3u8 = u"http://127.0.0.1:9/v/1.m3u8"_s;
        const QString page = u"https://127.0.0.1:9/play/1.html"_s;
        QTest::newRow("media and page") << u"e1$"_s + m3u8 + u"#e2$"_s + page << QStringList{u"e1="_s + m3u8}
                                        << QStringList{u"e1="_s + m3u8, u"e2="_s + page};
        // A part must have exactly one "$". "no dollar" has none, "a$b$..." has two and the part
        // between "##" is empty, so just e3 is left, and the bad parts do not stop the good one
        // after them.
        QTest::newRow("malformed parts skipped") << u"no dollar#a$b$"_s + m3u8 + u"##e3$"_s + m3u8
                                                 << QStringList{u"e3="_s + m3u8} << QStringList{u"e3="_s + m3u8};
        // Name and address are trimmed separately, and the media test ignores the case of the
        // extension and the query after it, so "1.MP4?t=2" counts as media. The address itself
        // keeps its case and query.
        QTest::newRow("trimmed, upper case with query") << u"  第1集  $  http://127.0.0.1:9/v/1.MP4?t=2  "_s
                                                        << QStringList{u"第1集=http://127.0.0.1:9/v/1.MP4?t=2"_s}
                                                        << QStringList{u"第1集=http://127.0.0.1:9/v/1.MP4?t=2"_s};
        QTest::newRow("audio and stream lists")
            << u"a$http://h/x.flac#b$http://h/l.m3u#c$http://h/x.json"_s
            << QStringList{u"a=http://h/x.flac"_s, u"b=http://h/l.m3u"_s, u"c=http://h/x.json"_s}
            << QStringList{u"a=http://h/x.flac"_s, u"b=http://h/l.m3u"_s, u"c=http://h/x.json"_s};
        // Only web addresses reach the player, whatever the parse sources.
        QTest::newRow("not http") << u"f$file:///etc/v.mp4#r$/v/1.mp4#j$javascript:alert(1)//.mp4#x$ftp://h/a.mkv"_s
                                  << QStringList{} << QStringList{};
        QTest::newRow("empty text") << QString() << QStringList{} << QStringList{};
    }
    void parseEpisodes()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, without);
        QFETCH(QStringList, with);
        CmsRig rig;
        auto d = rig.driver();
        // Relies on a fresh driver with no parse source saved, which starts with hasCmsParse off.
        QCOMPARE(episodeNames(d->parseEpisodes(text)), without);
        // Set by hand because parseEpisodes goes by this flag; the saved settings are not touched
        // here and yet the outcome changes.
        d->hasCmsParse = true;
        const QList<VideoPlayBean> episodes = d->parseEpisodes(text);
        QCOMPARE(episodeNames(episodes), with);
        for (const VideoPlayBean &e : episodes) {
            // Each episode carries a single link with the default name whose address equals the
            // episode id, so the id can serve as the play address.
            QCOMPARE(e.links->size(), 1);
            QCOMPARE(e.links->first().url, e.id);
            QCOMPARE(e.links->first().nameText(), translate(u"default_filter"_s));
            QCOMPARE(e.position, 0);
        }
    }

    // There are two names for three groups of addresses, so the third group takes the default
    // name. Groups are matched to names by position, and surplus addresses are kept.
    void parsePlaySourcesNamesGroups()
    {
        CmsRig rig;
        auto d = rig.driver();
        LogCapture log;
        const QString ep = u"e$http://127.0.0.1:9/v.mp4"_s;
        const auto groups = d->parsePlaySources(u"A$$$B"_s, ep + u"$$$"_s + ep + u"$$$"_s + ep);
        QCOMPARE(groupNames(groups), (QStringList{u"A:1"_s, u"B:1"_s, translate(u"default_filter"_s) + u":1"_s}));
        QCOMPARE(log.count(u"检索到3个播放链接"_s, LogLevel::Debug), 1);
        // This text ends in an ASCII colon, which sets the one line per group apart from the lines
        // per kept episode checked next, where the colon is full-width.
        QCOMPARE(log.count(u"播放链接:"_s, LogLevel::Debug), 3);
        QCOMPARE(log.count(u"收录播放链接：e http://127.0.0.1:9/v.mp4"_s, LogLevel::Debug), 3);
        // Empty text gives no groups at all, not one empty group under the default name.
        QVERIFY(d->parsePlaySources(QString(), QString()).isEmpty());
        // Called for its log line only. The driver has no parse source, so the HTML page is
        // filtered out and that is reported at debug level.
        d->parseEpisodes(u"p$http://127.0.0.1:9/p.html"_s);
        QCOMPARE(log.count(u"过滤播放链接：p http://127.0.0.1:9/p.html"_s, LogLevel::Debug), 1);
    }

    // Group B holds nothing but an HTML page. Without a parse source it ends up empty and is left
    // out, so only "A:2" remains; with one, "B:1" follows.
    void detailBuildsTheVideo_data()
    {
        QTest::addColumn<bool>("parseSource");
        QTest::addColumn<QStringList>("groups");
        QTest::newRow("no parse source") << false << QStringList{u"A:2"_s};
        QTest::newRow("parse source") << true << QStringList{u"A:2"_s, u"B:1"_s};
    }
    void detailBuildsTheVideo()
    {
        QFETCH(bool, parseSource);
        QFETCH(QStringList, groups);
        CmsRig rig;
        auto d = rig.driver();
        // Starting from the opposite of the expected value makes sure that the later check cannot
        // pass on a flag that was simply left alone.
        d->hasCmsParse = !parseSource; // refreshed from the settings by every detail
        rig.setParseSource(parseSource);
        const auto r = QCoro::waitFor(d->getVideoDetail(cmsVideoRef(u"11"_s)));
        QVERIFY(r.success);
        QCOMPARE(d->hasCmsParse, parseSource);
        QCOMPARE(rig.fake.provideTargets(), QList<QByteArray>{"/api.php/provide/vod?ac=detail&ids=11"});
        const VideoBean &v = *r.data;
        QCOMPARE(v.id, u"11"_s);
        QCOMPARE(v.name, u"Path"_s);
        QCOMPARE(v.overview, u"Good\u00a0show"_s);
        QCOMPARE(groupNames(*v.groups), groups);
        // Group A has two episodes, and more than one in the first group makes a series.
        QCOMPARE(v.type, u"Series"_s);
        QCOMPARE(v.genres->size(), 1);
        QCOMPARE(v.genres->first().name, u"剧集"_s);
        // The director text "a, b" is split at the comma without trimming, so the second name
        // keeps its leading space.
        QCOMPARE(personNames(v.directors), (QStringList{u"a"_s, u" b"_s}));
        QCOMPARE(personNames(v.actors), (QStringList{u"X"_s, u"Y"_s}));
        // A loaded detail points at the first episode of the first group. The fallback of -1 makes
        // an unset index fail the check.
        QCOMPARE(v.groupIndex.value_or(-1), 0);
        QCOMPARE(v.playIndex.value_or(-1), 0);
    }

    // The type follows the number of episodes in the first group: one gives Movie, two or more
    // give Series, and no group leaves it empty. In "one, then ten" the ten episodes of the second
    // group do not count, so it is still a Movie with 2 groups.
    void detailType_data()
    {
        QTest::addColumn<QString>("playUrl");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("groups");
        const QString one = u"1$http://127.0.0.1:9/1.mp4"_s;
        QStringList ten;
        for (int i = 0; i < 10; ++i)
            ten << one;
        QTest::newRow("one episode") << one << u"Movie"_s << 1;
        QTest::newRow("two episodes") << one + u'#' + one << u"Series"_s << 1;
        QTest::newRow("one, then ten") << one + u"$$$"_s + ten.join(u'#') << u"Movie"_s << 2;
        // The only episode is an HTML page and there is no parse source, so nothing is left to
        // play. The detail still succeeds, with an empty but set group list.
        QTest::newRow("all filtered") << u"1$http://127.0.0.1:9/1.html"_s << QString() << 0;
    }
    void detailType()
    {
        QFETCH(QString, playUrl);
        QFETCH(QString, type);
        QFETCH(int, groups);
        CmsRig rig;
        rig.fake.addVideo(cmsVideo(31, 1, u"T"_s, QString(), playUrl));
        const auto r = QCoro::waitFor(rig.driver()->getVideoDetail(cmsVideoRef(u"31"_s)));
        QVERIFY(r.success);
        QCOMPARE(r.data->type, type);
        QCOMPARE(r.data->groups->size(), groups);
    }

    void textHelpers()
    {
        // Tags go; character entities are decoded once, never dropped.
        QCOMPARE(stripHtml(u"<p>Good</p>&nbsp;show"_s), u"Good\u00a0show"_s);
        QCOMPARE(stripHtml(u"a &amp; <b class=\"x\">b</b>&#39;"_s), u"a & b'"_s);
        QCOMPARE(stripHtml(u"&amp;lt;p&amp;gt; is a tag"_s), u"&lt;p&gt; is a tag"_s);
        // Tags are removed before entities are decoded. Decoding first would turn "&lt;b&gt;" into
        // a real tag, and the text the site meant to show would be stripped.
        QCOMPARE(stripHtml(u"&lt;b&gt;bold&lt;/b&gt;"_s), u"<b>bold</b>"_s);
        QCOMPARE(stripHtml(QString()), QString());
        QCOMPARE(splitPersonNames(u"a, b"_s), (QStringList{u"a"_s, u" b"_s}));
        // A trailing separator yields an empty last name, so callers can get empty entries.
        QCOMPARE(splitPersonNames(u"a/b/"_s), (QStringList{u"a"_s, u"b"_s, QString()}));
        // The comma comes first: a text with a comma is split there alone and "b/c" stays whole.
        // The slash is used only when there is no comma.
        QCOMPARE(splitPersonNames(u"a,b/c"_s), (QStringList{u"a"_s, u"b/c"_s}));
        QCOMPARE(splitPersonNames(u"solo"_s), QStringList{u"solo"_s});
        // Empty text gives no names, whereas a plain split would give one empty name.
        QVERIFY(splitPersonNames(QString()).isEmpty());
    }

    // Crosses four operations with five bad answers and adds two special rows. An empty message
    // means that the wording is not fixed and any text will do; log is the start of the expected
    // error line and matters only when the code is -1.
    void replyFailures_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("log");
        const QStringList operations{u"checkAvailable"_s, u"getVideoLibraries"_s, u"searchVideo"_s,
                                     u"getVideoDetail"_s};
        // The code tells where a failure came from: the reply's own code when it could be read,
        // the HTTP status for a 203, and -1 for a request that broke off or was answered with 500.
        for (const QString &op : operations) {
            const QByteArray name = op.toUtf8();
            QTest::newRow((name + " code 0").constData())
                << op << FixtureResponse::json(R"({"code":0,"msg":"T"})") << 0 << u"T"_s << QString();
            QTest::newRow((name + " 203").constData()) << op << FixtureResponse::json(R"({"code":1})", 203) << 203
                                                       << u"Non-Authoritative Information"_s << QString();
            // An HTML page reads as an empty map: code 0 and no reason of its own.
            QTest::newRow((name + " html").constData())
                << op << FixtureResponse::text("<html><body>maintenance</body></html>") << 0
                << translate(u"query_library_fail"_s) << QString();
            // checkAvailable puts its own text in front of the logged error but not in front of
            // the message, so the prefix belongs in the log column alone.
            const QString prefix = op == u"checkAvailable"_s ? u"AppleCmsDriver可用测试异常 => "_s : QString();
            QTest::newRow((name + " body cut").constData())
                << op << FixtureResponse::json(R"({"code":1,"list":[)").cutOff(FixtureResponse::Cut::ShortBody) << -1
                << QString() << prefix;
            QTest::newRow((name + " 500").constData())
                << op << FixtureResponse::text("down", 500) << -1 << QString() << prefix + u"HTTP 500"_s;
        }
        // A detail reply must hold at least one record. An empty list is therefore an error of its
        // own, although the reply has code 1.
        QTest::newRow("getVideoDetail empty list")
            << u"getVideoDetail"_s << FixtureResponse::json(R"({"code":1,"list":[]})") << -1
            << u"the detail list is empty"_s << u"the detail list is empty"_s;
        // A search reply without a list fails with the site's code 1 and msg, and nothing is
        // logged as an error.
        QTest::newRow("searchVideo no list")
            << u"searchVideo"_s << FixtureResponse::json(R"({"code":1,"msg":"none"})") << 1 << u"none"_s << QString();
    }
    void replyFailures()
    {
        QFETCH(QString, operation);
        QFETCH(FixtureResponse, answer);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, log);
        CmsRig rig;
        rig.answerAll(answer);
        auto d = rig.driver();
        // Puts a limit on each request, so that a row whose body is cut short cannot hold up the
        // run.
        d->setRequestTimeout(2000);
        LogCapture capture;
        const DriverResult<NoData> r = runCmsOperation(*d, operation);
        QVERIFY(!r.success);
        QCOMPARE(r.code, code);
        // Where the wording is left open, a non-empty message is still required. This also makes
        // it sure that the message is set before it is dereferenced below.
        if (!message.isEmpty())
            QCOMPARE(r.message.value_or(QString()), message);
        else
            QVERIFY(r.message && !r.message->isEmpty());
        if (code == -1) {
            // The error's text is the message and the logged line.
            const QList<LogEntry> errors = capture.entries();
            // The line has to start with the expected prefix and end with the message the caller
            // got. Exactly one such line may exist, so an error that is logged at two levels of
            // the driver would fail here.
            const auto logged = std::count_if(errors.begin(), errors.end(), [&](const LogEntry &e) {
                return e.level == LogLevel::Error && e.message.startsWith(log) && e.message.endsWith(*r.message);
            });
            QCOMPARE(logged, 1);
        } else {
            // Empty text matches every entry, so this counts all error lines: a refusal that came
            // from the site is reported to the caller but not logged as an error.
            QCOMPARE(capture.count(QString(), LogLevel::Error), 0);
        }
    }

    void availableWithClasses()
    {
        CmsRig rig;
        auto d = rig.driver();
        const auto r = QCoro::waitFor(d->checkAvailable());
        QVERIFY(r.success);
        QCOMPARE(r.data, QVariant(true));
        QCOMPARE(rig.fake.provideTargets(), QList<QByteArray>{"/api.php/provide/vod?ac=list"});
        // The same driver asks again and now meets a reply with code 1 but no "class". The result
        // then takes its code and msg from that reply.
        rig.answerAll(FixtureResponse::json(R"({"code":1,"msg":"no class","list":[]})"));
        const auto without = QCoro::waitFor(d->checkAvailable());
        QCOMPARE(without.code, 1);
        QCOMPARE(without.message.value_or(QString()), u"no class"_s);
    }

    // The latest videos are page 1 of the category in the data list, so no separate kind of
    // request is needed.
    void latestVideos()
    {
        CmsRig rig;
        auto d = rig.driver();
        const auto films = QCoro::waitFor(d->getLatestVideos(cmsCategory(u"1"_s)));
        QVERIFY(films.success);
        QCOMPARE(films.data->size(), 1);
        QCOMPARE(rig.fake.dataListTargets().last(), "/index.php/ajax/data.html?mid=1&limit=1&page=1&tid=1");
        // An empty category counts as a failure with -1 here, whereas getVideoList reports an
        // empty page as a success.
        const auto empty = QCoro::waitFor(d->getLatestVideos(cmsCategory(u"99"_s)));
        QVERIFY(!empty.success);
        QCOMPARE(empty.code, -1);
        QCOMPARE(empty.message.value_or(QString()), translate(u"query_library_fail"_s));
        // The site's own msg "T" does not get through: when both lists refuse, the caller sees the
        // same general text as for an empty category.
        rig.answerAll(FixtureResponse::json(R"({"code":0,"msg":"T"})"));
        QCOMPARE(QCoro::waitFor(d->getLatestVideos(cmsCategory(u"1"_s))).message.value_or(QString()),
                 translate(u"query_library_fail"_s));
    }

    void searchSendsTheKeyword()
    {
        CmsRig rig;
        auto d = rig.driver();
        const auto r = QCoro::waitFor(d->searchVideo(nullptr, u"C++ 1"_s));
        QVERIFY(r.success);
        QVERIFY(r.data->isEmpty());
        // Both the plus signs and the space are percent-encoded, so "C++ 1" goes out as
        // "C%2B%2B%201". A bare plus could be read as a space by the server and change the
        // keyword.
        QCOMPARE(rig.fake.provideTargets(), QList<QByteArray>{"/api.php/provide/vod?ac=videolist&wd=C%2B%2B%201&pg=1"});
        QCOMPARE(rig.fake.server().requests().first().queryValue(u"wd"_s), u"C++ 1"_s);
        // "Fil" is only part of the title "Film", so one hit, id 21, is expected.
        const auto hit = QCoro::waitFor(d->searchVideo(nullptr, u"Fil"_s));
        QCOMPARE(hit.data->size(), 1);
        QCOMPARE(hit.data->first().id, u"21"_s);
    }

    void searchEndsOnCancel()
    {
        CmsRig rig;
        // The answer is held back for so long that the test can end in reasonable time only if the
        // cancel works.
        rig.answerAll(FixtureResponse::json(R"({"code":1,"list":[]})").withDelay(60000));
        auto d = rig.driver();
        auto token = std::make_shared<CancelToken>();
        // Cancelling when the server reports the request makes sure that the search is already
        // under way. The zero timer moves the cancel out of the signal handler into the next turn
        // of the event loop. The lambdas hold token by reference, which works because waitFor runs
        // that loop while token is still in scope.
        QObject::connect(&rig.fake.server(), &FixtureServer::requestReceived, token.get(),
                         [&token] { QTimer::singleShot(0, token.get(), [&token] { token->cancel(); }); });
        LogCapture log;
        const auto r = QCoro::waitFor(d->searchVideo(token, u"x"_s));
        QVERIFY(!r.success);
        QCOMPARE(r.code, -1);
        // A cancelled search is treated like any other broken request: -1 for the caller and one
        // error line with the same message.
        QCOMPARE(log.count(*r.message, LogLevel::Error), 1);
    }

    void headersDropWhatCannotBeSent()
    {
        CmsRig rig;
        // Covers one case per entry: a valid header, a name with a space, a value with a line
        // break that would start a second header, a user agent in lower case and a number instead
        // of text.
        const QString header =
            u"{\"X-Site-Key\":\"%1\",\"Bad Name\":\"v\",\"X-Inject\":\"a\\r\\nEvil: 1\",\"user-agent\":\"own-agent\","
            "\"X-Num\":5}"_s.arg(kCmsSiteKey);
        const LibraryBean library = rig.library(QString(), header);
        auto d = rig.driver(library);
        // The capture begins after the driver is built, so the warnings counted below come from
        // the calls that follow, not from construction.
        LogCapture log;
        const auto r = QCoro::waitFor(d->login());
        QVERIFY(r.success);
        QCOMPARE(*r.data, library); // nothing stored
        // login() works without the network for this driver and hands back the library it was
        // given.
        QVERIFY(rig.fake.server().requests().isEmpty());
        // The library's own user agent takes the place of the general one, and the number 5
        // becomes text. The two entries that cannot be sent are missing.
        const HeaderMap expected{{u"user-agent"_s, u"own-agent"_s},
                                 {u"X-Site-Key"_s, kCmsSiteKey},
                                 {u"X-Num"_s, u"5"_s}};
        QCOMPARE(d->headers(), expected);
        // The name is logged percent-encoded, so the space in it shows as "%20".
        QCOMPARE(log.count(u"dropped a header that cannot be sent: Bad%20Name"_s, LogLevel::Warning), 1);
        QCOMPARE(log.count(u"dropped a header that cannot be sent: X-Inject"_s, LogLevel::Warning), 1);

        auto plain = rig.driver();
        // This library names no user agent, so the one from the rig's user agent service is filled
        // in.
        QCOMPARE(plain->headers().value(u"User-Agent"_s), u"general-agent"_s); // built at construction
    }

    void recordsWriteTheirKeysInOrder()
    {
        // The exact order of the written keys is part of the contract. QJsonObject sorts its keys,
        // so toJson() returns a type that keeps them in the order written.
        const QStringList detailKeys{
            u"vod_id"_s,           u"type_id"_s,          u"type_id_1"_s,       u"group_id"_s,
            u"vod_name"_s,         u"vod_sub"_s,          u"vod_en"_s,          u"vod_status"_s,
            u"vod_letter"_s,       u"vod_color"_s,        u"vod_tag"_s,         u"vod_class"_s,
            u"vod_pic"_s,          u"vod_pic_thumb"_s,    u"vod_pic_slide"_s,   u"vod_pic_screenshot"_s,
            u"vod_actor"_s,        u"vod_director"_s,     u"vod_writer"_s,      u"vod_behind"_s,
            u"vod_blurb"_s,        u"vod_remarks"_s,      u"vod_pubdate"_s,     u"vod_total"_s,
            u"vod_serial"_s,       u"vod_tv"_s,           u"vod_weekday"_s,     u"vod_area"_s,
            u"vod_lang"_s,         u"vod_year"_s,         u"vod_version"_s,     u"vod_state"_s,
            u"vod_author"_s,       u"vod_jumpurl"_s,      u"vod_tpl"_s,         u"vod_tpl_play"_s,
            u"vod_tpl_down"_s,     u"vod_isend"_s,        u"vod_lock"_s,        u"vod_level"_s,
            u"vod_copyright"_s,    u"vod_points"_s,       u"vod_points_play"_s, u"vod_points_down"_s,
            u"vod_hits"_s,         u"vod_hits_day"_s,     u"vod_hits_week"_s,   u"vod_hits_month"_s,
            u"vod_duration"_s,     u"vod_up"_s,           u"vod_down"_s,        u"vod_score"_s,
            u"vod_score_all"_s,    u"vod_score_num"_s,    u"vod_time"_s,        u"vod_time_add"_s,
            u"vod_time_hits"_s,    u"vod_time_make"_s,    u"vod_trysee"_s,      u"vod_douban_id"_s,
            u"vod_douban_score"_s, u"vod_reurl"_s,        u"vod_rel_vod"_s,     u"vod_rel_art"_s,
            u"vod_pwd"_s,          u"vod_pwd_url"_s,      u"vod_pwd_play"_s,    u"vod_pwd_play_url"_s,
            u"vod_pwd_down"_s,     u"vod_pwd_down_url"_s, u"vod_content"_s,     u"vod_plot"_s,
            u"vod_plot_name"_s,    u"vod_plot_detail"_s,  u"vod_play_from"_s,   u"vod_play_server"_s,
            u"vod_play_note"_s,    u"vod_play_url"_s,     u"vod_down_from"_s,   u"vod_down_server"_s,
            u"vod_down_note"_s,    u"vod_down_url"_s,     u"type_name"_s};
        // Guards the list above against a lost or doubled entry, since the data record's keys are
        // cut out of it by position further down.
        QCOMPARE(detailKeys.size(), 83);
        // Sets only a few fields, with types that differ from the fields where possible: the
        // number 5 is read as "5", the text "12" as 12, and null as an empty string. Fields that
        // are not given are still written, so all 83 keys appear.
        const AppleCmsDetailBean detail = *AppleCmsDetailBean::fromJson(QJsonObject{{u"vod_id"_s, 5},
                                                                                    {u"vod_hits"_s, u"12"_s},
                                                                                    {u"vod_douban_score"_s, u"8.5"_s},
                                                                                    {u"vod_status"_s, true},
                                                                                    {u"vod_name"_s, QJsonValue::Null},
                                                                                    {u"type_name"_s, u"剧集"_s}});
        QCOMPARE(detail.toJson().keys(), detailKeys);
        QCOMPARE(detail.vodId, u"5"_s);
        QCOMPARE(detail.vodHits, 12);
        QCOMPARE(detail.vodDoubanScore, 8.5);
        QCOMPARE(detail.vodName, QString());
        // Writing a record and reading it back must give an equal one, so no field may be lost on
        // either side.
        QCOMPARE(*AppleCmsDetailBean::fromJson(detail.toJson().toJsonValue()), detail);
        // Anything but an object reads as an empty record.
        QCOMPARE(*AppleCmsDetailBean::fromJson(QJsonValue(7)), AppleCmsDetailBean());

        // The first 74 keys end with vod_plot_detail, which leaves out the play and download keys
        // and type_name. Two time keys are then removed and two new ones added at the end.
        // Inserting a key in the first part of detailKeys means adjusting this number.
        QStringList dataKeys = detailKeys.mid(0, 74);
        dataKeys.removeOne(u"vod_time_hits"_s);
        dataKeys.removeOne(u"vod_time_make"_s);
        dataKeys << u"type"_s << u"detail_link"_s;
        const auto data = AppleCmsDataVodBean::fromJson(QJsonObject{
            {u"vod_id"_s, 1}, {u"type"_s, QJsonObject{{u"type_id"_s, u"6"_s}, {u"type_name"_s, u"剧集"_s}}}});
        QVERIFY(data);
        QCOMPARE(data->toJson().keys(), dataKeys);
        QCOMPARE(data->type->typeId, 6);
        QCOMPARE(data->toJson().value(u"type"_s).keys(), (QStringList{u"type_id"_s, u"type_name"_s}));
        // A null "type" is accepted and written back as null. A text in its place makes the whole
        // record fail, as the "type not an object" row of the fallback test shows.
        QVERIFY(AppleCmsDataVodBean::fromJson(QJsonObject{{u"type"_s, QJsonValue::Null}})
                    ->toJson()
                    .value(u"type"_s)
                    .isNull());

        const QStringList paging{u"code"_s, u"msg"_s, u"page"_s, u"pagecount"_s, u"limit"_s, u"total"_s};
        const auto list = AppleCmsListBean::fromJson(QJsonObject{{u"code"_s, u"1"_s}, {u"limit"_s, u"20"_s}});
        QVERIFY(list);
        QCOMPARE(list->code, 1);
        QCOMPARE(list->limit, 20);
        QCOMPARE(list->toJson().keys(), paging); // "list" and "class" only when present
        const auto full = AppleCmsListBean::fromJson(QJsonObject{{u"list"_s, QJsonArray{QJsonObject{{u"vod_id"_s, 3}}}},
                                                                 {u"class"_s,
                                                                  QJsonArray{QJsonObject{{u"type_id"_s, 1}}}}});
        QCOMPARE(full->toJson().keys(), (paging + QStringList{u"list"_s, u"class"_s}));
        // Only vod_id was given, yet the short record writes all 14 of its keys. Their order
        // differs from the detail record, with the type keys right after the name.
        QCOMPARE(full->toJson().value(u"list"_s).at(0).keys(),
                 (QStringList{u"vod_id"_s, u"vod_name"_s, u"type_id"_s, u"type_name"_s, u"vod_en"_s, u"vod_time"_s,
                              u"vod_remarks"_s, u"vod_play_from"_s, u"vod_content"_s, u"vod_area"_s, u"vod_lang"_s,
                              u"vod_year"_s, u"vod_score"_s, u"vod_pic"_s}));
        // A class keeps its type_id as text, while the nested type of a data list record holds it
        // as a number.
        QCOMPARE(full->classes->first().typeId, u"1"_s);
        QString error;
        // A member of the wrong type makes the whole reply unreadable instead of being taken as
        // absent, and the reason is put into the optional second argument.
        QVERIFY(!AppleCmsListBean::fromJson(QJsonObject{{u"list"_s, u"none"_s}}, &error));
        QCOMPARE(error, u"the \"list\" member is not an array"_s);

        // Here "list" is written even when it was absent, as null, in contrast to
        // AppleCmsListBean, which leaves the key out.
        const auto details = AppleCmsDetailListBean::fromJson(QJsonObject{{u"code"_s, 1}});
        QCOMPARE(details->toJson().keys(), (paging + QStringList{u"list"_s}));
        QVERIFY(details->toJson().value(u"list"_s).isNull());
        const auto dataList = AppleCmsDataListBean::fromJson(QJsonObject{{u"list"_s, QJsonArray{u"{\"vod_id\":4}"_s}}});
        QCOMPARE(dataList->list->first().vodId, u"4"_s); // elements are read as maps, JSON texts included
        QCOMPARE(dataList->toJson().keys(), (paging + QStringList{u"list"_s}));
    }

    // A cached driver's request runs to its end even when the cache lets go of the driver.
    void requestOutlivesTheCacheEntry()
    {
        CmsRig rig;
        // The delay keeps the answer back until after the driver has been let go. The empty
        // picture matters too, because its cover has to be filled from the library address once
        // the reply is in.
        rig.fake.server().route(
            "GET", FakeAppleCmsServer::providePath(),
            FixtureResponse::json(R"({"code":1,"list":[{"vod_id":1,"vod_pic":""}]})").withDelay(50));
        auto d = rig.driver();
        auto task = d->searchVideo(nullptr, u"x"_s);
        // Drops the test's only handle on the driver while the search is still waiting for its
        // answer.
        d.reset();
        const auto r = QCoro::waitFor(std::move(task));
        QVERIFY(r.success);
        // The library address in the cover shows that the running task could still reach the
        // library's data after the handle was gone.
        QCOMPARE(r.data->first().cover, rig.library().urlText());
    }
};

TEST_CLASS(AppleCmsDriverTest);
#include "tst_applecmsdriver.moc"
