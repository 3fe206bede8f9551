/*
 * Runs the play-link resolver against a scripted driver, parser and stream cache plus a local
 * fixture server, and compares the outcome, address, header names and start second it answers. A
 * rig owns the services and doubles; a test changes its switches, then asks it for a resolver and
 * a request, because the drivers and the resolver read those switches when they are built. The
 * table-driven slots take their rows from the matching "_data" slot. The doubles and the server
 * record what reached them, so a row can also prove that a step was not taken.
 */
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/play/playaddress.h"
#include "library/play/playlinkresolver.h"
#include "library/play/streamproxy.h"
#include "library/records/librarytype.h"
#include "support/fixtureserver.h"
#include "support/logcapture.h"
#include "support/scriptedcmsparser.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// "%1" and "%2" of a table cell, each replaced on its own (QString::arg would fill the lowest
// placeholder present with the first value).
QString filled(QString text, const QString &one, const QString &two = {})
{
    // The second pass also scans what the first one inserted, so `one` must not contain "%2". With
    // `two` left out, a "%2" in the text is simply removed.
    return text.replace(u"%1"_s, one).replace(u"%2"_s, two);
}

// How the scripted driver opens its links, after the real drivers it stands for.
enum class Rules {
    MusicServer, // Subsonic, FeiNiu and most others: reads ".strm", no redirect walk
    MediaServer, // Emby, Jellyfin: the server reads ".strm"; links are walked through redirects
    Drive,       // WebDAV, AList: reads ".strm" and walks redirects
    LocalFolder, // local folders: reads ".strm" files below the library folder
    Catalogue,   // Apple CMS: a link that is no media address is a play page
};

// A driver with fixed headers whose link rules are the row's.
class ScriptedPlayDriver : public BaseDriver
{
public:
    // The rules are copied in, so a driver keeps those of its creation even when the test changes
    // the rig's later.
    ScriptedPlayDriver(DriverContext context, Rules rules, HeaderMap headers)
        : BaseDriver(std::move(context))
        , m_rules(rules)
    {
        setHeaders(std::move(headers));
    }
    QString driverName() const override { return u"ScriptedPlayDriver"_s; }
    bool readsStrm() const override { return m_rules != Rules::MediaServer; }
    bool followsRedirects() const override { return m_rules == Rules::MediaServer || m_rules == Rules::Drive; }
    bool isPlayPage(const QString &link) const override
    {
        // Case-sensitive and judged on the whole link: "/live/index.m3u8" is media, while
        // "/play/1.html" or an m3u8 address followed by a query counts as a play page.
        return m_rules == Rules::Catalogue && !link.endsWith(u".m3u8"_s);
    }
    std::optional<QString> localRoot() const override
    {
        // The root is the library's own url, so a LocalFolder test has to put a folder path there
        // instead of a server address.
        return m_rules == Rules::LocalFolder ? std::optional<QString>(library().urlText()) : std::nullopt;
    }

private:
    Rules m_rules;
};

// A stream cache that answers an address of its own ("on") or the link itself ("off") on a later
// turn, and sends no headers to its own addresses.
class FakeStreamProxy : public StreamProxy
{
public:
    bool on = true;
    QStringList urls;
    QList<HeaderMap> given;
    QCoro::Task<QString> proxyAddress(HeaderMap headers, QString url) override
    {
        // Both arguments are recorded before the wait, so a call shows up in the lists even if its
        // answer is never used.
        urls << url;
        given << headers;
        // The link was appended just before, so numbering starts at 1: the first call answers
        // ".../stream/1". The number and `on` are both taken before the wait, so later calls or
        // changes cannot alter this answer.
        const QString own = u"http://127.0.0.1:1/stream/%1"_s.arg(urls.size());
        const bool answersOwn = on;
        co_await QCoro::sleepFor(1ms);
        co_return answersOwn ? own : url;
    }
    // Empty for whatever address is asked. The "cache off" row still expects the driver's headers,
    // so an uncached link must not get its headers from here.
    HeaderMap playerHeaders(const QString &, const HeaderMap &) const override { return {}; }
};

// Names only, sorted, because list comparison depends on order. Expected lists must be written
// sorted too, as in "Authorization" before "User-Agent".
QStringList keysOf(const HeaderMap &headers)
{
    QStringList keys = headers.keys();
    keys.sort();
    return keys;
}

// Members are declared in the order they depend on each other, for instance `settings` before the
// HTTP factory that takes its address. The driver factories capture `this`, so a rig has to stay
// where it was built.
struct ResolverRig
{
    TempXdg xdg;
    SettingService settings;
    HttpClientFactory http{&settings};
    UserAgentService agent;
    FixtureServer server;
    DriverManager drivers;
    // Set this and `headers` before the first request: they are read when a driver is created, not
    // when the rig is.
    Rules rules = Rules::MusicServer;
    HeaderMap headers{{u"User-Agent"_s, u"ua-test"_s}, {u"X-Emby-Token"_s, u"tok-secret-1"_s}, {u"Cookie"_s, u"c=1"_s}};
    ScriptedCmsParser parser;
    FakeStreamProxy proxy;
    // These two decide whether the resolver gets a null pointer in place of the parser or the
    // cache, which is how a test takes that step away.
    bool withParser = true;
    bool withProxy = false;

    ResolverRig()
    {
        agent.setAgent(u"ua-walk"_s);
        // Each type code gets the same factory, so a library's type has no influence on the link
        // rules. The lambda reads `rules` and `headers` through `this` at the moment it builds a
        // driver.
        for (int type : LibraryType::codes())
            drivers.registerDriver(type, [this](DriverContext c) {
                return std::make_shared<ScriptedPlayDriver>(std::move(c), rules, headers);
            });
        server.route("GET", u"/v.mp4"_s, FixtureResponse::text("media"));
        server.listen();
    }

    PlayLinkResolver resolver()
    {
        // Built anew on each call from pointers into the rig, so the resolver may be a temporary
        // but the rig must outlive its requests. Changes to `withParser` and `withProxy` take
        // effect from the next call.
        return PlayLinkResolver({&drivers, DriverServices{&http, &settings, &agent, nullptr},
                                 withParser ? &parser : nullptr, withProxy ? &proxy : nullptr});
    }

    // The type code only picks the scripted driver, whose rules are the test's.
    PlayLinkRequest request(const QString &libraryUrl, const QString &link)
    {
        // The start point and the cancel token are left at their defaults; tests that need them
        // set them on the returned request.
        PlayLinkRequest r;
        r.library.id = 1;
        r.library.type = LibraryType::Webdav;
        r.library.name = u"lib"_s;
        r.library.url = libraryUrl;
        r.url = link;
        return r;
    }
};

} // namespace

// Lets the data tables carry a Rules value in a column. The macro specialises a Qt template, so it
// has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Rules)

// The play-link resolver alone: which steps a link takes, what it answers and what it sends, and
// how ".strm" links are read.
class PlayLinkResolverTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Values of a row are streamed in the order of the columns below, and each column name must
    // match a QFETCH in the test. Rows with a `failure` leave `address` and `headers` empty, since
    // the test returns before comparing them.
    void resolvesLinks_data()
    {
        QTest::addColumn<Rules>("rules");
        QTest::addColumn<QString>("libraryUrl"); // "%1": the fixture's address
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("parser"); // 0: none, -1: the parser fails, 1: it answers "%1/v.mp4"
        QTest::addColumn<int>("cache");  // 0: none, 1: on, 2: off
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("neverAsked"); // paths the fixture must not see
        // The full set of names the test's driver sends. A row expecting `all` says the credential
        // stays with the link, one expecting `uaOnly` says it was dropped.
        const QStringList all{u"Authorization"_s, u"User-Agent"_s};
        const QStringList uaOnly{u"User-Agent"_s};
        const QString fixture = u"%1"_s;
        // "/e.strm" redirects to "/hop1" and that to "/hop2", which answers media, so the last hop
        // is the address. The hops share the library's origin, so the credential is kept.
        QTest::newRow("emby strm at the end of a redirect chain")
            << Rules::MediaServer << fixture << u"%1/e.strm"_s << 1 << 0 << u"%1/hop2"_s << all << QString()
            << QStringList();
        // The body names "/hop0", which would redirect if it were asked. The answer stops at
        // "/hop0" and the server sees neither hop, which shows that reading the file does not
        // start a walk.
        QTest::newRow("subsonic strm opened without the walk")
            << Rules::MusicServer << fixture << u"%1/s.strm"_s << 1 << 0 << u"%1/hop0"_s << all << QString()
            << QStringList{u"/hop0"_s, u"/hop1"_s};
        // The 404 has the body "gone", which must not be taken for a link. The original address is
        // opened instead, and the test expects one error in the log.
        QTest::newRow("strm answering 404 opens the link")
            << Rules::MusicServer << fixture << u"%1/gone.strm"_s << 1 << 0 << u"%1/gone.strm"_s << all << QString()
            << QStringList();
        // The page address goes to the parser only; the resolver must not fetch the page from the
        // server itself.
        QTest::newRow("play page parsed") << Rules::Catalogue << fixture << u"%1/play/1.html"_s << 1 << 0
                                          << u"%1/v.mp4"_s << all << QString() << QStringList{u"/play/1.html"_s};
        // The parser's own error text has to arrive unchanged as the message of the failed result.
        QTest::newRow("play page that fails") << Rules::Catalogue << fixture << u"%1/play/2.html"_s << -1 << 0
                                              << QString() << QStringList() << u"parse failed"_s << QStringList();
        // A parser is present here, yet it must see no page: the ".m3u8" ending makes the link
        // media already.
        QTest::newRow("catalogue m3u8 plays directly")
            << Rules::Catalogue << fixture << u"%1/live/index.m3u8"_s << 1 << 0 << u"%1/live/index.m3u8"_s << all
            << QString() << QStringList();
        QTest::newRow("play page without a parser") << Rules::Catalogue << fixture << u"%1/play/1.html"_s << 0 << 0
                                                    << QString() << QStringList() << u"no_play_url"_s << QStringList();
        // Library and link share the host and differ only in the port, which is enough to make
        // them different origins. Authorization goes, the user agent stays.
        QTest::newRow("another origin drops the credential")
            << Rules::MusicServer << u"http://127.0.0.1:1"_s << u"%1/v.mp4"_s << 1 << 0 << u"%1/v.mp4"_s << uaOnly
            << QString() << QStringList();
        // The player gets the cache's address and no headers, while the cache itself is handed the
        // link with the full set.
        QTest::newRow("cache on") << Rules::MusicServer << fixture << u"%1/v.mp4"_s << 1 << 1
                                  << u"http://127.0.0.1:1/stream/1"_s << QStringList() << QString() << QStringList();
        // The cache is asked here as well but gives the link back, so the player needs the
        // driver's headers again.
        QTest::newRow("cache off") << Rules::MusicServer << fixture << u"%1/v.mp4"_s << 1 << 2 << u"%1/v.mp4"_s << all
                                   << QString() << QStringList();
    }
    void resolvesLinks()
    {
        QFETCH(Rules, rules);
        QFETCH(QString, libraryUrl);
        QFETCH(QString, link);
        QFETCH(int, parser);
        QFETCH(int, cache);
        QFETCH(QString, address);
        QFETCH(QStringList, headers);
        QFETCH(QString, failure);
        QFETCH(QStringList, neverAsked);
        ResolverRig rig;
        rig.rules = rules;
        // Replaces the rig's default set before a driver exists, so the names match the `headers`
        // column and the token can be searched for in the log.
        rig.headers = {{u"User-Agent"_s, u"ua-test"_s}, {u"Authorization"_s, u"Bearer tok-secret-1"_s}};
        const QString base = rig.server.baseUrl();
        rig.server.route("GET", u"/e.strm"_s, FixtureResponse::empty(302).withHeader("Location", "/hop1"));
        // Not a hop of the "/e.strm" chain. It redirects so that a resolver walking on from the
        // "/s.strm" target would end at "/hop2" and fail that row.
        rig.server.route("GET", u"/hop0"_s, FixtureResponse::empty(302).withHeader("Location", "/hop1"));
        rig.server.route("GET", u"/hop1"_s, FixtureResponse::empty(302).withHeader("Location", "/hop2"));
        rig.server.route("GET", u"/hop2"_s, FixtureResponse::text("media"));
        // The target is a full address on the fixture with a line break after it, which must not
        // end up in the answer.
        rig.server.route("GET", u"/s.strm"_s, FixtureResponse::text((base + u"/hop0\n"_s).toUtf8()));
        rig.server.route("GET", u"/gone.strm"_s, FixtureResponse::text("gone", 404));
        rig.withParser = parser != 0;
        rig.parser.succeed = parser > 0;
        // One field serves both cases: the media address when the parser succeeds, the error text
        // when it fails.
        rig.parser.answer = parser > 0 ? base + u"/v.mp4"_s : u"parse failed"_s;
        rig.withProxy = cache != 0;
        rig.proxy.on = cache == 1;
        // Capture starts after the set-up, so the counts below cover just this one request.
        LogCapture log;
        // The temporary resolver and request live until the end of this statement, and waitFor
        // runs the event loop within it until the task is done.
        const PlayLinkResult r = QCoro::waitFor(rig.resolver().resolve(rig.request(filled(libraryUrl, base),
                                                                                   filled(link, base))));
        // A failed link must stop before the cache. The remaining columns mean nothing for it, so
        // the test ends here.
        if (!failure.isEmpty()) {
            QCOMPARE(r.outcome, PlayLinkResult::Outcome::Failed);
            QCOMPARE(r.message, failure);
            QVERIFY(rig.proxy.urls.isEmpty());
            return;
        }
        QCOMPARE(r.outcome, PlayLinkResult::Outcome::Ready);
        QCOMPARE(r.address, filled(address, base));
        QCOMPARE(keysOf(r.headers), headers);
        // The request carries no watched position and no intro skip, so playback begins at zero.
        QCOMPARE(r.startSeconds, qint64(0));
        for (const QString &path : neverAsked)
            QVERIFY2(rig.server.requestsTo(path).isEmpty(), qPrintable(path));
        // Only the ".html" row of a catalogue that got this far was parsed: "/play/1.html" gives
        // 1, "/live/index.m3u8" gives 0. The parser must have seen exactly that many pages, with
        // one success line logged for each.
        const int parses = rules == Rules::Catalogue && link.endsWith(u".html"_s) ? 1 : 0;
        QCOMPARE(rig.parser.pages.size(), parses);
        QCOMPARE(log.count(u"官采链接解析成功:"_s), parses);
        if (cache != 0) {
            // The cache fetches the link with the headers the player would have sent.
            QCOMPARE(rig.proxy.urls, QStringList{filled(link, base)});
            QCOMPARE(keysOf(rig.proxy.given.value(0)), (QStringList{u"Authorization"_s, u"User-Agent"_s}));
        }
        // Counted in each row that resolves, so the error must appear once for the 404 and not at
        // all for the others.
        QCOMPARE(log.count(u"strm链接获取失败 "_s, LogLevel::Error), link.endsWith(u"gone.strm"_s) ? 1 : 0);
        // The driver's credential travels in a header, and no log line of the whole request may
        // contain it.
        QVERIFY(!log.allText().contains(u"tok-secret-1"_s));
    }

    // A newer request or a closed page ends a request at its next step; a play page's wait ends
    // though the parser never answers.
    void cancelledRequestsEnd()
    {
        ResolverRig rig;
        rig.rules = Rules::Catalogue;
        // The parser records the page but never answers, so only the token can end this wait.
        rig.parser.answers = false;
        PlayLinkRequest request = rig.request(rig.server.baseUrl(), rig.server.baseUrl() + u"/play/1.html"_s);
        // Held by shared pointer: the copy of the request inside the resolver sees the cancel
        // called on this one.
        request.cancel = std::make_shared<CancelToken>();
        auto waiting = rig.resolver().resolve(request);
        // Runs the event loop until the parser has the page. Cancelling earlier would test the
        // check before a step, not the end of a wait in progress.
        QTRY_COMPARE(rig.parser.pages.size(), 1);
        request.cancel->cancel();
        QCOMPARE(QCoro::waitFor(std::move(waiting)).outcome, PlayLinkResult::Outcome::Cancelled);

        rig.rules = Rules::Drive;
        rig.withProxy = true;
        PlayLinkRequest late = rig.request(rig.server.baseUrl(), rig.server.baseUrl() + u"/v.mp4"_s);
        // A driver keeps the rules it was built with, so this request uses another library id
        // instead of the one already opened as a catalogue.
        late.library.id = 2;
        late.cancel = std::make_shared<CancelToken>();
        // Cancelled before it starts, so it must end before the redirect walk and the cache are
        // reached.
        late.cancel->cancel();
        QCOMPARE(QCoro::waitFor(rig.resolver().resolve(late)).outcome, PlayLinkResult::Outcome::Cancelled);
        // Covers both requests: the play page of the first was not fetched here either.
        QVERIFY(rig.server.requests().isEmpty());
        QVERIFY(rig.proxy.urls.isEmpty());
    }

    // The resolver may go while its request runs.
    void aRequestOutlivesItsResolver()
    {
        ResolverRig rig;
        rig.withProxy = true;
        // The lambda is called at once and is no coroutine itself, so its resolver is destroyed on
        // return. The cache double answers on a later turn, which leaves the task still waiting at
        // that moment.
        QCoro::Task<PlayLinkResult> running = [&rig] {
            const PlayLinkResolver resolver = rig.resolver();
            return resolver.resolve(rig.request(rig.server.baseUrl(), rig.server.baseUrl() + u"/v.mp4"_s));
        }();
        QCOMPARE(QCoro::waitFor(std::move(running)).address, u"http://127.0.0.1:1/stream/1"_s);
    }

    // The rows fix the order of sources: the item's own position, then history of the same group
    // and episode, then the intro skip. The history row, where there is one, stands at 120
    // seconds.
    void startPoint_data()
    {
        QTest::addColumn<double>("jumpStart");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<int>("historyPlayIndex"); // -1: no history row
        QTest::addColumn<int>("historyGroupIndex");
        QTest::addColumn<qint64>("start");
        QTest::newRow("watched part over the intro skip") << 90.0 << qint64(300) << -1 << 0 << qint64(300);
        // 120 lies beyond the intro skip of 90, so history decides.
        QTest::newRow("history of the same episode") << 90.0 << qint64(0) << 0 << 0 << qint64(120);
        QTest::newRow("history of another episode") << 90.0 << qint64(0) << 1 << 0 << qint64(90);
        QTest::newRow("history of another group") << 90.0 << qint64(0) << 0 << 1 << qint64(90);
        // History at 120 is still inside the intro, so the skip wins, cut from 150.5 to whole
        // seconds.
        QTest::newRow("history before the intro skip") << 150.5 << qint64(0) << 0 << 0 << qint64(150);
        // The item's 100 is used although history is further on at 120: the sources are ranked,
        // not compared for the larger value.
        QTest::newRow("own position wins over history") << 90.0 << qint64(100) << 0 << 0 << qint64(100);
        QTest::newRow("nothing watched") << 0.0 << qint64(0) << -1 << 0 << qint64(0);
    }
    void startPoint()
    {
        QFETCH(double, jumpStart);
        QFETCH(qint64, position);
        QFETCH(int, historyPlayIndex);
        QFETCH(int, historyGroupIndex);
        QFETCH(qint64, start);
        PlayStart s;
        s.jumpStart = jumpStart;
        s.position = position;
        // The video being opened is episode 0 of group 0; a history row has to match both to
        // count.
        s.groupIndex = 0;
        s.playIndex = 0;
        if (historyPlayIndex >= 0) {
            VideoHistoryRow row;
            row.groupIndex = historyGroupIndex;
            row.playIndex = historyPlayIndex;
            row.position = 120;
            s.history = row;
        }
        // Checked twice: on the calculation alone, then through openLink, which has to carry the
        // same number into its result.
        QCOMPARE(PlayLinkResolver::startSeconds(s), start);
        ResolverRig rig;
        PlayLinkRequest request = rig.request(rig.server.baseUrl(), rig.server.baseUrl() + u"/v.mp4"_s);
        request.start = s;
        QCOMPARE(QCoro::waitFor(rig.resolver().openLink(request)).startSeconds, start);
    }

    // A saved position at the very end of a video counts as watched: the video plays again from
    // its start (the intro skip), judged against the duration its history row holds.
    void resumeOfAVideoWatchedToTheEnd_data()
    {
        QTest::addColumn<double>("jumpStart");
        QTest::addColumn<qint64>("itemPosition");
        QTest::addColumn<int>("rowPlayIndex"); // the episode of the history row; -1: no row
        QTest::addColumn<qint64>("rowPosition");
        QTest::addColumn<qint64>("rowDuration"); // -1: a row without a duration
        QTest::addColumn<qint64>("start");
        QTest::newRow("59 s of 60") << 0.0 << qint64(0) << 0 << qint64(59) << qint64(60) << qint64(0);
        QTest::newRow("30 s of 60") << 0.0 << qint64(0) << 0 << qint64(30) << qint64(60) << qint64(30);
        // 50 of 60 is only 83 percent, but exactly 10 seconds remain, so the limit itself is
        // included. At 49 the video resumes.
        QTest::newRow("exactly 10 s before the end") << 0.0 << qint64(0) << 0 << qint64(50) << qint64(60) << qint64(0);
        QTest::newRow("11 s before the end") << 0.0 << qint64(0) << 0 << qint64(49) << qint64(60) << qint64(49);
        // 6840 of 7200 is exactly 95 percent with 360 seconds left, so here the share decides.
        // 6768 is 94 percent and resumes.
        QTest::newRow("95 % of a 2 h film") << 0.0 << qint64(0) << 0 << qint64(6840) << qint64(7200) << qint64(0);
        QTest::newRow("94 % of a 2 h film") << 0.0 << qint64(0) << 0 << qint64(6768) << qint64(7200) << qint64(6768);
        QTest::newRow("past the end") << 0.0 << qint64(0) << 0 << qint64(75) << qint64(60) << qint64(0);
        // Starting over means the intro skip, so the answer is 5 and not 0.
        QTest::newRow("watched, with an intro skip") << 5.0 << qint64(0) << 0 << qint64(59) << qint64(60) << qint64(5);
        // Without a usable duration nothing can be judged as watched, and the saved position
        // stands. A duration of zero is treated the same way.
        QTest::newRow("unknown duration") << 0.0 << qint64(0) << 0 << qint64(59) << qint64(-1) << qint64(59);
        QTest::newRow("zero duration") << 0.0 << qint64(0) << 0 << qint64(59) << qint64(0) << qint64(59);
        // The position comes from the item and the duration from the row: 58 of 60 is watched. The
        // row's own 20 must not step in as a second choice.
        QTest::newRow("the item's own position at the end")
            << 0.0 << qint64(58) << 0 << qint64(20) << qint64(60) << qint64(0);
        // The row belongs to episode 1, so its 60 seconds cannot be used and 58 is kept.
        QTest::newRow("another episode's duration says nothing")
            << 0.0 << qint64(58) << 1 << qint64(20) << qint64(60) << qint64(58);
        QTest::newRow("no history row") << 0.0 << qint64(58) << -1 << qint64(0) << qint64(0) << qint64(58);
    }
    void resumeOfAVideoWatchedToTheEnd()
    {
        QFETCH(double, jumpStart);
        QFETCH(qint64, itemPosition);
        QFETCH(int, rowPlayIndex);
        QFETCH(qint64, rowPosition);
        QFETCH(qint64, rowDuration);
        QFETCH(qint64, start);
        PlayStart s;
        s.jumpStart = jumpStart;
        s.position = itemPosition;
        if (rowPlayIndex >= 0) {
            VideoHistoryRow row;
            row.playIndex = rowPlayIndex;
            row.position = rowPosition;
            // Only a negative column value becomes "no duration"; zero is passed on as a real
            // value, because it has a row of its own.
            row.duration = rowDuration < 0 ? std::nullopt : std::optional<qint64>(rowDuration);
            s.history = row;
        }
        QCOMPARE(PlayLinkResolver::startSeconds(s), start);
    }

    void strmLinks_data()
    {
        QTest::addColumn<Rules>("rules");
        QTest::addColumn<QString>("link"); // "%1" fixture address, "%2" the temporary folder
        QTest::addColumn<QString>("expected");
        // Covers an upper-case ending, a query behind it and a body with blanks and a second
        // address. Only the first address is taken, without its surrounding space.
        QTest::newRow("webdav STRM with a query, trimmed") << Rules::Drive << u"%1/a.STRM?x=1"_s << u"%1/v.mp4"_s;
        QTest::newRow("emby strm is the server's own") << Rules::MediaServer << u"%1/b.strm"_s << u"%1/b.strm"_s;
        QTest::newRow("404 keeps the address") << Rules::Drive << u"%1/gone.strm"_s << u"%1/gone.strm"_s;
        // A target that is no web address is refused, and the link stays as it was.
        QTest::newRow("body with a file target") << Rules::MusicServer << u"%1/file.strm"_s << u"%1/file.strm"_s;
        // The file exists and names a good address, but a Drive library has no local root, so the
        // path comes back unread.
        QTest::newRow("local file of a webdav library not read")
            << Rules::Drive << u"%2/lib/c.strm"_s << u"%2/lib/c.strm"_s;
        QTest::newRow("local folder library reads its file")
            << Rules::LocalFolder << u"%2/lib/c.strm"_s << u"%1/v.mp4"_s;
        // The file lies beside the library folder, not below it, so it is left unread even for a
        // local library.
        QTest::newRow("local file outside the library folder")
            << Rules::LocalFolder << u"%2/outside.strm"_s << u"%2/outside.strm"_s;
        QTest::newRow("local file naming a local file")
            << Rules::LocalFolder << u"%2/lib/f.strm"_s << u"%2/lib/f.strm"_s;
    }
    void strmLinks()
    {
        QFETCH(Rules, rules);
        QFETCH(QString, link);
        QFETCH(QString, expected);
        ResolverRig rig;
        rig.rules = rules;
        QTemporaryDir dir;
        const QString base = rig.server.baseUrl();
        QVERIFY(QDir(dir.path()).mkpath(u"lib"_s));
        auto write = [&dir](const QString &name, const QByteArray &text) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        const QByteArray target = (base + u"/v.mp4"_s).toUtf8();
        // Blank line, indentation, trailing space and CRLF surround the target; the expected
        // address has none of them.
        write(u"lib/c.strm"_s, "\n  " + target + " \r\n");
        // Holds a valid target on purpose: if the file were read, the answer would turn into
        // "/v.mp4" and the row would fail.
        write(u"outside.strm"_s, target);
        write(u"lib/f.strm"_s, "file:///etc/passwd\n");
        rig.server.route("GET", u"/a.STRM"_s,
                         FixtureResponse::text("\r\n " + target + "\r\nhttp://127.0.0.1:1/second\n"));
        // The body names "/v.mp4", so getting "/b.strm" back shows that the body was not used.
        rig.server.route("GET", u"/b.strm"_s, FixtureResponse::text(target));
        rig.server.route("HEAD", u"/b.strm"_s, FixtureResponse::text(""));
        rig.server.route("GET", u"/gone.strm"_s, FixtureResponse::text("gone", 404));
        rig.server.route("GET", u"/file.strm"_s, FixtureResponse::text("file:///etc/passwd"));
        // For a local library the url is the folder that bounds which files may be read; otherwise
        // it is the fixture, the same origin as the links.
        const QString libraryUrl = rules == Rules::LocalFolder ? dir.filePath(u"lib"_s) : base;
        const PlayLinkResult r =
            QCoro::waitFor(rig.resolver().resolveAddress(rig.request(libraryUrl, filled(link, base, dir.path()))));
        // A ".strm" that cannot be used is no failure: such rows end Ready too, with the link
        // itself as the address.
        QCOMPARE(r.outcome, PlayLinkResult::Outcome::Ready);
        QCOMPARE(r.address, filled(expected, base, dir.path()));
        // A local path never reaches a server.
        for (const FixtureRequest &req : rig.server.requests())
            QVERIFY2(!req.path.startsWith(dir.path()), req.target.constData());
    }
};

TEST_CLASS(PlayLinkResolverTest);
#include "tst_playlinkresolver.moc"
