/*
 * Runs the driver manager with the built-in drivers and checks what a library record turns into:
 * the driver class behind its type code, the HTTP client it uses, the headers it builds and the
 * login data it keeps. A Fixture wires settings, clients, user agents and manager together, and
 * library() supplies a record that a test may alter before it asks the manager for a driver.
 * Driver coroutines are run to their end with QCoro::waitFor, so each test reads as straight code.
 * The availability test talks to loopback servers, while the cookie test feeds the driver
 * responses made by hand.
 */
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/settings/settingservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "drivers/files/drive115driver.h"
#include "drivers/files/quarkdriver.h"
#include "drivers/media_server/feiniu/feiniumoviedriver.h"
#include "drivers/media_server/mediabrowser/mediabrowserdriver.h"
#include "drivers/music/subsonicdriver.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "support/fixtureserver.h"
#include "support/loopbackport.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Member order matters: members are built in the order of declaration and destroyed in reverse.
// settings therefore exists before http takes its address, and manager goes first, while the
// services handed to its drivers still exist.
struct Fixture
{
    TempXdg xdg;
    SettingService settings;
    HttpClientFactory http{&settings};
    UserAgentService ua;
    MediaBrowserUserAgentService mbua;
    DriverManager manager;
    Fixture()
    {
        // Two different texts show in a built header which of the two services a driver took.
        ua.setAgent(u"general-agent"_s);
        mbua.setAgent(u"media-agent"_s);
        // The services are passed as addresses of this object's members, so a Fixture has to stay
        // where it was built.
        registerBuiltinDrivers(manager, DriverServices{&http, &settings, &ua, &mbua});
    }
};

// The record is the same for every type but for the code. Two types therefore share one address,
// which clientsFollowTheTable relies on, and id 7 comes back in the patch of the cookie test.
LibraryBean library(int type)
{
    LibraryBean l;
    l.id = 7;
    l.type = type;
    l.url = u"http://127.0.0.1:9"_s;
    l.account = u"alice"_s;
    l.password = u"pw"_s;
    return l;
}

} // namespace

// Each test builds its own Fixture, so cached drivers and clients do not carry over to the next.
class DriverShellTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Checks the type table against the real classes. For each kind it compares two booleans, so
    // an interface that is missing and one that is there without being listed both fail.
    void everyTypeCodeBuildsItsDriver()
    {
        Fixture f;
        for (int code : LibraryType::codes()) {
            const auto d = f.manager.getDriver(library(code));
            // On failure this leaves the test before d is dereferenced, and it prints the code,
            // since a loop has no data row to name it.
            QVERIFY2(d, qPrintable(QString::number(code)));
            QCOMPARE(d->driverName(), LibraryType::driverName(code));
            QCOMPARE(dynamic_cast<VideoDriver *>(d.get()) != nullptr,
                     LibraryType::serves(code, LibraryType::Kind::Video));
            QCOMPARE(dynamic_cast<MusicDriver *>(d.get()) != nullptr,
                     LibraryType::serves(code, LibraryType::Kind::Music));
            QCOMPARE(dynamic_cast<FileDriver *>(d.get()) != nullptr,
                     LibraryType::serves(code, LibraryType::Kind::Files));
            QCOMPARE(dynamic_cast<LiveChannelDriver *>(d.get()) != nullptr,
                     LibraryType::serves(code, LibraryType::Kind::Live));
            QCOMPARE(dynamic_cast<AudiobookDriver *>(d.get()) != nullptr,
                     LibraryType::serves(code, LibraryType::Kind::Audiobook));
        }
        // A retired code gives a null driver. It cannot be among codes(), or the loop above would
        // stop at it.
        QVERIFY(!f.manager.getDriver(library(LibraryType::Retired)));
    }

    // The check an import and the add page run: it passes only on a real answer, and fails with
    // its cause on a closed port, a server that never answers, a refusing status or a web page.
    void availabilityNeedsARealAnswer_data()
    {
        QTest::addColumn<int>("type");
        // "closed" and "silent" are words that the test turns into a port; the other values are
        // path prefixes on the fixture server.
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("available");
        // Kept as int so that -1 can mean that the row does not compare the cause.
        QTest::addColumn<int>("cause");
        const QList<std::pair<int, const char *>> types{{LibraryType::Iptv, "IPTV"},
                                                        {LibraryType::AppleCms, "Apple-CMS"}};
        for (const auto &[type, name] : types) {
            QTest::addRow("%s, closed port", name) << type << u"closed"_s << false << int(FailureCause::Unreachable);
            QTest::addRow("%s, never answers", name) << type << u"silent"_s << false << int(FailureCause::Unreachable);
            QTest::addRow("%s, 500", name) << type << u"/500"_s << false << -1;
            QTest::addRow("%s, HTML 200", name) << type << u"/html"_s << false << int(FailureCause::BadAnswer);
            QTest::addRow("%s, a real answer", name) << type << u"/real"_s << true << -1;
        }
    }
    void availabilityNeedsARealAnswer()
    {
        QFETCH(int, type);
        QFETCH(QString, where);
        QFETCH(bool, available);
        QFETCH(int, cause);
        Fixture f;
        FixtureServer server;
        QVERIFY(server.listen());
        // The two types append different paths to the prefix, so a wildcard lets one route answer
        // both.
        server.route("GET", u"/500/*"_s, FixtureResponse::text("boom", 500));
        server.route("GET", u"/html/*"_s,
                     FixtureResponse::text("<html><body>hello</body></html>").withHeader("Content-Type", "text/html"));
        server.route("GET", u"/real/list.m3u"_s, FixtureResponse::text("#EXTM3U\n#EXTINF:-1,One\nhttp://a/1\n"));
        server.route("GET", u"/real/api.php/provide/vod*"_s,
                     FixtureResponse::json(R"({"code":1,"msg":"ok","page":1,"pagecount":1,"limit":"20","total":0,)"
                                           R"("list":[],"class":[{"type_id":1,"type_name":"Movies"}]})"));
        QTcpServer silent; // takes the connection, never answers
        // The system completes the connection by itself and nothing here accepts or writes, so the
        // client connects and then has to give up on its own.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QString base;
        if (where == u"closed"_s)
            base = u"http://127.0.0.1:%1"_s.arg(freeLoopbackPort());
        else if (where == u"silent"_s)
            base = u"http://127.0.0.1:%1"_s.arg(silent.serverPort());
        else
            base = server.baseUrl() + where;
        LibraryBean l = library(type);
        // With "/real" the first type asks for /real/list.m3u and the second for
        // /real/api.php/provide/vod/, whose route ends in a wildcard to take in whatever follows.
        l.url = type == LibraryType::Iptv ? base + u"/list.m3u"_s : base + u"/api.php/provide/vod/"_s;
        // Without credentials the result depends on the address and its answer alone.
        l.account.reset();
        l.password.reset();
        LibraryFacade facade(f.manager, l);
        const DriverResult<QVariant> result = QCoro::waitFor(facade.checkAvailable());
        QCOMPARE(result.success, available);
        if (cause >= 0)
            QCOMPARE(int(result.cause), cause);
    }

    void clientsFollowTheTable()
    {
        Fixture f;
        auto emby = std::dynamic_pointer_cast<HttpDriver>(f.manager.getDriver(library(LibraryType::Emby)));
        auto gd = std::dynamic_pointer_cast<HttpDriver>(f.manager.getDriver(library(LibraryType::GdMusic)));
        QCOMPARE(emby->client(), gd->client()); // one client per address
        auto quark = std::dynamic_pointer_cast<HttpDriver>(f.manager.getDriver(library(LibraryType::Quark)));
        // The base comes from the settings, not from the url in the record; the next driver
        // ignores that url too and has an empty base.
        QCOMPARE(quark->client()->baseUrl(), SettingService::defaultQuarkApiBase());
        auto drive115 = std::dynamic_pointer_cast<HttpDriver>(f.manager.getDriver(library(LibraryType::Drive115)));
        QCOMPARE(drive115->client()->baseUrl(), QString());
        // A null cast means the driver is no HttpDriver. That these codes do have a driver is
        // checked in everyTypeCodeBuildsItsDriver.
        QVERIFY(!std::dynamic_pointer_cast<HttpDriver>(f.manager.getDriver(library(LibraryType::Webdav))));
        QVERIFY(!std::dynamic_pointer_cast<HttpDriver>(f.manager.getDriver(library(LibraryType::Local))));
        // After clear the next lookup builds a new driver with a new client.
        f.manager.setClearHook([&f] { f.http.closeAllClients(); });
        // emby and its client are held past the clear, so neither address can be reused and the
        // inequalities below prove new objects.
        const HttpClientPtr oldClient = emby->client();
        f.manager.clear();
        auto rebuilt = std::dynamic_pointer_cast<HttpDriver>(f.manager.getDriver(library(LibraryType::Emby)));
        QVERIFY(rebuilt != emby);
        QVERIFY(rebuilt->client() != oldClient);
        QVERIFY(oldClient->isClosed());
        auto mb = std::dynamic_pointer_cast<MediaBrowserDriver>(f.manager.getDriver(library(LibraryType::Jellyfin)));
        QCOMPARE(mb->posterQuery, u"maxWidth=840&maxHeight=1260&quality=90"_s);
        QCOMPARE(mb->squareQuery, u"maxHeight=200&maxWidth=200&quality=90"_s);
    }

    void headerBuilds()
    {
        Fixture f;
        // Subsonic sends only the user agent and keeps no header map.
        auto subsonic = f.manager.getDriver(library(LibraryType::Subsonic));
        const HeaderMap sh = QCoro::waitFor(subsonic->buildHeaders());
        // The whole map is compared, so one header too many fails as well.
        QCOMPARE(sh, (HeaderMap{{u"User-Agent"_s, u"general-agent"_s}}));
        QVERIFY(subsonic->headers().isEmpty());

        LibraryBean webdav = library(LibraryType::Webdav);
        const HeaderMap wh = QCoro::waitFor(f.manager.getDriver(webdav)->buildHeaders());
        // The name is looked up in lower case, as this driver writes it. The value is the Base64
        // form of account and password joined by a colon.
        QCOMPARE(wh.value(u"authorization"_s), u"Basic "_s + QString::fromLatin1(QByteArray("alice:pw").toBase64()));

        LibraryBean feiniu = library(LibraryType::FeiNiuMovie);
        // The token has to turn up twice, alone in Authorization and inside Cookie. The number 5
        // in the header JSON becomes the text "5".
        feiniu.extend = u"{\"token\":\"tok\"}"_s;
        feiniu.header = u"{\"X-Own\":5}"_s;
        const HeaderMap fh = QCoro::waitFor(f.manager.getDriver(feiniu)->buildHeaders());
        QCOMPARE(fh.value(u"Authorization"_s), u"tok"_s);
        QCOMPARE(fh.value(u"Cookie"_s), u"Trim-MC-token=tok; LastLoginUsername=alice"_s);
        QCOMPARE(fh.value(u"X-Own"_s), u"5"_s);
        QCOMPARE(fh.value(u"X-Trim-Client-Version"_s), u"608"_s);
        QCOMPARE(fh.value(u"User-Agent"_s), u"general-agent"_s);

        LibraryBean quark = library(LibraryType::Quark);
        // Here the account field holds the cookie string. Outer blanks are trimmed, the one after
        // the semicolon stays.
        quark.account = u"  __puus=abc; kps=z "_s;
        QCOMPARE(QCoro::waitFor(f.manager.getDriver(quark)->buildHeaders()).value(u"Cookie"_s), u"__puus=abc; kps=z"_s);
    }

    void drive115KeepsTheCookiesItIsSent()
    {
        Fixture f;
        QList<LibraryStatePatch> saved;
        // Patches are collected instead of stored, so the test can count them and read their
        // fields.
        f.manager.setLibraryStateSaver([&saved](const LibraryStatePatch &p) { saved << p; });
        LibraryBean l = library(LibraryType::Drive115);
        l.account = u"UID=1; CID=2"_s;
        l.extend = u"{\"cookie\":\"old\",\"app_ver\":\"36.0\",\"lastPath\":\"/a/\"}"_s;
        auto d = std::dynamic_pointer_cast<Drive115Driver>(f.manager.getDriver(l));
        HttpResponse same;
        same.url = QUrl(u"https://webapi.115.com/files"_s);
        same.headers = {{"Set-Cookie", "CID=2; path=/; HttpOnly"}};
        // CID=2 is in the account already, so nothing changes: the result is false and no patch is
        // saved.
        QVERIFY(!d->saveSetCookies(same));
        QVERIFY(saved.isEmpty());
        HttpResponse elsewhere = same;
        // The value is new this time, but the answer comes from a foreign host and is ignored.
        elsewhere.url = QUrl(u"https://cdn.example.com/a.mkv"_s);
        elsewhere.headers = {{"Set-Cookie", "CID=3; path=/"}};
        QVERIFY(!d->saveSetCookies(elsewhere));
        HttpResponse fresh = same;
        // CID=3 replaces CID=2 in its place and SEID=9 is appended. The UID cookie is dropped for
        // its foreign domain and the last one for its empty name, which leaves "UID=1; CID=3;
        // SEID=9".
        fresh.headers = {{"Set-Cookie", "CID=3; path=/"},
                         {"set-cookie", "SEID=9; secure; Domain=.115.com"},
                         {"Set-Cookie", "UID=x; Domain=other.com"},
                         {"Set-Cookie", "=bad"}};
        QVERIFY(d->saveSetCookies(fresh));
        // Four header lines lead to one patch, not one for each cookie.
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved[0].id, 7);
        QCOMPARE(saved[0].account.value_or(QString()), u"UID=1; CID=3; SEID=9"_s);
        // A missing password would read "unset" here, so the patch must carry an empty one.
        QCOMPARE(saved[0].password.value_or(u"unset"_s), QString());
        QCOMPARE(saved[0].extendRemove, QStringList{u"cookie"_s});
        QCOMPARE(saved[0].extendSet[u"app_ver"_s].toString(), u"36.0"_s);
        QVERIFY(!saved[0].extendSet.contains(u"lastPath"_s));
        QCOMPARE(d->library().accountText(), u"UID=1; CID=3; SEID=9"_s);
        QVERIFY(!d->library().extendMap().contains(u"cookie"_s));
        // The driver's own header map has the new cookies although this test never calls
        // buildHeaders. The user agent ends in the app_ver of the record.
        QCOMPARE(d->headers().value(u"Cookie"_s), u"UID=1; CID=3; SEID=9"_s);
        QCOMPARE(d->headers().value(u"User-Agent"_s), u"Mozilla/5.0 115Browser/36.0"_s);
    }

    void subsonicAuthQuery()
    {
        Fixture f;
        auto d = std::dynamic_pointer_cast<SubsonicDriver>(f.manager.getDriver(library(LibraryType::Navidrom)));
        const QueryItems q = d->authQuery();
        QStringList keys;
        for (const auto &item : q)
            keys << item.first;
        // The order is part of the check, because the lines below read user, digest and salt by
        // position.
        QCOMPARE(keys, (QStringList{u"u"_s, u"t"_s, u"s"_s, u"v"_s, u"c"_s, u"f"_s, u"_"_s}));
        const QString salt = *q[2].second;
        QCOMPARE(salt.size(), 6);
        // The digest is recomputed from the password followed by the salt found in the query, so
        // the test needs no salt of its own.
        QCOMPARE(
            *q[1].second,
            QString::fromLatin1(QCryptographicHash::hash((u"pw"_s + salt).toUtf8(), QCryptographicHash::Md5).toHex()));
        QCOMPARE(*q[0].second, u"alice"_s);
    }
};

// A Q_OBJECT class defined in a .cpp file needs its moc output included at the end of that file,
// or its meta-object is not linked.
TEST_CLASS(DriverShellTest);
#include "tst_drivershells.moc"
