/*
 * Tests the Emby and Jellyfin drivers against a fake HTTP server, and their item mapping on bare
 * JSON. A server test builds its own rig, prepares the fake's answers, runs the driver's
 * coroutines to their end, and then compares both the result and the requests the fake recorded.
 * Many tests run once per flavor, because the two drivers differ in paths, headers, error codes
 * and strictness. The two server classes also hold one log capture open across their tests and
 * check at the end that no token was written to it.
 */
#include "core/i18n/languageservice.h"
#include "core/i18n/translate.h"
#include "drivers/media_server/common/mediabrowseritems.h"
#include "mediabrowserrig.h"
#include "support/testregistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using Flavor = FakeMediaBrowserServer::Flavor;

namespace {

// A port nothing listens on.
quint16 closedPort()
{
    // Listening once gets a port number from the system; the server is gone when the function
    // returns, so a later connection to that port is refused.
    FixtureServer s;
    s.listen();
    return s.port();
}

// Gives the text after the first question mark, still percent-encoded, so tests can compare both
// the order of the parameters and their encoding. Without a question mark indexOf gives -1 and the
// whole target comes back.
QString queryOf(const FixtureRequest &r)
{
    const QByteArray t = r.target;
    return QString::fromLatin1(t.mid(t.indexOf('?') + 1));
}

} // namespace

// Sign-in, headers, failure styles, the shared re-login and the login state.
class MediaBrowserClientTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<LogCapture> m_log;

private Q_SLOTS:
    // Opened before the first test and kept to the last, beside the shorter captures that single
    // tests make for their own messages.
    void initTestCase() { m_log = std::make_unique<LogCapture>(); }
    // Runs after the last test. An empty text means that no token was found in the log gathered
    // over the whole class.
    void cleanupTestCase() { QCOMPARE(tokenInLog(*m_log), QString()); }

    // An empty extend or header cell leaves the rig's library untouched instead of storing an
    // empty text in it. The token column is the expected result, not an input.
    void headers_data()
    {
        QTest::addColumn<Flavor>("flavor");
        QTest::addColumn<QString>("extend");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("userAgent");
        QTest::addColumn<QString>("token"); // expected Token pair, empty for none
        QTest::newRow("emby without token") << Flavor::Emby << QString() << QString() << u"media-agent"_s << QString();
        QTest::newRow("jellyfin without token")
            << Flavor::Jellyfin << u"{\"userId\":\"u\"}"_s << QString() << u"media-agent"_s << QString();
        QTest::newRow("emby with token") << Flavor::Emby << u"{\"accessToken\":\"abc\"}"_s << QString()
                                         << u"media-agent"_s << u"abc"_s;
        // The library may replace the User-Agent and add headers of its own, but its authorisation
        // must lose even when written in lower case. The number 3 checks that a value that is not
        // text is sent as text.
        QTest::newRow("library headers win, except the authorisation")
            << Flavor::Jellyfin << u"{\"accessToken\":\"abc\"}"_s
            << u"{\"User-Agent\":\"Own/1\",\"authorization\":\"Basic eA==\",\"X-Extra\":3}"_s << u"Own/1"_s << u"abc"_s;
    }
    void headers()
    {
        QFETCH(Flavor, flavor);
        QFETCH(QString, extend);
        QFETCH(QString, header);
        QFETCH(QString, userAgent);
        QFETCH(QString, token);
        MediaBrowserRig rig(flavor);
        LibraryBean l = rig.library();
        if (!extend.isEmpty())
            l.extend = extend;
        if (!header.isEmpty())
            l.header = header;
        auto d = rig.driver(l);
        const HeaderMap h = QCoro::waitFor(d->buildHeaders());
        // The asynchronous and the direct way to the headers must agree, or requests would differ
        // depending on which one their caller uses.
        QCOMPARE(h, d->headers());
        QCOMPARE(h.value(u"User-Agent"_s), userAgent);
        QStringList authNames;
        // HTTP header names ignore case, so the loop looks for each spelling. A library's
        // "authorization" left beside the driver's "Authorization" would show as a second entry
        // and fail the comparison.
        for (auto it = h.begin(); it != h.end(); ++it)
            if (it.key().compare(u"authorization"_s, Qt::CaseInsensitive) == 0)
                authNames << it.key();
        QCOMPARE(authNames, QStringList{u"Authorization"_s});
        // For Emby the expected id comes from the driver's own function, so this comparison alone
        // proves little about it; the pattern further down checks its form. For Jellyfin the id is
        // compared with a fixed text.
        const QString deviceId = flavor == Flavor::Emby ? d->deviceId(u"Model~~~>?"_s) : u"TW9kZWx-fn4-Pw=="_s;
        // The comma inside the device name has to go out as %2C, because a bare comma separates
        // the pairs of this header.
        QString expected = u"MediaBrowser Client=\"Tavolen\",Device=\"Test%20Model%201%2C2\",DeviceId=\""_s + deviceId
                           + u"\",Version=\"1.2.3\""_s;
        if (!token.isEmpty())
            expected += u",Token=\""_s + token + u'"';
        QCOMPARE(h.value(u"Authorization"_s), expected);
        if (flavor == Flavor::Emby) {
            // The form of a name-based UUID: the third group starts with the version digit 5 and
            // the fourth with 8, 9, a or b, which marks the variant.
            QVERIFY(QRegularExpression(u"^[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s)
                        .match(deviceId)
                        .hasMatch());
            QCOMPARE(h.value(u"X-Emby-Authorization"_s), expected);
            QCOMPARE(h.contains(u"X-Emby-Token"_s), !token.isEmpty());
            // In the row without a token the header is absent and reads as an empty text, which
            // equals the empty token cell, so one comparison serves both cases.
            QCOMPARE(h.value(u"X-Emby-Token"_s), token);
        } else {
            QVERIFY(!h.contains(u"X-Emby-Authorization"_s));
            QVERIFY(!h.contains(u"X-Emby-Token"_s));
        }
        if (!header.isEmpty())
            QCOMPARE(h.value(u"X-Extra"_s), u"3"_s);
    }

    // A device that cannot be read must not stop requests. The headers are still built, with
    // "unknown" as the device and an empty version, and the reader's error goes to the log.
    void headersWithoutDeviceInformation()
    {
        MediaBrowserRig rig(Flavor::Jellyfin);
        auto d = rig.driver(rig.library());
        // Set before the first headers are asked for. The reader reports failure in two parts: the
        // text through the pointer and an empty optional as its result.
        d->setDeviceInfoReader([](QString *error) {
            *error = u"no model"_s;
            return std::optional<MediaBrowserDriver::DeviceInfo>();
        });
        LogCapture log;
        const HeaderMap h = d->makeHeaders(false);
        QCOMPARE(h.value(u"Authorization"_s),
                 u"MediaBrowser Client=\"Tavolen\",Device=\"unknown\",DeviceId=\"dW5rbm93bg==\",Version=\"\""_s);
        QVERIFY(log.contains(u"Emby headers error : no model"_s));
    }

    void signInStoresTheState_data() { flavors(); }
    void signInStoresTheState()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        LibraryBean l = rig.library();
        // The stored state holds one key the sign-in knows nothing of and one it must replace.
        // Afterwards keep is still 1, userId has changed from old to u-alice, and accessToken has
        // been added, so the answer is merged in and does not overwrite the whole state.
        l.extend = u"{\"keep\":1,\"userId\":\"old\"}"_s;
        auto d = rig.driver(l);
        LogCapture log;
        const DriverResult<LibraryBean> r = QCoro::waitFor(d->login());
        QVERIFY(r.success);
        const QJsonObject state = r.data->extendMap();
        QCOMPARE(state.value(u"userId"_s).toString(), u"u-alice"_s);
        QCOMPARE(state.value(u"accessToken"_s).toString(), kAliceToken);
        QCOMPARE(state.value(u"keep"_s).toInt(), 1);
        // The state is stored once, and the stored copy equals the one returned, so a restart
        // would continue with the same token.
        QCOMPARE(rig.saved.size(), 1);
        QCOMPARE(rig.saved.first().extendMap(), state);
        // A sign-in that worked is news, not an error: info, without a stack.
        QCOMPARE(log.count(d->driverName() + u" 登录成功 => "_s, LogLevel::Info), 1);
        QCOMPARE(log.count(d->driverName() + u" 登录成功 => "_s, LogLevel::Error), 0);
        for (const LogEntry &e : log.entries())
            if (e.message.contains(u"登录成功"_s))
                QVERIFY(e.stack.isEmpty());
        QVERIFY(log.contains(u"u-alice"_s));

        // The request that fetches a token must not send one itself, so its authorisation has no
        // Token pair.
        const FixtureRequest signIn = rig.fake.requestsTo(u"/Users/AuthenticateByName"_s).first();
        QVERIFY(!QString::fromUtf8(signIn.header("Authorization")).contains(u"Token="_s));
        const QString body = QString::fromUtf8(signIn.body);
        // The body is compared as text, so the order of the keys counts too. Emby gets the
        // password under two names, Jellyfin under one.
        QCOMPARE(body, flavor == Flavor::Emby ? u"{\"Username\":\"alice\",\"Pw\":\"pw\",\"Password\":\"pw\"}"_s
                                              : u"{\"Username\":\"alice\",\"Pw\":\"pw\"}"_s);
        // The next request carries the new token.
        QVERIFY(QCoro::waitFor(d->getVideoLibraries()).success);
    }

    void wrongPassword_data() { flavors(); }
    // The 401 here answers the sign-in itself, so it must not start the shared re-login that a 401
    // on another request starts. The message joins the translated text and the server's own words
    // with a comma.
    void wrongPassword()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        LibraryBean l = rig.library(u"alice"_s, u"nope"_s);
        l.extend = u"{\"userId\":\"u-alice\",\"accessToken\":\"stale\"}"_s;
        auto d = rig.driver(l);
        const DriverResult<LibraryBean> r = QCoro::waitFor(d->login());
        QVERIFY(!r.success);
        QCOMPARE(r.code, 401);
        QCOMPARE(*r.message, translate(u"login_fail"_s) + u",Invalid username or password entered."_s);
        QVERIFY(!d->library().extend); // the server refused: the state is gone (in memory)
        QVERIFY(rig.saved.isEmpty());
        // The wait keeps the event loop running, so a late request would really be sent and
        // counted; comparing at once could miss it.
        QTest::qWait(50); // no second sign-in follows
        QCOMPARE(rig.fake.signInCount(), 1);
    }

    // A 200 answer that names no user id and token is no sign-in: the login state and the stored
    // record stay as they were.
    void signInWithoutAUserFails_data()
    {
        QTest::addColumn<Flavor>("flavor");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<FixtureResponse::Cut>("cut");
        // A complete, valid answer. The rows that cut it fail only because of the cut, so a driver
        // that accepted the part it received would be found out.
        const QByteArray full =
            "{\"User\":{\"Name\":\"alice\",\"Id\":\"u-new\"},\"AccessToken\":\"tok-new\",\"ServerId\":\"srv1\"}";
        for (const auto &[flavor, tag] : {std::pair(Flavor::Emby, "emby"), std::pair(Flavor::Jellyfin, "jellyfin")}) {
            // The tag is captured under a new name because C++17 does not let a lambda capture a
            // structured binding directly. The reference in the return type is needed as well:
            // without it the row would be returned by value, and the cells streamed after it have
            // to reach the row Qt Test keeps.
            const auto row = [flavorTag = tag](const char *name) -> QTestData & {
                return QTest::addRow("%s: %s", flavorTag, name);
            };
            row("HTML page") << flavor << QByteArray("text/html") << QByteArray("<html><body>Sign in</body></html>")
                             << FixtureResponse::Cut::None;
            row("cut body") << flavor << QByteArray("application/json") << full << FixtureResponse::Cut::ShortBody;
            row("reset after the headers")
                << flavor << QByteArray("application/json") << full << FixtureResponse::Cut::ResetAfterHeaders;
            // The first 40 bytes end just inside the AccessToken key, after the user's id. HTTP
            // sees a whole answer here, so only the JSON parser can notice that something is
            // missing.
            row("truncated JSON") << flavor << QByteArray("application/json") << full.left(40)
                                  << FixtureResponse::Cut::None;
            row("empty object") << flavor << QByteArray("application/json") << QByteArray("{}")
                                << FixtureResponse::Cut::None;
            row("user without an id") << flavor << QByteArray("application/json")
                                      << QByteArray("{\"User\":{\"Name\":\"alice\"},\"AccessToken\":\"tok-new\"}")
                                      << FixtureResponse::Cut::None;
            row("no token") << flavor << QByteArray("application/json") << QByteArray("{\"User\":{\"Id\":\"u-new\"}}")
                            << FixtureResponse::Cut::None;
        }
    }
    // Differs from wrongPassword in what is left behind. There the server gave a verdict and the
    // state is dropped; here nothing usable was said, so the old user and token stay in use.
    void signInWithoutAUserFails()
    {
        QFETCH(Flavor, flavor);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(FixtureResponse::Cut, cut);
        MediaBrowserRig rig(flavor);
        FixtureResponse answer = FixtureResponse::empty(200).withHeader("Content-Type", contentType);
        answer.body = body;
        answer.cutOff(cut);
        // Replaces the fake's own sign-in answer, so it has to be set before login is called.
        rig.fake.server().route("POST", rig.fake.prefix() + u"/Users/AuthenticateByName"_s, answer);
        LibraryBean l = rig.library();
        const QString before = u"{\"userId\":\"u-old\",\"accessToken\":\"old\"}"_s;
        l.extend = before;
        auto d = rig.driver(l);
        LogCapture log;
        const DriverResult<LibraryBean> r = QCoro::waitFor(d->login());
        QVERIFY(!r.success);
        // The code is -1 although the HTTP status was 200, so a caller cannot take the failure for
        // a server answer.
        QCOMPARE(r.code, -1);
        QVERIFY2(r.message->startsWith(translate(u"login_fail"_s) + u','), qPrintable(*r.message));
        // Compared as text and not as parsed JSON: the stored state must not even be written anew.
        QCOMPARE(d->library().extend, std::optional<QString>(before));
        QCOMPARE(d->accessToken(), u"old"_s);
        QVERIFY(rig.saved.isEmpty());
        QVERIFY(!log.contains(d->driverName() + u" 登录成功 => "_s));
        QVERIFY(log.contains(d->driverName() + u" 登录失败 => "_s));
    }

    // The server dropped the token (a restart): the request that meets the 401 signs in once and
    // is sent again with the new token, and answers the data.
    void refusedTokenSignsInAndRepeats_data() { flavors(); }
    void refusedTokenSignsInAndRepeats()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        auto d = rig.signedIn();
        // Drops whatever was saved before, so the single entry checked below can only come from
        // the renewed sign-in.
        rig.saved.clear();
        rig.fake.expireTokens(u"alice"_s, kRenewedToken);
        LogCapture log;
        const DriverResult<QList<CategoryBean>> r = QCoro::waitFor(d->getVideoLibraries());
        QVERIFY(r.success);
        QVERIFY(!r.data->isEmpty());
        QCOMPARE(rig.fake.signInCount(), 1);
        // The two drivers ask for the views under different paths. The server's prefix is left off
        // in requestsTo, while route needs it.
        const QString views = flavor == Flavor::Emby ? u"/Users/u-alice/Views"_s : u"/Users/u-alice/items"_s;
        const QList<FixtureRequest> sent = rig.fake.requestsTo(views);
        QCOMPARE(sent.size(), 2);
        // The order matters: the first request still carries the token that was dropped, and only
        // the repeat carries the new one. Two requests with the new token would mean the 401 was
        // never met.
        QCOMPARE(rig.fake.tokenOf(sent.at(0)), kAliceToken);
        QCOMPARE(rig.fake.tokenOf(sent.at(1)), kRenewedToken);
        QCOMPARE(log.count(u"token失效："_s), 1);
        QCOMPARE(d->accessToken(), kRenewedToken);
        QCOMPARE(rig.saved.size(), 1); // the new login state is stored
        QCOMPARE(rig.saved.constLast().extendMap().value(u"accessToken"_s).toString(), kRenewedToken);
        QTest::qWait(50); // nothing more follows
        QCOMPARE(rig.fake.signInCount(), 1);
        QCOMPARE(rig.fake.requestsTo(views).size(), 2);
    }

    // Five browses answered 401 at once share one sign-in, in both failure styles, and each is
    // repeated once.
    void parallelRejectionsShareOneSignIn_data() { flavors(); }
    void parallelRejectionsShareOneSignIn()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        auto d = rig.signedIn();
        rig.fake.expireTokens(u"alice"_s, kRenewedToken);
        CategoryBean view{u"v-box"_s, u"Collections"_s, std::nullopt, u"boxsets"_s};
        // A QCoro task starts to run when it is created, not when it is waited for. Filling the
        // vector first therefore has five requests under way together; waiting inside the first
        // loop would send them one after another and test nothing shared.
        std::vector<QCoro::Task<DriverResult<VideoPageBean>>> pages;
        for (int i = 0; i < 5; ++i)
            pages.push_back(d->getVideoList(view, 0));
        for (auto &t : pages) {
            // A task can only be moved, and waiting for it uses it up.
            const DriverResult<VideoPageBean> r = QCoro::waitFor(std::move(t));
            QVERIFY(r.success);
            QVERIFY(!r.data->items.isEmpty());
        }
        // The mark of a running sign-in must be cleared at the end, or later requests could go on
        // waiting for a sign-in that is already over.
        QVERIFY(!d->isLoginRunning());
        QTest::qWait(50); // no second sign-in follows
        QCOMPARE(rig.fake.signInCount(), 1);
        const QList<FixtureRequest> sent = rig.fake.requestsTo(u"/Users/u-alice/Items"_s);
        // Five requests are refused and each is sent again, which makes ten. Five of these carry
        // the new token, so no browse was repeated twice and none was left out.
        QCOMPARE(sent.size(), 10);
        int renewed = 0;
        for (const FixtureRequest &r : sent)
            renewed += rig.fake.tokenOf(r) == kRenewedToken ? 1 : 0;
        QCOMPARE(renewed, 5);
        QCOMPARE(d->accessToken(), kRenewedToken);
    }

    // A server that refuses the new token as well: the second 401 is the answer, after one
    // sign-in and one repeat, and nothing goes on in a loop. A sign-in the server refuses ends
    // the request without a repeat.
    void secondRefusalFails_data() { flavors(); }
    void secondRefusalFails()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        auto d = rig.signedIn();
        CategoryBean view{u"v-box"_s, u"Collections"_s, std::nullopt, u"boxsets"_s};
        const QString items = rig.fake.prefix() + u"/Users/u-alice/Items"_s;
        // This fixed answer refuses the items whatever token is sent, while the sign-in path still
        // works. That gives the case where a fresh token does not help.
        rig.fake.server().route("GET", items, FixtureResponse::text("Access token is invalid or expired.", 401));
        const DriverResult<VideoPageBean> r = QCoro::waitFor(d->getVideoList(view, 0));
        QVERIFY(!r.success);
        // The two failure styles: the Emby driver passes the status on as the code, while the
        // Jellyfin driver reports -1 and names the status only in the text. Code that looks for
        // 401 in the result must allow for this.
        if (flavor == Flavor::Emby) {
            QCOMPARE(r.code, 401);
            QCOMPARE(*r.message, u"Unauthorized"_s);
        } else {
            QCOMPARE(r.code, -1);
            QVERIFY(r.message->contains(u"401"_s));
        }
        QTest::qWait(100); // nothing more follows
        QCOMPARE(rig.fake.signInCount(), 1);
        QCOMPARE(rig.fake.requestsTo(u"/Users/u-alice/Items"_s).size(), 2);
        QVERIFY(!d->isLoginRunning());

        // The password changed on the server: the sign-in fails and the request is not repeated.
        rig.fake.server().clearRequests();
        // Changes the driver's own library and not the copy it was made from, so the next sign-in
        // sends the wrong password. That sign-in is refused, and the items request stays at one
        // because there is no new token to repeat it with.
        d->library().password = u"changed"_s;
        const DriverResult<VideoPageBean> refused = QCoro::waitFor(d->getVideoList(view, 0));
        QVERIFY(!refused.success);
        QTest::qWait(100);
        QCOMPARE(rig.fake.signInCount(), 1); // counted since the requests were cleared
        QCOMPARE(rig.fake.requestsTo(u"/Users/u-alice/Items"_s).size(), 1);
    }

    // What adding a library shows when it fails: a translated text by cause, with the host where
    // the server could not be reached or understood; never the server's body nor a code.
    void addingFailuresSayWhy_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("textKey");
        QTest::newRow("401") << u"401"_s << u"login_rejected"_s;
        QTest::newRow("403") << u"403"_s << u"login_rejected"_s;
        QTest::newRow("refused") << u"refused"_s << u"server_unreachable"_s;
        QTest::newRow("time-out") << u"time-out"_s << u"server_unreachable"_s;
        QTest::newRow("HTML body") << u"html"_s << u"server_answer_unreadable"_s;
        QTest::newRow("200 with nothing") << u"empty"_s << u"server_answer_unreadable"_s;
    }
    // Each failure is brought about in its own way, turned into the text a user would see, and
    // compared with the translation for its cause. The stage passed along says whether reaching
    // the server or signing in failed.
    void addingFailuresSayWhy()
    {
        QFETCH(QString, failure);
        QFETCH(QString, textKey);
        MediaBrowserRig rig(Flavor::Emby);
        LanguageService language{nullptr};
        // With Chinese texts, an English word found by the last loop must have come from a raw
        // error and not from the translation.
        language.setLanguage(u"zh_CN"_s);
        const QString loginPath = u"/emby/Users/AuthenticateByName"_s;
        LibraryBean l = rig.library();
        QString text;
        if (failure == u"time-out"_s) {
            // The client's own time-out, as the transfer ends after 15 s without data.
            HttpResponse silent;
            // The failed response is built by hand with the client's own time-out error, so the
            // test need not wait out the real limit. From there it takes the path of a real
            // failure: a text, a cause, and then the text for the user.
            silent.error = HttpClient::timeoutError(HttpClientFactory::kTimeoutMs);
            const auto r = DriverResult<QVariant>::fail(httpFailureText(silent)).because(failureCauseOf(silent));
            text = userFailureText(r, FailureStage::Availability, failureHost(l.urlText()));
        } else if (failure == u"refused"_s) {
            // Must be set before the driver is made and before the host is read, since the text
            // has to name the address that was really tried.
            l.url = u"http://127.0.0.1:"_s + QString::number(closedPort());
            const DriverResult<QVariant> r = QCoro::waitFor(rig.driver(l)->checkAvailable());
            QVERIFY(!r.success);
            text = userFailureText(r, FailureStage::Availability, failureHost(l.urlText()));
        } else {
            if (failure == u"401"_s)
                l.password = u"wrong"_s;
            else if (failure == u"403"_s)
                rig.fake.server().route("POST", loginPath, FixtureResponse::text("Forbidden for this user", 403));
            else if (failure == u"html"_s)
                rig.fake.server().route("POST", loginPath,
                                        FixtureResponse::text("<html><body>Sign in to the proxy</body></html>"));
            else
                rig.fake.server().route("POST", loginPath, FixtureResponse::empty(200));
            auto d = rig.driver(l);
            // The server is reachable in these rows and only the sign-in path answers badly, so
            // this first check must pass. It makes sure the failure belongs to the login stage.
            QVERIFY(QCoro::waitFor(d->checkAvailable()).success);
            const DriverResult<LibraryBean> r = QCoro::waitFor(d->login());
            QVERIFY(!r.success);
            text = userFailureText(r, FailureStage::Login, failureHost(l.urlText()));
        }
        const QString host = failureHost(l.urlText());
        QCOMPARE(text, translate(textKey, {{u"host"_s, host}}));
        // The text for a refused account does not have to name a host; the others must, so the
        // user can see which address to check.
        if (textKey != u"login_rejected"_s)
            QVERIFY(text.contains(host));
        QString rest = text;
        rest.remove(host); // its port may hold any digits
        // These pieces would show that a code or the server's words had leaked through. The host
        // had to go first: a port such as 40312 contains 403 and would fail the test by chance.
        for (const QString &raw :
             {u"401"_s, u"403"_s, u"-1"_s, u"Invalid"_s, u"Forbidden"_s, u"html"_s, u"refused"_s, u"timed out"_s})
            QVERIFY2(!rest.contains(raw, Qt::CaseInsensitive), qPrintable(text));
    }

    // A refused connection or a time-out is no verdict on the account.
    void networkFailuresKeepTheLoginState_data() { flavors(); }
    // The counterpart of wrongPassword: with no answer from a server the stored token must
    // survive, or a short loss of the network would sign the user out. The code is -1 for both
    // calls.
    void networkFailuresKeepTheLoginState()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        LibraryBean l = rig.library();
        l.url = u"http://127.0.0.1:"_s + QString::number(closedPort());
        l.extend = u"{\"userId\":\"u-alice\",\"accessToken\":\"kept\"}"_s;
        auto d = rig.driver(l);
        const DriverResult<QVariant> available = QCoro::waitFor(d->checkAvailable());
        QVERIFY(!available.success);
        QCOMPARE(available.code, -1);
        const DriverResult<LibraryBean> login = QCoro::waitFor(d->login());
        QVERIFY(!login.success);
        QCOMPARE(login.code, -1);
        QVERIFY(login.message->startsWith(translate(u"login_fail"_s) + u','));
        QCOMPARE(d->accessToken(), u"kept"_s);
    }

    void availabilityAndSummary_data() { flavors(); }
    void availabilityAndSummary()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        auto d = rig.signedIn();
        QVERIFY(QCoro::waitFor(d->checkAvailable()).success);
        // The summary joins what the server says of itself with its item counts, so both parts are
        // checked.
        const DriverResult<ServerInfoBean> s = QCoro::waitFor(d->getServerSummary());
        QVERIFY(s.success);
        QCOMPARE(s.data->serverName, flavor == Flavor::Emby ? u"Fake Emby"_s : u"Fake Jellyfin"_s);
        QCOMPARE(s.data->episodeCount, 12);
        // A counts answer of 404 is an error, not a summary of zeros; 204 is an empty summary.
        rig.fake.server().route("GET", rig.fake.prefix() + u"/Items/Counts"_s, FixtureResponse::empty(404));
        QVERIFY(!QCoro::waitFor(d->getServerSummary()).success);
        // Takes the place of the 404 set just before on the same path, so the order of these two
        // steps matters. The first must fail and the second must succeed with zeros.
        rig.fake.server().route("GET", rig.fake.prefix() + u"/Items/Counts"_s, FixtureResponse::empty(204));
        const DriverResult<ServerInfoBean> empty = QCoro::waitFor(d->getServerSummary());
        QVERIFY(empty.success);
        QCOMPARE(empty.data->movieCount, 0);
    }

    // Two libraries of one server share the client, never the token.
    void twoAccountsOnOneServer()
    {
        MediaBrowserRig rig(Flavor::Emby);
        auto alice = rig.signedIn();
        auto bob = rig.signedIn(u"bob"_s, u"pw2"_s);
        // Compares the client objects themselves: two drivers for one server hold the same one,
        // which is why the tokens have to travel with each request and cannot be kept in the
        // client.
        QCOMPARE(alice->client(), bob->client());
        // All three are started before any is waited for, with the second account in the middle,
        // so the shared client has requests of both users under way together.
        auto a = alice->getVideoLibraries();
        auto b = bob->getVideoLibraries();
        auto a2 = alice->getResumeList();
        QVERIFY(QCoro::waitFor(std::move(a)).success);
        QVERIFY(QCoro::waitFor(std::move(b)).success);
        QVERIFY(QCoro::waitFor(std::move(a2)).success);
        const auto requests = rig.fake.server().requests();
        // Exactly three: one per call, with no sign-in among them that could hide a mixed-up token
        // by renewing it.
        QCOMPARE(requests.size(), 3);
        for (const FixtureRequest &r : requests) {
            // The user id in the path tells whose request it is. The order of arrival is not
            // relied on, as the three run side by side.
            const bool forBob = r.path.contains(u"u-bob"_s);
            QCOMPARE(QString::fromUtf8(r.header("X-Emby-Token")), forBob ? kBobToken : kAliceToken);
            QVERIFY(QString::fromUtf8(r.header("X-Emby-Authorization"))
                        .contains(u"Token=\""_s + (forBob ? kBobToken : kAliceToken)));
        }
    }
};

// Views, filter rows, pages, newest items and search against the fake servers.
class MediaBrowserBrowseTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<LogCapture> m_log;

private Q_SLOTS:
    void initTestCase() { m_log = std::make_unique<LogCapture>(); }
    void cleanupTestCase() { QCOMPARE(tokenInLog(*m_log), QString()); }

    // Before the first sign-in no user id is stored: the requests that name the user fail with
    // the not-signed-in text and none goes out (with "null" in the user's place), music included.
    void nothingNamesAMissingUser_data()
    {
        QTest::addColumn<FakeMediaBrowserServer::Flavor>("flavor");
        QTest::addColumn<QString>("extend");
        // Each flavor gets four states that differ in form but mean the same: no state, a token
        // with no user key, a null user and an empty user. A token alone does not count as signed
        // in.
        for (const auto &[name, flavor] : {std::pair{"emby", Flavor::Emby}, std::pair{"jellyfin", Flavor::Jellyfin}}) {
            QTest::addRow("%s, nothing stored", name) << flavor << QString();
            QTest::addRow("%s, token without user", name) << flavor << u"{\"accessToken\":\"t\"}"_s;
            QTest::addRow("%s, null user", name) << flavor << u"{\"userId\":null,\"accessToken\":\"t\"}"_s;
            QTest::addRow("%s, empty user", name) << flavor << u"{\"userId\":\"\",\"accessToken\":\"t\"}"_s;
        }
    }
    void nothingNamesAMissingUser()
    {
        QFETCH(Flavor, flavor);
        QFETCH(QString, extend);
        MediaBrowserRig rig(flavor);
        LibraryBean l = rig.library();
        if (!extend.isEmpty())
            l.extend = extend;
        auto d = rig.driver(l);
        const CategoryBean box{u"v-box"_s, u"Collections"_s, std::nullopt, u"boxsets"_s};
        const QString text = translate(u"library_not_signed_in"_s);
        // Keeps the optional message of each call, so a call that wrongly succeeds without a
        // message shows up as "-" with its index in the loop below.
        QList<std::optional<QString>> messages;
        messages << QCoro::waitFor(d->getVideoLibraries()).message;
        messages << QCoro::waitFor(d->getVideoList(box, 0)).message;
        messages << QCoro::waitFor(d->getLatestVideos(box)).message;
        messages << QCoro::waitFor(d->searchVideo(nullptr, u"a"_s)).message;
        messages << QCoro::waitFor(d->getGenreOptions(box.id)).message;
        // The empty bean has no id either, yet the answer must be the not-signed-in text: the
        // missing user is reported before anything about the item.
        messages << QCoro::waitFor(d->getVideoDetail(VideoBean{})).message;
        messages << QCoro::waitFor(d->getRandomVideos()).message;
        messages << QCoro::waitFor(d->getResumeList()).message;
        // Music: the views and every list or item read under the user.
        messages << QCoro::waitFor(d->getMusicLibraries()).message;
        messages << QCoro::waitFor(d->getPlaylists(1, 50)).message;
        messages << QCoro::waitFor(d->getAlbumList(1, 30)).message;
        messages << QCoro::waitFor(d->getMusicList(QString(), 1, 30, u"SortName"_s, u"Ascending"_s)).message;
        messages << QCoro::waitFor(d->getAlbumDetail(u"al1"_s)).message;
        messages << QCoro::waitFor(d->getPlaylistDetail(u"pl1"_s)).message;
        MusicBean song;
        song.id = u"m1"_s;
        messages << QCoro::waitFor(d->getMusicDetail(song)).message;
        for (qsizetype i = 0; i < messages.size(); ++i)
            QVERIFY2(messages[i] == text, qPrintable(QString::number(i) + u": "_s + messages[i].value_or(u"-"_s)));
        // These two return plain values with no message to check. Without a user the folder gives
        // an empty list and the series comes back as it was.
        QVERIFY(QCoro::waitFor(d->getFolderItems(u"f1"_s)).isEmpty());
        VideoBean series;
        series.id = u"s1"_s;
        QCOMPARE(QCoro::waitFor(d->applyNextUp(series)).id, u"s1"_s);
        // The count covers the whole test: not one of the calls above may have reached the server,
        // not even to try a sign-in.
        QCOMPARE(rig.fake.server().requests().size(), 0);
    }

    void pageQueries_data() { flavors(); }
    void pageQueries()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        auto d = rig.signedIn();
        const CategoryBean box{u"v-box"_s, u"Collections"_s, std::nullopt, u"boxsets"_s};
        // Filters go out in the order they were set.
        FilterMap filter;
        filter.insert(u"SortBy"_s, u"SortName"_s);
        filter.insert(u"GenreIds"_s, u"g1"_s);
        // Set last, yet in the query below it stands first. The item type has a fixed place there
        // and replaces the view's default of Series, while SortBy and GenreIds follow in the order
        // they were set.
        filter.insert(u"IncludeItemTypes"_s, u"Movie"_s);
        const DriverResult<VideoPageBean> first = QCoro::waitFor(d->getVideoList(box, 0, filter));
        QVERIFY(first.success);
        QCOMPARE(first.data->total, FakeMediaBrowserServer::kPageItemCount);
        QCOMPARE(first.data->items.size(), 30);
        const DriverResult<VideoPageBean> second = QCoro::waitFor(d->getVideoList(box, 30));
        // The first page holds 30 items and the second starts at 30, so the 15 left over show that
        // the start index is honoured and that a short last page is no error.
        QCOMPARE(second.data->items.size(), 15);

        const auto requests = rig.fake.requestsTo(u"/Users/u-alice/Items"_s);
        QCOMPARE(requests.size(), 2);
        // The field names form one value, so the commas between them go out as %2C. Only the Emby
        // driver asks for the rating.
        const QString fields = u"Overview%2CGenres%2CParentIndexNumber%2CIndexNumber%2CRunTimeTicks%2CPremiereDate%2C"
                               "ProductionYear%2CProductionLocations"_s
                               + (flavor == Flavor::Emby ? u"%2CCommunityRating"_s : QString());
        QCOMPARE(queryOf(requests[0]), u"ParentId=v-box&Recursive=true&StartIndex=0&Limit=30&Fields="_s + fields
                                           + u"&IncludeItemTypes=Movie&SortBy=SortName&GenreIds=g1"_s);
        QCOMPARE(queryOf(requests[1]), u"ParentId=v-box&Recursive=true&StartIndex=30&Limit=30&Fields="_s + fields
                                           + u"&IncludeItemTypes=Series"_s);
    }

    void searchEncodesTheKeyword_data() { flavors(); }
    void searchEncodesTheKeyword()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        auto d = rig.signedIn();
        const DriverResult<QList<VideoBean>> r = QCoro::waitFor(d->searchVideo(nullptr, u"C++ 1"_s));
        QVERIFY(r.success);
        QCOMPARE(r.data->size(), 1);
        QCOMPARE(r.data->first().name, u"Arrival"_s);
        const FixtureRequest sent = rig.fake.server().requests().constLast();
        QCOMPARE(sent.path, flavor == Flavor::Emby ? u"/emby/Users/u-alice/Items"_s : u"/Search/Hints"_s);
        // The plus signs must become %2B, since many servers read a bare plus in a query as a
        // space and would search for the wrong word. The space itself goes out as %20. Only the
        // start of the query is compared.
        QVERIFY2(queryOf(sent).startsWith(
                     u"SearchTerm=C%2B%2B%201&IncludeItemTypes=Movie%2CSeries&Limit=30&UserId=u-alice"_s),
                 sent.target.constData());
        if (flavor == Flavor::Jellyfin)
            QCOMPARE(r.data->first().cover, QString()); // hints without ImageTags have no cover
    }

    void views_data() { flavors(); }
    void views()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        auto d = rig.signedIn();
        const DriverResult<QList<CategoryBean>> r = QCoro::waitFor(d->getVideoLibraries());
        QVERIFY(r.success);
        QStringList ids;
        // Joins id and type into one text, so a single comparison covers order, ids and types. A
        // view without a type gives an empty part after the colon, as in "v-mixed:".
        for (const CategoryBean &c : *r.data)
            ids << c.id + u':' + c.typeText();
        QCOMPARE(ids, (QStringList{u"v-movies:movies"_s, u"v-shows:tvshows"_s, u"v-box:boxsets"_s, u"v-mixed:"_s}));
        QCOMPARE(r.data->first().cover,
                 rig.fake.baseUrl() + rig.fake.prefix()
                     + u"/Items/v-movies/Images/Primary?tag=vt-v-movies&maxWidth=854&maxHeight=480&quality=90"_s);
    }

    void filterRows()
    {
        MediaBrowserRig rig(Flavor::Jellyfin);
        auto d = rig.signedIn();
        const DriverResult<QList<FilterGroupBean>> r =
            QCoro::waitFor(d->getFilters(CategoryBean{u"v-movies"_s, u"Movies"_s, std::nullopt, u"movies"_s}));
        QVERIFY(r.success);
        QStringList keys;
        for (const FilterGroupBean &g : *r.data)
            keys << g.key;
        QCOMPARE(keys, (QStringList{u"GenreIds"_s, u"Years"_s, u"SortBy"_s, u"SortOrder"_s})); // no tags: no row
        // Every row has a title of its own.
        QStringList titles;
        for (const FilterGroupBean &g : *r.data)
            titles << g.title;
        QCOMPARE(titles, (QStringList{translate(u"type"_s), translate(u"year"_s), translate(u"sort"_s),
                                      translate(u"order"_s)}));
        // A set drops duplicates, so equal sizes prove that no two rows share a title, whatever
        // the translations are.
        QCOMPARE(QSet<QString>(titles.begin(), titles.end()).size(), titles.size());
        const FilterGroupBean genres = r.data->at(0);
        QCOMPARE(genres.options.size(), 3);
        // The first option has an empty value and stands for no filter, so three options mean two
        // genres from the server. Code that reads the genres by index has to start at 1.
        QCOMPARE(genres.options[0], (OptionBean{QString(), translate(u"all"_s)}));
        QCOMPARE(genres.options[1], (OptionBean{u"g1"_s, u"Drama"_s}));
        QCOMPARE(r.data->at(1).options[1], (OptionBean{u"2019"_s, u"2019"_s}));
        QCOMPARE(r.data->at(2).options.size(), 18);
        // One sort option may name two fields joined by a comma, so its value must be passed on
        // whole and not split.
        QCOMPARE(r.data->at(2).options[17].value, u"DateLastContentAdded,SortName"_s);
        const FixtureRequest genreQuery = rig.fake.requestsTo(u"/Genres"_s).first();
        QCOMPARE(queryOf(genreQuery), u"Recursive=true&SortBy=SortName&SortOrder=Ascending&ParentId=v-movies&"
                                      "IncludeItemTypes=Movie%2CSeries&StartIndex=0&Limit=50&userId=u-alice"_s);
    }

    // A malformed item is left out; the rest of the page stays.
    void malformedItemIsSkipped_data() { flavors(); }
    void malformedItemIsSkipped()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        QJsonArray items{QJsonObject{{u"Id"_s, u"a"_s}, {u"Name"_s, u"Fine"_s}},
                         // Jellyfin names are text; an Emby image needs a text id.
                         QJsonObject{{u"Id"_s, 12},
                                     {u"Name"_s, 12},
                                     {u"ImageTags"_s, QJsonObject{{u"Primary"_s, u"t"_s}}}},
                         QJsonObject{{u"Id"_s, u"c"_s}, {u"Name"_s, u"Also fine"_s}}};
        rig.fake.setPageItems(items);
        auto d = rig.signedIn();
        const DriverResult<VideoPageBean> r =
            QCoro::waitFor(d->getVideoList(CategoryBean{u"v-box"_s, u"B"_s, std::nullopt, std::nullopt}, 0));
        QVERIFY(r.success);
        // Two of three items remain, and the second is the one after the malformed item. Reading
        // goes on past the bad entry and does not stop there.
        QCOMPARE(r.data->items.size(), 2);
        QCOMPARE(r.data->items[1].id, u"c"_s);
    }

    // An answer that breaks off is a failure with no answer's code, never an empty or half list.
    void cutAnswersAreFailures_data()
    {
        QTest::addColumn<Flavor>("flavor");
        QTest::addColumn<FixtureResponse::Cut>("cut");
        for (const auto &[flavor, tag] : {std::pair(Flavor::Emby, "emby"), std::pair(Flavor::Jellyfin, "jellyfin")}) {
            QTest::addRow("%s: Content-Length not reached", tag) << flavor << FixtureResponse::Cut::ShortBody;
            QTest::addRow("%s: chunked without the last chunk", tag)
                << flavor << FixtureResponse::Cut::UnfinishedChunks;
            QTest::addRow("%s: reset after the headers", tag) << flavor << FixtureResponse::Cut::ResetAfterHeaders;
        }
    }
    // The bodies are valid empty lists when whole. With chunks the complete JSON may already be
    // there when the connection ends, so the parser alone would see a good empty answer; the
    // failure has to come from the transfer.
    void cutAnswersAreFailures()
    {
        QFETCH(Flavor, flavor);
        QFETCH(FixtureResponse::Cut, cut);
        MediaBrowserRig rig(flavor);
        auto d = rig.signedIn();
        const QString items = rig.fake.prefix() + u"/Users/u-alice/Items"_s;
        rig.fake.server().route("GET", items,
                                FixtureResponse::json("{\"Items\":[],\"TotalRecordCount\":0}").cutOff(cut));
        // The Jellyfin driver reads the newest items from this path, as newestItems checks, so
        // both paths are cut to cover both flavors.
        rig.fake.server().route("GET", items + u"/Latest"_s, FixtureResponse::json("[]").cutOff(cut));
        const CategoryBean movies{u"v-movies"_s, u"M"_s, std::nullopt, u"movies"_s};
        const DriverResult<QList<VideoBean>> newest = QCoro::waitFor(d->getLatestVideos(movies));
        QVERIFY(!newest.success);
        QCOMPARE(newest.code, -1);
        const DriverResult<VideoPageBean> page = QCoro::waitFor(d->getVideoList(movies, 0));
        QVERIFY(!page.success);
        QCOMPARE(page.code, -1);
    }

    // The grid asks for the next page where the server's page ended, so an item skipped as
    // malformed makes no later item show twice.
    void pagingPastAMalformedItem_data() { flavors(); }
    void pagingPastAMalformedItem()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        QJsonArray items;
        // Item 7 is malformed for both flavors, so of the 45 entries 44 can be shown. The others
        // have an id of their own, which lets a repeat be noticed.
        for (int n = 0; n < 45; ++n)
            items.append(n == 7 ? QJsonObject{{u"Id"_s, 12},
                                              {u"Name"_s, 12},
                                              {u"ImageTags"_s, QJsonObject{{u"Primary"_s, u"t"_s}}}}
                                : QJsonObject{{u"Id"_s, u"i%1"_s.arg(n)}, {u"Name"_s, u"Item %1"_s.arg(n)}});
        rig.fake.setPageItems(items);
        auto d = rig.signedIn();
        const CategoryBean box{u"v-box"_s, u"B"_s, std::nullopt, u"boxsets"_s};
        QStringList ids;
        qint64 start = 0; // as the category grid pages an Emby or Jellyfin view
        for (int page = 0; page < 3; ++page) {
            const DriverResult<VideoPageBean> r = QCoro::waitFor(d->getVideoList(box, static_cast<int>(start)));
            QVERIFY(r.success);
            for (const VideoBean &v : r.data->items)
                ids << v.id;
            QVERIFY(r.data->nextStartIndex);
            // The next start comes from the server's page and not from the number of items shown.
            // The first page covers 0 to 29 but yields 29 items; counting those would ask from 29
            // and show item 29 twice.
            start = *r.data->nextStartIndex;
        }
        QCOMPARE(ids.size(), 44);
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 44);
        QStringList starts;
        for (const FixtureRequest &sent : rig.fake.requestsTo(u"/Users/u-alice/Items"_s))
            starts << sent.queryValue(u"StartIndex"_s);
        // The third request starts at 45, just past the end, and still succeeds with no items, so
        // a caller that asks once too often gets an empty page.
        QCOMPARE(starts, (QStringList{u"0"_s, u"30"_s, u"45"_s}));
    }

    void newestItems_data() { flavors(); }
    void newestItems()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        auto d = rig.signedIn();
        const DriverResult<QList<VideoBean>> r =
            QCoro::waitFor(d->getLatestVideos(CategoryBean{u"v-movies"_s, u"M"_s, std::nullopt, u"movies"_s}));
        QVERIFY(r.success);
        const FixtureRequest sent = rig.fake.server().requests().constLast();
        // Emby answers with a normal item page sorted by the date added, Jellyfin with its own
        // list of newest items. That is why the sizes and the checks on the request differ.
        if (flavor == Flavor::Emby) {
            QCOMPARE(r.data->size(), 30);
            QVERIFY(queryOf(sent).endsWith(
                u"&IncludeItemTypes=Movie&SortBy=DateCreated%2CSortName&SortOrder=Descending"_s));
            // A rejected token under the plain style as well: one sign-in, and the row answers.
            rig.fake.expireTokens(u"alice"_s, kRenewedToken);
            const DriverResult<QList<VideoBean>> f =
                QCoro::waitFor(d->getLatestVideos(CategoryBean{u"v-movies"_s, u"M"_s, std::nullopt, u"movies"_s}));
            QVERIFY(f.success);
            QCOMPARE(f.data->size(), 30);
            QCOMPARE(rig.fake.signInCount(), 1);
        } else {
            QCOMPARE(r.data->size(), 3);
            QCOMPARE(sent.path, u"/Users/u-alice/Items/Latest"_s);
        }
    }
};

// Item mapping without a server: types, images, years, genres and continue-watching cards.
class MediaBrowserItemTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mediaTypes_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // The names match by exact spelling: "TV" and "tv" are both known, but "MOVIE" is not the
        // same as "movie". What is not known, the empty text included, becomes "Unknown" and not
        // an error.
        for (const auto &[in, out] : QList<std::pair<QString, QString>>{{u"movie"_s, u"Movie"_s},
                                                                        {u"Movie"_s, u"Movie"_s},
                                                                        {u"TV"_s, u"Series"_s},
                                                                        {u"tv"_s, u"Series"_s},
                                                                        {u"Series"_s, u"Series"_s},
                                                                        {u"Audio"_s, u"Audio"_s},
                                                                        {u"MOVIE"_s, u"Unknown"_s},
                                                                        {u"Episode"_s, u"Unknown"_s},
                                                                        {QString(), u"Unknown"_s}})
            QTest::newRow(qPrintable(in.isEmpty() ? u"empty"_s : in)) << in << out;
    }
    void mediaTypes()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(normalizeMediaType(in), out);
    }

    // One type is renamed, one passes unchanged, and one that is not supported gives no value, the
    // same result as a type that was not set at all.
    void collectionTypes()
    {
        QCOMPARE(normalizeCollectionType(u"music"_s), u"musics"_s);
        QCOMPARE(normalizeCollectionType(u"boxsets"_s), u"boxsets"_s);
        QCOMPARE(normalizeCollectionType(u"playlists"_s), std::nullopt);
        QCOMPARE(normalizeCollectionType(std::nullopt), std::nullopt);
    }

    void videoItems_data()
    {
        QTest::addColumn<bool>("emby");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("cover");
        QTest::addColumn<QString>("thumb");
        QTest::addColumn<QString>("year");
        const QString p = u"&maxWidth=840&maxHeight=1260&quality=90"_s;
        const QString w = u"&maxWidth=854&maxHeight=480&quality=90"_s;
        // With only a primary image the thumb falls back to it and keeps the portrait size limits;
        // the wide limits are used when there is a thumb image, as in the next row.
        QTest::newRow("primary only") << true << u"{\"Id\":\"a\",\"ImageTags\":{\"Primary\":\"t1\"}}"_s
                                      << u"B/emby/Items/a/Images/Primary?tag=t1"_s + p
                                      << u"B/emby/Items/a/Images/Primary?tag=t1"_s + p << QString();
        // The id is a number here and still ends up as text in the image address, and the year
        // becomes text too.
        QTest::newRow("primary and thumb")
            << false << u"{\"Id\":5,\"ProductionYear\":1999,\"ImageTags\":{\"Primary\":\"t1\",\"Thumb\":\"t2\"}}"_s
            << u"B/Items/5/Images/Primary?tag=t1"_s + p << u"B/Items/5/Images/Thumb?tag=t2"_s + w << u"1999"_s;
        // An empty tag means no image for Emby, while the Jellyfin row below still builds an
        // address with an empty tag. The two parsers must not be merged without keeping this
        // difference.
        QTest::newRow("emby empty tag") << true << u"{\"Id\":\"a\",\"ImageTags\":{\"Primary\":\"\"}}"_s << QString()
                                        << QString() << QString();
        QTest::newRow("jellyfin empty tag")
            << false << u"{\"Id\":\"a\",\"ImageTags\":{\"Primary\":\"\"}}"_s << u"B/Items/a/Images/Primary?tag="_s + p
            << u"B/Items/a/Images/Primary?tag="_s + p << QString();
        QTest::newRow("no image tags") << false << u"{\"Id\":\"a\"}"_s << QString() << QString() << QString();
    }
    void videoItems()
    {
        QFETCH(bool, emby);
        QFETCH(QString, item);
        QFETCH(QString, cover);
        QFETCH(QString, thumb);
        QFETCH(QString, year);
        // The base address, the library id and the two size limits are all the mapping needs from
        // outside, so no server or driver is involved.
        const ItemContext ctx{u"B"_s, 7, u"maxWidth=840&maxHeight=1260&quality=90"_s,
                              u"maxWidth=854&maxHeight=480&quality=90"_s};
        const QJsonObject o = QJsonDocument::fromJson(item.toUtf8()).object();
        QString error;
        const std::optional<VideoBean> v = emby ? parseEmbyVideoItem(o, ctx, &error)
                                                : parseJellyfinVideoItem(o, ctx, &error);
        // An empty optional means the item was rejected; the reason is then in error and is
        // printed when the check fails.
        QVERIFY2(v, qPrintable(error));
        QCOMPARE(v->cover, cover);
        QCOMPARE(v->thumb, thumb);
        QCOMPARE(v->year, year);
        QCOMPARE(v->libraryId, 7);
        QVERIFY(!v->genres); // no "Genres" key: unset, not empty
    }

    void genresAreasAndRejections()
    {
        const ItemContext ctx{u"B"_s, 1, u"p"_s, u"w"_s};
        // The item has neither id nor name and is still accepted, so a missing key is no ground
        // for rejection; the wrong types further down are.
        const QJsonObject o{{u"Genres"_s, QJsonArray()},
                            {u"ProductionLocations"_s, QJsonArray{u"DE"_s, u"FR"_s}},
                            {u"UserData"_s, QJsonObject{{u"UnplayedItemCount"_s, 4}}}};
        const std::optional<VideoBean> v = parseJellyfinVideoItem(o, ctx, nullptr);
        // An empty list from the server stays an empty list. Together with videoItems, where the
        // missing key leaves the value unset, this keeps "none" apart from "not told".
        QVERIFY(v->genres && v->genres->isEmpty());
        QCOMPARE(v->area, u"DE,FR"_s);
        QCOMPARE(v->unplayedCount, 4);
        QString error;
        // A count has to be a whole number, so 1.5 rejects the whole item and is not rounded.
        QVERIFY(!parseJellyfinVideoItem(QJsonObject{{u"UserData"_s, QJsonObject{{u"UnplayedItemCount"_s, 1.5}}}}, ctx,
                                        &error));
        QVERIFY(!parseJellyfinVideoItem(QJsonObject{{u"Overview"_s, QJsonArray()}}, ctx, &error));
        QVERIFY(parseEmbyVideoItem(QJsonObject{{u"Overview"_s, QJsonArray()}}, ctx, &error)); // Emby reads leniently
    }

    void resumeCards_data()
    {
        QTest::addColumn<qint64>("ticks");
        QTest::addColumn<QString>("position");
        // A tick is 100 nanoseconds, so ten million make a second: 36,000,000,000 ticks are 3,600
        // seconds, or one hour. In the same way 3,070,000,000 ticks are 307 seconds, which is 5
        // minutes and 7 seconds.
        QTest::newRow("one hour") << 36'000'000'000LL << u"01:00:00"_s;
        QTest::newRow("5 min 7 s") << 3'070'000'000LL << u"00:05:07"_s;
        // 90,000 seconds. The hours run on past 24 and are not turned into days or wrapped to
        // 01:00:00.
        QTest::newRow("25 hours") << 900'000'000'000LL << u"25:00:00"_s;
        QTest::newRow("none") << qint64(-1) << u"00:00:00"_s;
    }
    void resumeCards()
    {
        QFETCH(qint64, ticks);
        QFETCH(QString, position);
        const ItemContext ctx{u"B"_s, 9, u"p"_s, u"w"_s};
        QJsonObject ep{{u"Type"_s, u"Episode"_s},    {u"Id"_s, u"e25"_s},         {u"SeriesId"_s, u"s1"_s},
                       {u"SeriesName"_s, u"Dark"_s}, {u"ParentIndexNumber"_s, 2}, {u"IndexNumber"_s, 5},
                       {u"Name"_s, u"Pilot"_s}};
        // The negative value marks the row where UserData is left out completely, so the parser
        // must take a missing position as zero.
        if (ticks >= 0)
            ep.insert(u"UserData"_s, QJsonObject{{u"PlaybackPositionTicks"_s, ticks}});
        const ResumeItemBean card = parseResumeItem(ep, true, ctx);
        QCOMPARE(card.position, position);
        // Built from season 2, episode 5 and the episode's name. The title and the id are the
        // series' own, so opening the card leads to s1 and not to the episode e25.
        QCOMPARE(card.subtitle, u"S2E5-Pilot"_s);
        QCOMPARE(card.title, u"Dark"_s);
        QCOMPARE(card.id, u"s1"_s);
        QCOMPARE(card.libraryId, 9);
        QVERIFY(!card.cover); // no backdrop and no primary tag
        QVERIFY(!card.rating);
        const ResumeItemBean movie = parseResumeItem(QJsonObject{{u"Id"_s, u"m"_s},
                                                                 {u"Name"_s, u"M"_s},
                                                                 {u"ProductionYear"_s, 2019},
                                                                 {u"CommunityRating"_s, 7.5},
                                                                 {u"BackdropImageTags"_s, QJsonArray{u"bd"_s}}},
                                                     true, ctx);
        // A film has no season or episode, so its year takes the place of the subtitle.
        QCOMPARE(movie.subtitle, u"2019"_s);
        QCOMPARE(movie.rating, u"7.5"_s);
        QCOMPARE(movie.cover, u"B/emby/Items/m/Images/Primary?tag=bd&p"_s);
        QVERIFY(
            !parseResumeItem(QJsonObject{{u"Id"_s, u"m"_s}}, false, ctx).cover); // Jellyfin: no blur hashes, no cover
    }
};

// Each class is registered by itself, so a new class in this group also needs a line here to be
// run.
TEST_CLASS(MediaBrowserClientTest);
TEST_CLASS(MediaBrowserBrowseTest);
TEST_CLASS(MediaBrowserItemTest);
#include "tst_mediabrowserclient.moc"
