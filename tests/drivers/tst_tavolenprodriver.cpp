/*
 * Drives TavolenProDriver against a fake HTTP server and checks the exact requests it sends, the
 * beans it builds from JSON and its behaviour when answers are broken. TavolenRig owns the
 * services, the server and the list of saved libraries, and hands out drivers that point back into
 * it, so it has to outlive them or end their work first. Most tests take a driver that is already
 * signed in, with the sign-in request removed from the record, then replace single routes and
 * inspect the result. A 401 on most calls starts a sign-in in the background, so several tests
 * wait for it to end before they count sign-ins. One log capture is shared by the whole class and
 * is searched for tokens and passwords at the end.
 */
#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/i18n/translate.h"
#include "core/json/jsonutil.h"
#include "core/settings/settingservice.h"
#include "core/async/throttleutil.h"
#include "drivers/builtin/builtindrivers.h"
#include "drivers/media_server/tavolenpro/tavolenprodriver.h"
#include "library/driver/drivermanager.h"
#include "library/progress/playprogressreporter.h"
#include "library/records/librarytype.h"
#include "support/faketavolenproserver.h"
#include "support/keyringlessdatabase.h"
#include "support/logcapture.h"
#include "support/loopbackport.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Tokens the fake hands out; no log line of a test run may hold one.
const QString kTvToken = u"tvp-token-9c2e71ab"_s;
// Differs from kTvToken, so a header or a stored state shows which of the two sign-ins it came
// from.
const QString kTvRenewed = u"tvp-token-renewed-51f0"_s;
const QString kTvPassword = u"pw-tvp-33"_s;

// Cuts the raw text after the first '?', with encoding and order left as sent, so a comparison
// also pins the order of the entries: "/a?x=1&y=2" gives "x=1&y=2". A target without '?' gives an
// empty string, the same as one with an empty query.
QString tvQueryOf(const FixtureRequest &r)
{
    const QByteArray t = r.target;
    const qsizetype at = t.indexOf('?');
    return at < 0 ? QString() : QString::fromLatin1(t.mid(at + 1));
}

// A fake server with one account and drivers made the way the driver cache makes them.
struct TavolenRig
{
    TempXdg xdg;
    // Order matters from here on: http is built with a pointer to settings, so settings must come
    // first. Members go in reverse order, and that would take the saved list away before http,
    // which is why the destructor ends all requests beforehand.
    SettingService settings;
    HttpClientFactory http{&settings};
    UserAgentService ua;
    FakeTavolenProServer fake;
    // Collects what the drivers pass to their save callback, in order. An empty list means that no
    // driver asked for a save.
    QList<LibraryBean> saved;

    TavolenRig()
    {
        // The agent expected on the wire unless a library header brings its own.
        ua.setAgent(u"general-agent"_s);
        fake.start();
        fake.addUser(u"alice"_s, kTvPassword, kTvToken);
    }

    // A sign-in a driver started by itself (after a 401) may still run; it ends before the
    // services and the save list it reports to go.
    ~TavolenRig() { http.closeAllAndSettle(); }

    // The struct carries plain pointers to the rig's members, so whoever receives it must not use
    // them after the rig is gone.
    DriverServices services() { return DriverServices{&http, &settings, &ua, nullptr}; }

    LibraryBean library(const QString &password = kTvPassword)
    {
        LibraryBean l;
        // This id has to turn up again as libraryId in the items the driver builds.
        l.id = 9;
        l.name = u"Den"_s;
        l.type = LibraryType::TavolenPro;
        l.url = fake.baseUrl();
        l.account = u"alice"_s;
        l.password = password;
        return l;
    }

    std::shared_ptr<TavolenProDriver> driver(const LibraryBean &l)
    {
        // The driver gets its own copy of the library, so a token it stores shows in d->library()
        // and not in the caller's bean. The save callback captures the rig by pointer and may run
        // from a background sign-in, another reason for the rig to settle its requests before it
        // goes.
        DriverContext context{std::make_shared<LibraryBean>(l), [this](const LibraryBean &b) { saved << b; }};
        return std::make_shared<TavolenProDriver>(context, services());
    }

    std::shared_ptr<TavolenProDriver> signedIn()
    {
        auto d = driver(library());
        // The test macros return from the function without a value, so they can't be used here; a
        // failed sign-in leaves a warning and the test then fails on its own checks.
        const auto r = QCoro::waitFor(d->login());
        if (!r.success)
            qWarning() << "sign-in failed" << r.message.value_or(QString());
        // Forgets the recorded sign-in request, so a test can take its own request with
        // constFirst(). The server's sign-in count is not reset by this, and the tests below
        // therefore start from 1.
        fake.server().clearRequests();
        return d;
    }

    void seedSeries()
    {
        // Ids come as numbers and as strings on purpose (42, 7, "s2", 701, "ep-x"), because the
        // beans hold text in either case. The actor has no picture, and the second episode has no
        // number, to exercise the missing fields.
        fake.setDetail(u"42"_s, QJsonObject{{u"id"_s, 42},
                                            {u"title"_s, u"Show"_s},
                                            {u"type"_s, u"tv"_s},
                                            {u"genres"_s, QJsonArray{u"Drama"_s, u"Crime"_s}},
                                            {u"origin_country"_s, QJsonArray{u"US"_s, u"GB"_s}},
                                            {u"vote_average"_s, 8.5},
                                            {u"actors"_s, QJsonArray{QJsonObject{{u"name"_s, u"A"_s}}}}});
        fake.setSeasons(u"42"_s, QJsonArray{QJsonObject{{u"id"_s, 7}, {u"name"_s, u"Season 1"_s}},
                                            QJsonObject{{u"id"_s, u"s2"_s}, {u"name"_s, u"Season 2"_s}}});
        fake.setEpisodes(u"42"_s, u"7"_s,
                         QJsonArray{QJsonObject{{u"id"_s, 701},
                                                {u"episode_number"_s, 3},
                                                {u"name"_s, u"Name"_s},
                                                {u"season_number"_s, 1},
                                                {u"still_path"_s, u"http://img/s.jpg"_s}},
                                    QJsonObject{{u"id"_s, u"ep-x"_s}, {u"name"_s, u"Name"_s}}});
        // A season without episodes; it must still appear as a group in the detail.
        fake.setEpisodes(u"42"_s, u"s2"_s, QJsonArray{});
    }
};

// Makes the smallest bean the detail and play link calls need. An empty type stands for an item
// whose kind is not known yet, so the driver must take it from the server's answer.
VideoBean tvMovie(const QString &id, const QString &type = u"Movie"_s)
{
    VideoBean v;
    v.id = id;
    v.type = type;
    return v;
}

} // namespace

// Headers, sign-in, browsing, detail, play links and the play log against the fake server.
class TavolenProDriverTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<LogCapture> m_log;

private Q_SLOTS:
    void initTestCase() { m_log = std::make_unique<LogCapture>(); }
    void cleanupTestCase()
    {
        const QString all = m_log->allText();
        // "Bearer T" is the header value used by the rows of headers(), so complete header lines
        // are covered along with the tokens and the password.
        for (const QString &secret : {kTvToken, kTvRenewed, kTvPassword, u"Bearer T"_s})
            QVERIFY2(!all.contains(secret), qPrintable(secret));
    }

    void headers_data()
    {
        QTest::addColumn<QString>("extend");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("authorization"); // on the wire; empty for none
        QTest::addColumn<QString>("userAgent");
        QTest::newRow("signed out") << QString() << QString() << QString() << u"general-agent"_s;
        QTest::newRow("token") << u"{\"token\":\"T\"}"_s << QString() << u"Bearer T"_s << u"general-agent"_s;
        // Header names don't depend on case, so the library's "Authorization" and the driver's
        // "authorization" are the same header. The token replaces that one, while the library's
        // User-Agent stays in force.
        QTest::newRow("the token wins over a library header in any case")
            << u"{\"token\":\"T\",\"other\":1}"_s << u"{\"Authorization\":\"Basic eA==\",\"User-Agent\":\"Own/1\"}"_s
            << u"Bearer T"_s << u"Own/1"_s;
        QTest::newRow("library header without token stays")
            << u"{\"other\":1}"_s << u"{\"Authorization\":\"Basic eA==\"}"_s << u"Basic eA=="_s << u"general-agent"_s;
    }
    void headers()
    {
        QFETCH(QString, extend);
        QFETCH(QString, header);
        QFETCH(QString, authorization);
        QFETCH(QString, userAgent);
        TavolenRig rig;
        LibraryBean l = rig.library();
        // An empty column leaves the optional unset, which is the state of a library that was
        // never signed in, instead of storing an empty text.
        if (!extend.isEmpty())
            l.extend = extend;
        if (!header.isEmpty())
            l.header = header;
        auto d = rig.driver(l);
        QCoro::waitFor(d->getVideoLibraries());
        const FixtureRequest r = rig.fake.requestsTo(u"/api/media-libraries"_s).constFirst();
        int authHeaders = 0;
        // Counts the entries by name without regard to case. If both the library's header and the
        // token's were sent, the sum would be 2, which a lookup of a single value could hide.
        for (const auto &[name, value] : r.headers)
            authHeaders += name.compare("authorization", Qt::CaseInsensitive) == 0 ? 1 : 0;
        QCOMPARE(authHeaders, authorization.isEmpty() ? 0 : 1);
        QCOMPARE(QString::fromUtf8(r.header("authorization")), authorization);
        QCOMPARE(QString::fromUtf8(r.header("user-agent")), userAgent);
        // Headers travel with each request, never as the shared client's defaults: a driver of the
        // same address without a token sends none.
        auto other = rig.driver(rig.library());
        // Drops the first driver's request so that constFirst() below is the one from the driver
        // without a token.
        rig.fake.server().clearRequests();
        QCoro::waitFor(other->getVideoLibraries());
        QVERIFY(!rig.fake.requestsTo(u"/api/media-libraries"_s).constFirst().hasHeader("authorization"));
    }

    void loginStoresToken()
    {
        TavolenRig rig;
        auto d = rig.driver(rig.library());
        const auto r = QCoro::waitFor(d->login());
        QVERIFY(r.success);
        const FixtureRequest sent = rig.fake.requestsTo(u"/api/auth/login"_s).constFirst();
        // Compared as bytes, so the order of the two fields and the compact form without spaces
        // are fixed as well.
        QCOMPARE(sent.body, "{\"username\":\"alice\",\"password\":\"" + kTvPassword.toUtf8() + "\"}");
        QCOMPARE(JsonUtil::getString(r.data->extendMap(), u"token"_s), kTvToken);
        // One successful sign-in makes one save; the driver's own copy and the headers it builds
        // already hold the token at this point.
        QCOMPARE(rig.saved.size(), 1);
        QCOMPARE(d->headers().value(u"authorization"_s), u"Bearer "_s + kTvToken);
        QVERIFY(m_log->contains(u"Tavolen Pro 登录成功 => "_s));
    }

    void loginFailures_data()
    {
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const QString fail = u"login_fail"_s; // translated in the test
        // Two rules run through the rows. The stored state is dropped for 401 and 403 alone; any
        // other failure keeps it, since it says nothing about the token. The code comes from the
        // envelope when there is one, from the HTTP status for an error or an empty body, and is
        // -1 when the answer can't be used.
        QTest::newRow("refused by the envelope keeps the state")
            << FixtureResponse::json(FakeTavolenProServer::envelope(QJsonValue::Null, 1001, u"<b>wrong</b> password"_s))
            << false << 1001 << u"wrong password"_s;
        // The page becomes plain text: the style block and the tags go, "&amp;" turns into "&",
        // and the rest is cut to 200 characters. "401 Sign in & retry " takes 20 of them, which
        // leaves 180 of the 400 'x'.
        const QByteArray page = "<html><head><style>p{x:1}</style></head><body><h1>401</h1><p>Sign in &amp; retry "
                                + QByteArray(400, 'x') + "</p></body></html>";
        QTest::newRow("401 page clears the state, shown as plain text")
            << FixtureResponse::text(page, 401) << true << 401
            << fail + u",401 Sign in & retry "_s + QString(200 - 20, u'x');
        QTest::newRow("403 clears the state")
            << FixtureResponse::text("forbidden", 403) << true << 403 << fail + u",forbidden"_s;
        QTest::newRow("500 keeps the state") << FixtureResponse::text("busy", 500) << false << 500 << fail + u",busy"_s;
        // The cut falls inside the token, so a partial value is on the wire and must not be
        // stored. The message column is empty, which leaves the transport's wording unchecked.
        QTest::newRow("cut body keeps the state") << FixtureResponse::json("{\"code\":0,\"data\":{\"token\":\"abcdefgh")
                                                         .cutOff(FixtureResponse::Cut::ShortBody)
                                                  << false << -1 << QString();
        QTest::newRow("HTML with 200 keeps the state")
            << FixtureResponse::text("<html>proxy</html>") << false << -1 << translate(u"query_library_fail"_s);
        QTest::newRow("200 with nothing")
            << FixtureResponse::text("") << false << 200 << translate(u"query_library_fail"_s);
        // The envelope reports success, but without a token there is nothing to sign later
        // requests with, so the sign-in still counts as failed.
        QTest::newRow("no token in the data") << FixtureResponse::json(FakeTavolenProServer::envelope(QJsonObject()))
                                              << false << -1 << fail + u",the answer holds no token"_s;
    }
    void loginFailures()
    {
        QFETCH(FixtureResponse, answer);
        QFETCH(bool, cleared);
        QFETCH(int, code);
        QFETCH(QString, message);
        message.replace(u"login_fail"_s, translate(u"login_fail"_s));
        TavolenRig rig;
        LibraryBean l = rig.library();
        // The second key shows the extent of the clearing: for 401 and 403 the whole extend value
        // goes, not just the token in it.
        l.extend = u"{\"token\":\"old\",\"keep\":1}"_s;
        auto d = rig.driver(l);
        rig.fake.server().route("POST", u"/api/auth/login"_s, answer);
        const auto r = QCoro::waitFor(d->login());
        QVERIFY(!r.success);
        QCOMPARE(r.code, code);
        if (!message.isEmpty())
            QCOMPARE(r.message.value_or(QString()), message);
        // Holds for every row, including the one whose text is not compared: the translated
        // prefix, one comma and at most 200 characters of the answer.
        QVERIFY(r.message.value_or(QString()).size() <= translate(u"login_fail"_s).size() + 1 + 200);
        QCOMPARE(!d->library().extend.has_value(), cleared);
        // No failed sign-in reaches the save callback, not even one that cleared the state in the
        // driver.
        QVERIFY(rig.saved.isEmpty());
    }

    void loginWithoutServerKeepsState()
    {
        TavolenRig rig;
        LibraryBean l = rig.library();
        // A port that was just found free has no listener, so the connection is refused and no
        // HTTP status exists; the code below is therefore -1.
        l.url = u"http://127.0.0.1:"_s + QString::number(freeLoopbackPort());
        l.extend = u"{\"token\":\"old\"}"_s;
        auto d = rig.driver(l);
        const auto r = QCoro::waitFor(d->login());
        QVERIFY(!r.success);
        QCOMPARE(r.code, -1);
        QVERIFY(r.message->startsWith(translate(u"login_fail"_s) + u','));
        // An unreachable server proves nothing about the token, so it stays for the next attempt.
        QCOMPARE(JsonUtil::getString(d->library().extendMap(), u"token"_s), u"old"_s);
        QVERIFY(m_log->contains(u"Tavolen Pro 登录失败 => "_s));
    }

    void summary_data()
    {
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<bool>("ok");
        QTest::newRow("counts") << FixtureResponse::json(
            FakeTavolenProServer::envelope(QJsonObject{{u"total_movies"_s, 12}, {u"total_tv"_s, 3}}))
                                << true;
        QTest::newRow("empty data fails")
            << FixtureResponse::json(FakeTavolenProServer::envelope(QJsonObject())) << false;
        // The data would be usable, but the envelope's code outranks it: any code other than 0
        // fails the call.
        QTest::newRow("code not 0")
            << FixtureResponse::json(FakeTavolenProServer::envelope(QJsonObject{{u"total_movies"_s, 1}}, 5)) << false;
        QTest::newRow("HTML") << FixtureResponse::text("<html>login</html>") << false;
        QTest::newRow("200 with nothing") << FixtureResponse::text("") << false;
        QTest::newRow("cut")
            << FixtureResponse::json("{\"code\":0,\"data\":{\"total_movies\"").cutOff(FixtureResponse::Cut::ShortBody)
            << false;
        // The summary treats 401 like any other failure, unlike the library list in replyRule(),
        // where the same status brings a second sign-in.
        QTest::newRow("401 starts no login") << FixtureResponse::text("no", 401) << false;
    }
    void summary()
    {
        QFETCH(FixtureResponse, answer);
        QFETCH(bool, ok);
        TavolenRig rig;
        auto d = rig.signedIn();
        rig.fake.server().route("GET", u"/api/home/summary"_s, answer);
        const auto r = QCoro::waitFor(d->getServerSummary());
        QCOMPARE(r.success, ok);
        if (ok) {
            // The answer holds nothing but the two counts, so the name must come from the library
            // record.
            QCOMPARE(r.data->serverName, u"Den"_s);
            QCOMPARE(r.data->movieCount, 12);
            QCOMPARE(r.data->seriesCount, 3);
        } else {
            // Every failing row gives the same translated text; the caller can't tell the causes
            // apart by the message.
            QCOMPARE(r.message.value_or(QString()), translate(u"query_library_fail"_s));
        }
        QTest::qWait(20); // no second sign-in follows
        // The one sign-in is the rig's own, made before the route was replaced.
        QCOMPARE(rig.fake.loginCount(), 1);
    }

    void pageQuery_data()
    {
        QTest::addColumn<QStringList>("filter"); // key, value, ...
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("query");
        QTest::newRow("genre") << QStringList{u"genre_id"_s, u"5"_s} << 1 << u"page=1&page_size=30&genre_id=5"_s;
        // The filters must go out in the order they were inserted, after page and page_size. A map
        // sorted by key would place "region" before "sort" and fail this row.
        QTest::newRow("sort and order in their order")
            << QStringList{u"sort"_s, u"release_date"_s, u"sort_order"_s, u"asc"_s, u"region"_s, u"CN"_s} << 3
            << u"page=3&page_size=30&sort=release_date&sort_order=asc&region=CN"_s;
        QTest::newRow("none") << QStringList{} << 2 << u"page=2&page_size=30"_s;
    }
    void pageQuery()
    {
        QFETCH(QStringList, filter);
        QFETCH(int, page);
        QFETCH(QString, query);
        TavolenRig rig;
        auto d = rig.signedIn();
        FilterMap f;
        // The column is a flat list of keys and values, read in pairs. The bound i + 1 keeps the
        // value's index in range and passes over a last key that has no value.
        for (int i = 0; i + 1 < filter.size(); i += 2)
            f.insert(filter.at(i), filter.at(i + 1));
        CategoryBean c;
        c.id = u"L1"_s;
        QVERIFY(QCoro::waitFor(d->getVideoList(c, page, f)).success);
        QCOMPARE(tvQueryOf(rig.fake.requestsTo(u"/api/media-libraries/L1/media"_s).constFirst()), query);
    }

    void pageItemsAndLatest()
    {
        TavolenRig rig;
        auto d = rig.signedIn();
        QJsonArray items;
        // One more item than the page size of 30, so total and page length differ. The date uses i
        // % 9 + 1, which stays between 1 and 9 and keeps the day at two digits: item 1 gets
        // "2020-01-02".
        for (int i = 1; i <= 31; ++i)
            items.append(QJsonObject{{u"id"_s, i},
                                     {u"title"_s, u"M%1"_s.arg(i)},
                                     {u"type"_s, u"movie"_s},
                                     {u"release_date"_s, u"2020-01-0%1"_s.arg(i % 9 + 1)},
                                     {u"poster_path"_s, u"http://img/p%1.jpg"_s.arg(i)}});
        // Replaces the second item with a number. It still takes a place in the first page of 30,
        // so 29 beans remain while the total stays 31; one unreadable item must not fail the page.
        items.replace(1, QJsonValue(5)); // one bad item
        rig.fake.setMedia(u"L1"_s, items);
        CategoryBean c;
        c.id = u"L1"_s;
        const auto r = QCoro::waitFor(d->getVideoList(c, 1, {}));
        QVERIFY(r.success);
        QCOMPARE(r.data->total, 31);
        QCOMPARE(r.data->items.size(), 29);
        const VideoBean first = r.data->items.constFirst();
        QCOMPARE(first.id, u"1"_s);
        QCOMPARE(first.type, u"Movie"_s);
        QCOMPARE(first.libraryId, 9);
        QCOMPARE(first.cover, u"http://img/p1.jpg"_s);
        // The year field holds the complete release date, not four digits, so code that shows it
        // has to cut it itself.
        QCOMPARE(first.year, first.date);
        QVERIFY(m_log->contains(u"getVideoList => skipped an item"_s));

        // The latest videos are page 1 of the same listing, sorted by creation time in descending
        // order. The earlier page request is still recorded, so the check reads the last one.
        const auto latest = QCoro::waitFor(d->getLatestVideos(c));
        QVERIFY(latest.success);
        QCOMPARE(tvQueryOf(rig.fake.requestsTo(u"/api/media-libraries/L1/media"_s).constLast()),
                 u"page=1&page_size=30&sort=created_at&sort_order=desc"_s);
        // A refusal inside the envelope passes through getLatestVideos unchanged: code 7 and the
        // text "gone" reach the caller instead of a default.
        rig.fake.server().route("GET", u"/api/media-libraries/L2/media"_s,
                                FixtureResponse::json(FakeTavolenProServer::envelope(QJsonValue::Null, 7, u"gone"_s)));
        c.id = u"L2"_s;
        const auto failed = QCoro::waitFor(d->getLatestVideos(c));
        QVERIFY(!failed.success);
        QCOMPARE(failed.code, 7);
        QCOMPARE(failed.message.value_or(QString()), u"gone"_s);
        // Search answers an empty list, not an unset one, and accepts a null cancel token.
        QVERIFY(QCoro::waitFor(d->searchVideo(nullptr, u"x"_s)).data->isEmpty());
    }

    void filters()
    {
        TavolenRig rig;
        auto d = rig.signedIn();
        // Genres hold one usable entry and one plain string. The numeric id 5 must come out as the
        // text "5", since option values are strings that go into the query.
        rig.fake.setFilters(QJsonObject{
            {u"regions"_s, QJsonArray{QJsonObject{{u"code"_s, u"CN"_s}, {u"region_zh"_s, u"中国"_s}}}},
            {u"genres"_s, QJsonArray{QJsonObject{{u"id"_s, 5}, {u"genre_zh"_s, u"剧情"_s}}, u"bad"_s}},
            {u"media_types"_s, QJsonArray{u"movie"_s, u"tv"_s}},
        });
        CategoryBean c;
        c.id = u"L1"_s;
        const auto r = QCoro::waitFor(d->getFilters(c));
        QVERIFY(r.success);
        QStringList keys;
        for (const FilterGroupBean &g : *r.data)
            keys << g.key;
        // The order is the driver's own and not that of the answer. "sort" and "sort_order" don't
        // occur in the answer at all, so the driver adds them itself; the positions used below
        // depend on this order.
        QCOMPARE(keys, (QStringList{u"type"_s, u"genre_id"_s, u"region"_s, u"sort"_s, u"sort_order"_s}));
        const FilterGroupBean genres = r.data->at(1);
        QCOMPARE(genres.options.size(), 2); // "all" and 剧情; the bad one is skipped
        // The "all" option has an empty value and is put in front of the server's entries.
        QCOMPARE(genres.options.at(0), (OptionBean{QString(), translate(u"all"_s)}));
        QCOMPARE(genres.options.at(1), (OptionBean{u"5"_s, u"剧情"_s}));
        QCOMPARE(r.data->at(3).options.at(2), (OptionBean{u"last_played"_s, u"播放时间"_s}));
        QCOMPARE(r.data->at(4).options.at(1).value, u"desc"_s);

        // Filters give up the HTTP status: a 503 becomes -1 with the default text, whereas the
        // library list reports a 500 as 500.
        rig.fake.server().route("GET", u"/api/media-libraries/L3/filters"_s, FixtureResponse::text("down", 503));
        c.id = u"L3"_s;
        const auto down = QCoro::waitFor(d->getFilters(c));
        QVERIFY(!down.success); // an error answers the default failure
        QCOMPARE(down.code, -1);
        QCOMPARE(down.message.value_or(QString()), translate(u"query_library_fail"_s));
        rig.fake.server().route("GET", u"/api/media-libraries/L4/filters"_s, FixtureResponse::empty(204));
        c.id = u"L4"_s;
        const auto empty = QCoro::waitFor(d->getFilters(c));
        QVERIFY(!empty.success); // an answer without a body keeps its status
        QCOMPARE(empty.code, 204);
    }

    void detailMovie_data()
    {
        QTest::addColumn<QString>("type");
        // The spelling of the type varies between servers' answers here, and each form must end as
        // "Movie"; a strict comparison would send two of the rows down the series path and ask for
        // seasons.
        QTest::newRow("movie") << u"movie"_s;
        QTest::newRow("Movie") << u"Movie"_s;
        QTest::newRow("MOVIE") << u"MOVIE"_s;
    }
    void detailMovie()
    {
        QFETCH(QString, type);
        TavolenRig rig;
        auto d = rig.signedIn();
        rig.fake.setDetail(u"8"_s, QJsonObject{{u"id"_s, 8},
                                               {u"title"_s, u"Film"_s},
                                               {u"type"_s, type},
                                               {u"backdrop_path"_s, u"http://img/b.jpg"_s},
                                               {u"release_date"_s, u"2021-05-01"_s}});
        // The bean comes without a type, so the kind is decided from the answer alone.
        const auto r = QCoro::waitFor(d->getVideoDetail(tvMovie(u"8"_s, QString())));
        QVERIFY(r.success);
        QCOMPARE(r.data->type, u"Movie"_s);
        // A movie has no seasons, so the driver builds one group with one entry, and players can
        // treat both kinds alike. The entry gets the id "0", the translated name for original
        // quality, and the film's backdrop and release date.
        QCOMPARE(r.data->groups->size(), 1);
        const VideoPlayBean e = r.data->groups->constFirst().episodes.constFirst();
        QCOMPARE(e.id, u"0"_s);
        QCOMPARE(e.name, translate(u"original_quality"_s));
        QCOMPARE(e.cover, u"http://img/b.jpg"_s);
        QCOMPARE(e.premiereDate, u"2021-05-01"_s);
        QVERIFY(rig.fake.requestsTo(u"/api/media/8/seasons"_s).isEmpty());
    }

    void detailSeries()
    {
        TavolenRig rig;
        auto d = rig.signedIn();
        rig.seedSeries();
        // One call fans out: the detail first names the type, then the seasons are read, then the
        // episodes of a season by its id.
        const auto r = QCoro::waitFor(d->getVideoDetail(tvMovie(u"42"_s, QString())));
        QVERIFY(r.success);
        QCOMPARE(r.data->type, u"Series"_s);
        QCOMPARE(r.data->area, u"US,GB"_s);
        QCOMPARE(r.data->rating, u"8.5"_s);
        QCOMPARE(r.data->genres->size(), 2);
        QCOMPARE(r.data->actors->constFirst().name, u"A"_s);
        // A missing picture stays unset instead of turning into an empty address.
        QVERIFY(!r.data->actors->constFirst().avatar.has_value());
        // Both seasons are there although the second has no episodes.
        QCOMPARE(r.data->groups->size(), 2);
        const QList<VideoPlayBean> eps = r.data->groups->constFirst().episodes;
        QCOMPARE(eps.size(), 2);
        // The episode number is put in front of the name, as in "3. Name". An entry without a
        // number gets 0 and is still listed.
        QCOMPARE(eps.at(0).name, u"3. Name"_s);
        QCOMPARE(eps.at(1).name, u"0. Name"_s);
        QCOMPARE(eps.at(0).id, u"701"_s);
        QCOMPARE(r.data->groups->at(1).name, u"Season 2"_s);
        QCOMPARE(rig.fake.requestsTo(u"/api/media/42/seasons/7/episodes"_s).size(), 1);
    }

    void playLinks_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<int>("links"); // -1: left unset
        QTest::addColumn<QString>("query");
        // One usable file and one plain string; the string is skipped, so a single link is
        // expected. The file's address is relative and its id a number, and both have to be
        // converted.
        const QJsonArray files{
            QJsonObject{{u"name"_s, u"1080p"_s}, {u"id"_s, 3}, {u"url"_s, u"/stream/3"_s}, {u"path"_s, u"/m/a.mkv"_s}},
            u"bad"_s};
        QTest::newRow("movie: no episode query") << u"Movie"_s << QJsonObject{{u"files"_s, files}} << 1 << QString();
        QTest::newRow("episode") << u"Series"_s << QJsonObject{{u"files"_s, files}} << 1 << u"episode_id=701"_s;
        // Without a "files" entry the links stay unset, marked here by -1, which differs from an
        // empty list.
        QTest::newRow("no files, no links") << u"Series"_s << QJsonObject{{u"other"_s, 1}} << -1 << u"episode_id=701"_s;
    }
    void playLinks()
    {
        QFETCH(QString, type);
        QFETCH(QJsonObject, data);
        QFETCH(int, links);
        QFETCH(QString, query);
        TavolenRig rig;
        auto d = rig.signedIn();
        // The fake files its playback answer under the episode id, or under an empty text for a
        // movie, so the key must match what the driver sends. The entry's id is 701 in every row;
        // the movie row thus shows that the driver leaves it out.
        rig.fake.setPlayback(u"42"_s, query.isEmpty() ? QString() : u"701"_s, data);
        VideoPlayBean entry;
        entry.id = u"701"_s;
        const VideoPlayBean out = QCoro::waitFor(d->getPlayLinks(tvMovie(u"42"_s, type), entry));
        QCOMPARE(tvQueryOf(rig.fake.requestsTo(u"/api/playback/42"_s).constFirst()), query);
        QCOMPARE(out.links.has_value(), links >= 0);
        if (links > 0) {
            QCOMPARE(out.links->size(), links);
            const PlayLinkBean l = out.links->constFirst();
            // The relative "/stream/3" is joined to the server's address, because a player needs a
            // complete one.
            QCOMPARE(l.url, rig.fake.baseUrl() + u"/stream/3"_s);
            QCOMPARE(l.id, u"3"_s);
            QCOMPARE(l.path, u"/m/a.mkv"_s);
            QCOMPARE(l.name, u"1080p"_s);
        }
    }

    // The reply rule over servers that misbehave, through the library list.
    void replyRule_data()
    {
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message"); // "default": the translated default
        QTest::addColumn<QString>("logged");
        QTest::addColumn<int>("logins");
        // The code tells how far the answer got: -1 when the connection broke or the body was no
        // JSON object, 200 for an empty body, the envelope's own code when it could be read, and
        // the HTTP status for an error. An empty message or log column is not checked.
        QTest::newRow("cut body")
            << FixtureResponse::json("{\"code\":0,\"data\":{\"list\":[").cutOff(FixtureResponse::Cut::ShortBody) << -1
            << QString() << u"getVideoLibraries => "_s << 1;
        QTest::newRow("reset after headers")
            << FixtureResponse::json("{}").cutOff(FixtureResponse::Cut::ResetAfterHeaders) << -1 << QString()
            << u"getVideoLibraries => "_s << 1;
        QTest::newRow("HTML") << FixtureResponse::text("<html><body>captive portal</body></html>") << -1 << u"default"_s
                              << u"not a JSON object"_s << 1;
        QTest::newRow("200 with nothing") << FixtureResponse::text("") << 200 << u"default"_s << QString() << 1;
        QTest::newRow("code without msg")
            << FixtureResponse::json("{\"code\":3}") << 3 << u"default"_s << QString() << 1;
        QTest::newRow("400") << FixtureResponse::text("bad", 400) << 400 << u"Bad Request"_s << u"请求参数异常："_s
                             << 1;
        QTest::newRow("401 signs in again")
            << FixtureResponse::text("no", 401) << 401 << u"Unauthorized"_s << u"token失效："_s << 2;
        QTest::newRow("500") << FixtureResponse::text("oops", 500) << 500 << u"Internal Server Error"_s << u"HTTP 500"_s
                             << 1;
    }
    void replyRule()
    {
        QFETCH(FixtureResponse, answer);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, logged);
        QFETCH(int, logins);
        TavolenRig rig;
        auto d = rig.signedIn();
        rig.fake.server().route("GET", u"/api/media-libraries"_s, answer);
        // Removes the lines of the sign-in, so the expected text can come from the call under test
        // alone.
        m_log->clear();
        const auto r = QCoro::waitFor(d->getVideoLibraries());
        QVERIFY(!r.success);
        QCOMPARE(r.code, code);
        if (message == u"default"_s)
            QCOMPARE(r.message.value_or(QString()), translate(u"query_library_fail"_s));
        else if (!message.isEmpty())
            QCOMPARE(r.message.value_or(QString()), message);
        if (!logged.isEmpty())
            QVERIFY2(m_log->contains(logged), qPrintable(m_log->allText()));
        // The library call returns its 401 without waiting for the sign-in it started, so the
        // count is taken after that sign-in has ended.
        QTRY_VERIFY(!d->isLoginRunning());
        QTest::qWait(20); // no further sign-in follows
        QCOMPARE(rig.fake.loginCount(), logins);
    }

    // The token expires while the driver works: the rejections share one sign-in, and the next
    // request carries the new token.
    void tokenExpiresMidway()
    {
        TavolenRig rig;
        auto d = rig.signedIn();
        rig.seedSeries();
        // The driver still holds the old token and can't know that the server dropped it; it
        // learns of it from the first 401.
        rig.fake.expireTokens(u"alice"_s, kTvRenewed);
        // Holds the sign-in open long enough for the other rejections to arrive while it runs.
        // With an instant answer, a late 401 could start a sign-in of its own.
        rig.fake.setLoginDelay(100);
        CategoryBean c;
        c.id = u"L1"_s;
        // All four calls are started before the first is waited for, so they go out with the same
        // expired token.
        auto a = d->getVideoLibraries();
        auto b = d->getFilters(c);
        auto p = d->getVideoList(c, 1, {});
        auto s = d->getSeasons(u"42"_s);
        const auto ra = QCoro::waitFor(std::move(a));
        const auto rb = QCoro::waitFor(std::move(b));
        const auto rp = QCoro::waitFor(std::move(p));
        const auto rs = QCoro::waitFor(std::move(s));
        // The rejected calls are not repeated with the new token. Each fails in its own way: a 401
        // code, the default text, a plain failure and, for the seasons, an empty list that looks
        // just like a series without any.
        QCOMPARE(ra.code, 401);
        QVERIFY(!rb.success);
        QCOMPARE(rb.message.value_or(QString()), translate(u"query_library_fail"_s));
        QVERIFY(!rp.success);
        QVERIFY(rs.isEmpty());
        QTRY_VERIFY(!d->isLoginRunning());
        QCOMPARE(rig.fake.loginCount(), 2); // the first sign-in and one shared renewal
        QCOMPARE(JsonUtil::getString(d->library().extendMap(), u"token"_s), kTvRenewed);
        const auto again = QCoro::waitFor(d->getVideoLibraries());
        QVERIFY(again.success);
        // The last recorded request belongs to the repeated call; its header proves that the
        // renewed token is used, not merely stored.
        QCOMPARE(rig.fake.requestsTo(u"/api/media-libraries"_s).constLast().header("authorization"),
                 "Bearer " + kTvRenewed.toUtf8());
    }

    // A 401 starts a sign-in of the driver's own, which keeps the driver alive until it ends.
    // When the rig (the owner of the services and the save callback) goes first, that sign-in
    // ends with it, never in a later event round against services that are gone.
    void aBackgroundSignInEndsWithItsOwner()
    {
        // Held by pointer so that the test can destroy the rig before its own end.
        auto rig = std::make_unique<TavolenRig>();
        std::weak_ptr<TavolenProDriver> alive;
        {
            auto d = rig->signedIn();
            rig->fake.expireTokens(u"alice"_s, kTvRenewed);
            // Far longer than the test takes, so the sign-in is still open when the rig goes.
            rig->fake.setLoginDelay(5000);
            QCOMPARE(QCoro::waitFor(d->getVideoLibraries()).code, 401);
            QVERIFY(d->isLoginRunning());
            // Taken while d still holds the driver. After the block ends, the running sign-in has
            // the last strong reference, which the check below shows.
            alive = d;
        }
        QVERIFY(!alive.expired());
        // Runs the rig's destructor, which closes the clients and lets the pending sign-in finish
        // with an error. That frees its reference, so the driver is gone before the save
        // callback's target is.
        rig.reset();
        QVERIFY(alive.expired());
        QVERIFY2(m_log->contains(u"Tavolen Pro 登录失败 => client closed"_s), qPrintable(m_log->allText()));
    }

    // A playback event as a play log: its status, and ids that are no number sent as 0.
    void reportSendsThePlayLog_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("media");
        QTest::addColumn<QByteArray>("body"); // empty: nothing is sent
        using Kind = PlaybackEvent::Kind;
        using Media = PlaybackEvent::Media;
        // "v9" and "e2" can't be read as numbers and both go out as 0, while the report is still
        // sent. The times are whole seconds: 30s and 3600s become 30 and 3600, and Unpause is
        // written as "resume".
        QTest::newRow("an unpause with text ids")
            << int(Kind::Unpause) << int(Media::Video)
            << QByteArray("{\"media_id\":0,\"episode_id\":0,\"position\":30,\"duration\":3600,\"status\":\"resume\"}");
        // A song has no place in this play log, so the driver sends nothing instead of an entry
        // with zero ids.
        QTest::newRow("a song") << int(Kind::Start) << int(Media::Song) << QByteArray();
    }
    void reportSendsThePlayLog()
    {
        QFETCH(int, kind);
        QFETCH(int, media);
        QFETCH(QByteArray, body);
        TavolenRig rig;
        auto d = rig.signedIn();
        PlaybackEvent event;
        event.kind = PlaybackEvent::Kind(kind);
        event.media = PlaybackEvent::Media(media);
        event.position = 30s;
        event.duration = 3600s;
        event.itemId = u"e2"_s;
        event.videoId = u"v9"_s;
        QCoro::waitFor(d->report(event));
        const QList<FixtureRequest> sent = rig.fake.requestsTo(u"/api/playlog"_s);
        // Checked before first() is used, which needs an entry in the list.
        QCOMPARE(sent.size(), body.isEmpty() ? 0 : 1);
        if (!body.isEmpty())
            QCOMPARE(sent.first().body, body);
    }

    // The progress reporter with the real driver from the driver cache tells the fake server.
    void playLogEndToEnd_data()
    {
        QTest::addColumn<QString>("episodeId");
        QTest::addColumn<int>("sentEpisodeId");
        QTest::newRow("numeric") << u"701"_s << 701;
        QTest::newRow("not a number sends 0") << u"ep-x"_s << 0;
    }
    void playLogEndToEnd()
    {
        QFETCH(QString, episodeId);
        QFETCH(int, sentEpisodeId);
        TavolenRig rig;
        // Created and initialised before the reporter, which keeps plain pointers to the database,
        // the manager and the throttle; the order of the declarations makes all three outlive it.
        DatabaseService database{keyringlessDatabase()};
        QCoro::waitFor(database.init());
        DriverManager drivers;
        registerBuiltinDrivers(drivers, rig.services());
        ThrottleUtil throttle;
        PlayProgressReporter reporter(PlayProgressReporter::Deps{&drivers, &throttle, &database});
        LibraryBean l = rig.library();
        // The token is placed in the library record directly, so the driver that the cache creates
        // is authorised from its first request and no sign-in takes place.
        l.extend = QString::fromUtf8(QJsonDocument(QJsonObject{{u"token"_s, kTvToken}}).toJson(QJsonDocument::Compact));

        VideoBean video;
        video.id = u"42"_s;
        video.name = u"Show"_s;
        VideoPlayBean entry;
        entry.id = episodeId;
        entry.name = u"3. Name"_s;
        VideoGroupBean group;
        group.episodes = {entry};
        video.groups = QList<VideoGroupBean>{group};

        using Kind = PlaybackEvent::Kind;
        // Each event has its own position, so a report can be matched to its event: the 65 seconds
        // belong to Progress, which is written as "playing".
        const QList<std::tuple<Kind, std::chrono::microseconds, bool>> events{{Kind::Start, 0s, false},
                                                                              {Kind::Pause, 30s, true},
                                                                              {Kind::Progress, 65s, false},
                                                                              {Kind::Stop, 90s, false}};
        for (const auto &[event, at, paused] : events)
            reporter.updateHistory(l, 1200s, event, 0, 0, paused, at, 0, video);
        QTRY_COMPARE(rig.fake.playLogs().size(), 4);
        // The four reports go out at once, each on its own; they may arrive in any order.
        QMap<QString, QJsonObject> byStatus;
        for (const QJsonObject &body : rig.fake.playLogs()) {
            // Keyed by status because the arrival order is open. Four reports and four different
            // keys together prove that each status came exactly once.
            byStatus.insert(body.value(u"status"_s).toString(), body);
            QCOMPARE(body.value(u"media_id"_s).toInt(), 42);
            // The fallback of -1 tells a missing or non-numeric field from a real 0; with the
            // usual fallback of 0, the row that expects 0 would pass even if the field were
            // absent.
            QCOMPARE(body.value(u"episode_id"_s).toInt(-1), sentEpisodeId);
            QCOMPARE(body.value(u"duration"_s).toInt(), 1200);
        }
        // QMap returns its keys sorted, so this order is alphabetical and says nothing about when
        // the reports arrived.
        QCOMPARE(byStatus.keys(), (QStringList{u"pause"_s, u"playing"_s, u"start"_s, u"stop"_s}));
        QCOMPARE(byStatus.value(u"playing"_s).value(u"position"_s).toInt(), 65);
        // The complete body is built by hand to pin the field order and the number format, which
        // the parsed objects above can't show. It may be any of the four requests, hence the
        // search.
        const QByteArray start = "{\"media_id\":42,\"episode_id\":" + QByteArray::number(sentEpisodeId)
                                 + ",\"position\":0,\"duration\":1200,\"status\":\"start\"}";
        const QList<FixtureRequest> sent = rig.fake.requestsTo(u"/api/playlog"_s);
        QVERIFY(std::any_of(sent.begin(), sent.end(), [&](const FixtureRequest &r) { return r.body == start; }));
        for (const FixtureRequest &r : sent)
            QCOMPARE(r.header("authorization"), "Bearer " + kTvToken.toUtf8());
    }
};

TEST_CLASS(TavolenProDriverTest);
#include "tst_tavolenprodriver.moc"
