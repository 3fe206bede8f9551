/*
 * Checks which User-Agent a library sends, how a play address is followed through redirects by
 * hand, and how one value in a cookie string is replaced. The network tests route answers on a
 * FixtureServer, pass a client factory and settings to resolveRedirectUrl in a DriverServices
 * bundle, then read back what the server was asked. The bundle holds plain pointers, so the
 * services are declared before it and outlive the calls, which QCoro::waitFor runs to their end.
 */
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/settings/settingservice.h"
#include "library/driver/httpdriver.h"
#include "library/records/librarytype.h"
#include "support/fixtureserver.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QTest>

using namespace Qt::StringLiterals;

class LibraryHttpTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void userAgentByLibrary_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("expected");
        QTest::newRow("own text wins") << int(LibraryType::Emby) << u"MyAgent/1"_s << u"MyAgent/1"_s;
        QTest::newRow("emby") << int(LibraryType::Emby) << QString() << u"media"_s;
        QTest::newRow("jellyfin") << int(LibraryType::Jellyfin) << QString() << u"media"_s;
        QTest::newRow("webdav") << int(LibraryType::Webdav) << QString() << u"general"_s;
    }
    void userAgentByLibrary()
    {
        QFETCH(int, type);
        QFETCH(QString, own);
        QFETCH(QString, expected);
        UserAgentService general;
        general.setAgent(u"general"_s);
        MediaBrowserUserAgentService media;
        media.setAgent(u"media"_s);
        LibraryBean l;
        l.type = type;
        // A row without own text leaves userAgent unset instead of setting an empty one, so the
        // fallback is what gets tested.
        if (!own.isEmpty())
            l.userAgent = own;
        // The factory and settings slots are null: the choice has to come from the bean and the
        // two agent services alone.
        QCOMPARE(getLibraryUserAgent(l, DriverServices{nullptr, nullptr, &general, &media}), expected);
    }

    void startHooksPickTheirAgents()
    {
        UserAgentService general;
        MediaBrowserUserAgentService media;
        // Until onStart runs, the media browser service still answers with the general default;
        // onStart gives it its own text.
        QCOMPARE(media.agent(), UserAgentService::defaultAgent());
        general.onStart();
        media.onStart();
        QVERIFY(media.agent().startsWith(u"Tavolen/"_s));
        QVERIFY(media.agent().endsWith(u"; Desktop; x86_64)"_s));
        QVERIFY(general.agent().endsWith(u"Chrome/123.0.0.0 Safari/537.36"_s));
    }

    void redirectResolution()
    {
        TempXdg xdg;
        SettingService settings;
        HttpClientFactory factory(&settings);
        UserAgentService general;
        general.setAgent(u"general-agent"_s);
        FixtureServer server;
        QVERIFY(server.listen());
        // Builds /hop0 to /hop6, each pointing at the next. The chain is longer than the
        // resolver's limit, so it is the limit that ends the walk, not a missing route.
        for (int i = 0; i < 7; ++i)
            server.route("GET", u"/hop"_s + QString::number(i),
                         FixtureResponse::empty(302).withHeader("Location", "/hop" + QByteArray::number(i + 1)));
        server.route("GET", u"/missing"_s, FixtureResponse::text("gone", 404));
        server.route("GET", u"/boom"_s, FixtureResponse::text("no", 500));
        const DriverServices services{&factory, &settings, &general, nullptr};
        LibraryBean l;
        l.type = LibraryType::Webdav;

        LogCapture log;
        // The Locations are relative paths, so the resolver must join them to the current address
        // to return a full one.
        const QString fifth = QCoro::waitFor(resolveRedirectUrl({{u"X-Extra"_s, u"1"_s}}, l,
                                                                server.url(u"/hop0"_s).toString(), services));
        // Five requests are allowed: /hop0 to /hop4 are fetched, and the Location of the fifth
        // answer, /hop5, is returned without being fetched.
        QCOMPARE(fifth, server.url(u"/hop5"_s).toString());
        QCOMPARE(server.requests().size(), 5);
        QCOMPARE(server.requests().first().header("User-Agent"), QByteArray("general-agent"));
        QCOMPARE(server.requests().first().header("X-Extra"), QByteArray("1"));

        // A 404 is an answer, not an error; a 500 is logged and the address kept.
        QCOMPARE(QCoro::waitFor(resolveRedirectUrl({}, l, server.url(u"/missing"_s).toString(), services)),
                 server.url(u"/missing"_s).toString());
        // Has to stand before the /boom request: both share one capture, and the 500 writes the
        // very text that must be absent here.
        QVERIFY(!log.contains(u"302获取失败"_s));
        QCOMPARE(QCoro::waitFor(resolveRedirectUrl({}, l, server.url(u"/boom"_s).toString(), services)),
                 server.url(u"/boom"_s).toString());
        QVERIFY(log.contains(u"302获取失败"_s));
    }

    // Credentials stay with the origin they were meant for: on the client's own redirects and when
    // a play address is resolved by hand. User-Agent and Referer travel on.
    void credentialsStayWithTheirOrigin_data()
    {
        QTest::addColumn<QString>("header");
        for (const char *name : {"Cookie", "Authorization", "X-Emby-Token", "X-Emby-Authorization", "X-Api-Key",
                                 "Api-Key", "X-Access-Key", "X-MediaBrowser-Token", "Proxy-Authorization", "authx"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void credentialsStayWithTheirOrigin()
    {
        QFETCH(QString, header);
        TempXdg xdg;
        SettingService settings;
        HttpClientFactory factory(&settings);
        UserAgentService general;
        general.setAgent(u"general-agent"_s);
        // Two servers at once mean two origins: /play on home leads away to elsewhere, while
        // /local stays on home.
        FixtureServer home;
        FixtureServer elsewhere;
        QVERIFY(home.listen());
        QVERIFY(elsewhere.listen());
        home.route("GET", u"/play"_s,
                   FixtureResponse::empty(302).withHeader("Location", elsewhere.url(u"/media"_s).toEncoded()));
        home.route("GET", u"/local"_s, FixtureResponse::empty(302).withHeader("Location", "/media"));
        home.route("GET", u"/media"_s, FixtureResponse::text("home media"));
        elsewhere.route("GET", u"/media"_s, FixtureResponse::text("media"));
        const DriverServices services{&factory, &settings, &general, nullptr};
        LibraryBean l;
        l.type = LibraryType::Webdav;
        // Referer acts as the control: it must arrive at the second server, which shows that a
        // missing credential was taken out and not lost with the whole map.
        const HeaderMap headers{{header, u"secret-1"_s}, {u"Referer"_s, home.baseUrl()}};

        const QString resolved = QCoro::waitFor(resolveRedirectUrl(headers, l, home.url(u"/play"_s).toString(),
                                                                   services));
        QCOMPARE(resolved, elsewhere.url(u"/media"_s).toString());
        // Sends the same request through the client, which follows the redirect itself. Each
        // server therefore sees two requests for its address, one from the resolver and one from
        // the client.
        HttpRequest followed;
        followed.url = home.url(u"/play"_s).toString();
        followed.headers = headers;
        QVERIFY(QCoro::waitFor(factory.getClient()->send(followed)).valid);

        QCOMPARE(home.requestsTo(u"/play"_s).size(), 2);
        // The first origin must still receive the credential, or dropping it everywhere would pass
        // too.
        for (const FixtureRequest &r : home.requestsTo(u"/play"_s))
            QCOMPARE(r.header(header.toLatin1()), QByteArray("secret-1"));
        const QList<FixtureRequest> landed = elsewhere.requestsTo(u"/media"_s);
        QCOMPARE(landed.size(), 2);
        for (const FixtureRequest &r : landed) {
            QVERIFY2(!r.hasHeader(header.toLatin1()), r.header(header.toLatin1()).constData());
            QCOMPARE(r.header("Referer"), home.baseUrl().toLatin1());
        }
        // The resolver ran to its end first, so the first landed request is its own; the client's
        // request was given no agent here.
        QCOMPARE(landed.first().header("User-Agent"), QByteArray("general-agent"));

        // The same origin keeps them.
        QCOMPARE(QCoro::waitFor(resolveRedirectUrl(headers, l, home.url(u"/local"_s).toString(), services)),
                 home.url(u"/media"_s).toString());
    }

    // Only http and https addresses are play addresses: any other target leaves the address as it was.
    void redirectsToOtherSchemesAreNotAnswered_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::newRow("file") << QByteArray("file:///etc/passwd");
        QTest::newRow("data") << QByteArray("data:text/plain;base64,SGVsbG8=");
        QTest::newRow("javascript") << QByteArray("javascript:alert(1)");
        // Starts with an allowed http step, /start to /hop, and meets the file address only in the
        // second answer.
        QTest::newRow("second hop to a file") << QByteArray("/hop");
    }
    void redirectsToOtherSchemesAreNotAnswered()
    {
        QFETCH(QByteArray, location);
        TempXdg xdg;
        SettingService settings;
        HttpClientFactory factory(&settings);
        UserAgentService general;
        FixtureServer server;
        QVERIFY(server.listen());
        server.route("GET", u"/start"_s, FixtureResponse::empty(302).withHeader("Location", location));
        server.route("GET", u"/hop"_s, FixtureResponse::empty(302).withHeader("Location", "file:///etc/hostname"));
        const DriverServices services{&factory, &settings, &general, nullptr};
        LibraryBean l;
        l.type = LibraryType::Webdav;
        LogCapture log;
        const QString start = server.url(u"/start"_s).toString();
        // The result is the address passed in, not the last http one: for the second hop row it is
        // /start and not /hop.
        QCOMPARE(QCoro::waitFor(resolveRedirectUrl({}, l, start, services)), start);
        // One refused redirect gives one error line, and the text root:, found in a usual passwd
        // file, must not show up in the log.
        QCOMPARE(log.count(u"302获取失败: "_s, LogLevel::Error), 1);
        QVERIFY(!log.contains(u"root:"_s));
    }

    void cookieValues_data()
    {
        QTest::addColumn<QString>("cookie");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("replaced in place") << u"a=1; b=2; c=3"_s << u"b"_s << u"a=1; b=X; c=3"_s;
        QTest::newRow("appended") << u"a=1"_s << u"z"_s << u"a=1; z=X"_s;
        // Split at the semicolons, only a=1 has content; the blank parts are dropped and leave no
        // stray separators.
        QTest::newRow("empty parts vanish") << u" ; a=1;;  "_s << u"a"_s << u"a=X"_s;
        // Names are compared whole: ab is not a, so a is added at the end and ab keeps its value.
        QTest::newRow("prefix is not a match") << u"ab=1"_s << u"a"_s << u"ab=1; a=X"_s;
    }
    void cookieValues()
    {
        QFETCH(QString, cookie);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(setCookieValue(cookie, name, u"X"_s), expected);
    }
};

TEST_CLASS(LibraryHttpTest);
#include "tst_libraryhttp.moc"
