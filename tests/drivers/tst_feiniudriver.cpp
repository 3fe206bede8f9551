/*
 * Runs a media server driver against a fake server and checks both what the driver returns and
 * what it sent. The first class covers signatures, headers, sign-in and failed replies, the second
 * libraries, filters, pages, details and play links, the third play records. A FeiNiuRig brings
 * the fake, the settings and the services. A typical test takes a signed-in driver from it,
 * replaces a route if it needs a failure, awaits one operation and then reads the requests the
 * fake recorded. Each class captures the log over all its tests and at the end looks for secrets
 * in it.
 */
#include "core/i18n/translate.h"
#include "core/util/md5hex.h"
#include "core/async/throttleutil.h"
#include "drivers/builtin/builtindrivers.h"
#include "feiniurig.h"
#include "library/driver/drivermanager.h"
#include "library/progress/playprogressreporter.h"
#include "library/store/libraryrepository.h"
#include "support/keyringlessdatabase.h"
#include "support/testregistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace feiniu_test {

using Data = FeiNiuMovieDriver::Data;
using Query = FeiNiuMovieDriver::Query;
using HeaderExpectation = QMap<QString, QString>;
using FilterPairs = QList<QPair<QString, QString>>;

// The server is destroyed on return, so the port the system gave it has no listener left and a
// connection to it is refused.
quint16 feiNiuClosedPort()
{
    FixtureServer s;
    s.listen();
    return s.port();
}

// The Authx header has the form of a query string, nonce, timestamp and sign as name=value pairs,
// so QUrlQuery can take it apart.
QUrlQuery authxOf(const FixtureRequest &r)
{
    return QUrlQuery(QString::fromUtf8(r.header("Authx")));
}

// Keeps the members in the order of the list. QJsonObject would sort them by key, and the
// signature covers the body text, so order matters here.
OrderedJson orderedBody(std::initializer_list<std::pair<QString, OrderedJson>> members)
{
    OrderedJson o = OrderedJson::object();
    for (const auto &[k, v] : members)
        o.insert(k, v);
    return o;
}

} // namespace feiniu_test

using namespace feiniu_test;

// Lets Data be a column of a data-driven test. The macro has to stand outside any namespace, hence
// the full name.
Q_DECLARE_METATYPE(FeiNiuMovieDriver::Data)

// The signature, the signed request, the header set, the sign-in and the reply rule.
class FeiNiuClientTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<LogCapture> m_log;

private Q_SLOTS:
    // The capture starts before the first test and lives in a member, so it sees what every test
    // of the class logs.
    void initTestCase() { m_log = std::make_unique<LogCapture>(); }
    // Runs after the last test, so one check covers the log of them all. An empty string means
    // that no secret was found.
    void cleanupTestCase() { QCOMPARE(feiNiuSecretInLog(*m_log), QString()); }

    void md5HexOfUtf8()
    {
        // The digest of empty input comes back in signOfKnownParts, as the payload part of a
        // request without data.
        QCOMPARE(md5Hex(QString()), u"d41d8cd98f00b204e9800998ecf8427e"_s);
        QCOMPARE(md5Hex(u"abc"_s), u"900150983cd24fb0d6963f7d28e17f72"_s);
        // UTF-8, not Latin-1 or UTF-16: "中" is E4 B8 AD.
        QCOMPARE(md5Hex(u"中"_s),
                 QString::fromLatin1(QCryptographicHash::hash("\xE4\xB8\xAD", QCryptographicHash::Md5).toHex()));
    }

    // The signed text is secret, path, nonce, timestamp, MD5 of the payload and key, joined by
    // "_", and the signature is the MD5 of that text. The slashes of the path stay as they are.
    void signOfKnownParts()
    {
        const QString expected =
            md5Hex(u"S_/v/api/v1/mediadb/sum_123456_1700000000000_d41d8cd98f00b204e9800998ecf8427e_K"_s);
        QCOMPARE(FeiNiuMovieDriver::signOf(u"S"_s, u"K"_s, u"/v/api/v1/mediadb/sum"_s, u"123456"_s, 1700000000000,
                                           FeiNiuMovieDriver::payloadText(Data{}, "GET")),
                 expected);
        // The root signs an empty path: two "_" after the secret.
        QCOMPARE(FeiNiuMovieDriver::signOf(u"S"_s, u"K"_s, QString(), u"123456"_s, 1700000000000, QByteArray()),
                 md5Hex(u"S__123456_1700000000000_d41d8cd98f00b204e9800998ecf8427e_K"_s));
    }

    // The payload is the text that goes into the signature: nothing, the query pairs of a GET or
    // the JSON body of a POST.
    void payloads_data()
    {
        QTest::addColumn<Data>("data");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("GET without data") << Data{} << QByteArray("GET") << QByteArray();
        // Nothing is escaped: the blanks stay, and the value "x&y" gives "a=x&y" although "&" also
        // separates the pairs. The order is that of the list, q before a.
        QTest::newRow("GET pairs raw, in order") << Data{Query{{u"q"_s, u"流浪 地球 2"_s}, {u"a"_s, u"x&y"_s}}}
                                                 << QByteArray("GET") << u"q=流浪 地球 2&a=x&y"_s.toUtf8();
        // "b" comes first because it was inserted first. "é" appears as its two UTF-8 bytes, not
        // as an escape sequence.
        QTest::newRow("POST compact, in insertion order")
            << Data{orderedBody({{u"b"_s, 2}, {u"a"_s, u"é"_s}})} << QByteArray("POST")
            << QByteArray("{\"b\":2,\"a\":\"\xC3\xA9\"}");
        // No data gives no bytes at all, not "{}".
        QTest::newRow("POST without data") << Data{} << QByteArray("POST") << QByteArray();
    }
    void payloads()
    {
        QFETCH(Data, data);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, payload);
        QCOMPARE(FeiNiuMovieDriver::payloadText(data, method), payload);
    }

    // Equal members in another order give another signature. A body must therefore be sent in the
    // order in which it was signed.
    void reorderedBodyChangesTheSign()
    {
        // All arguments but the body are fixed, so a difference between two results can come only
        // from the body.
        const auto sign = [](const OrderedJson &body) {
            return FeiNiuMovieDriver::signOf(u"S"_s, u"K"_s, u"/p"_s, u"123456"_s, 1700000000000,
                                             FeiNiuMovieDriver::payloadText(Data{body}, "POST"));
        };
        QVERIFY(sign(orderedBody({{u"a"_s, 1}, {u"b"_s, 2}})) != sign(orderedBody({{u"b"_s, 2}, {u"a"_s, 1}})));
    }

    // Draws 200 nonces and expects six digits without a leading zero, 100000 to 999999. A draw
    // that is no number fails at ok.
    void nonceRange()
    {
        for (int i = 0; i < 200; ++i) {
            bool ok = false;
            const int n = FeiNiuMovieDriver::randomNonce().toInt(&ok);
            QVERIFY(ok);
            QVERIFY(n >= 100000 && n <= 999999);
        }
    }

    // The fake recomputes every sign: a Chinese keyword with blanks is signed raw and sent encoded,
    // the root signs the empty path, bodies sign their exact bytes.
    void serverAcceptsEverySign()
    {
        FeiNiuRig rig;
        auto d = rig.signedIn();
        // The two searches are recorded in this order; the checks below read the second one, at
        // index 1.
        const auto search = QCoro::waitFor(d->searchVideo(nullptr, u"Item 1"_s));
        QVERIFY(search.success);
        QCOMPARE(QCoro::waitFor(d->searchVideo(nullptr, u"流浪 地球"_s)).success, true);
        // This call adds the request for the root and the next one a POST with a body, so together
        // with the searches each kind of payload has been signed.
        QVERIFY(QCoro::waitFor(d->checkAvailable()).success);
        QVERIFY(QCoro::waitFor(d->getVideoList(CategoryBean{u"lib1"_s, u"电影"_s, {}, {}}, 1)).success);
        QCOMPARE(rig.fake.badSignCount(), 0);
        const QList<FixtureRequest> searches = rig.fake.requestsTo(u"/v/api/v1/search/list"_s);
        QCOMPARE(searches.size(), 2);
        QVERIFY(!searches[1].target.contains(' '));
        // The blank goes out as %20; a "+" in its place would fail here.
        QVERIFY(searches[1].target.contains("%E6%B5%81%E6%B5%AA%20%E5%9C%B0%E7%90%83"));
        const QUrlQuery authx = authxOf(searches[1]);
        QCOMPARE(authx.queryItems().size(), 3);
        QCOMPARE(authx.queryItems()[0].first, u"nonce"_s);
        // Thirteen digits mean milliseconds since the epoch, as in 1700000000000; seconds would
        // have ten.
        QCOMPARE(authx.queryItemValue(u"timestamp"_s).size(), 13);
        // Nonce and timestamp are read back from the request itself, so the server's result can be
        // compared without knowing either beforehand.
        QCOMPARE(authx.queryItemValue(u"sign"_s),
                 rig.fake.expectedSign(u"/v/api/v1/search/list"_s, authx.queryItemValue(u"nonce"_s),
                                       authx.queryItemValue(u"timestamp"_s), u"q=流浪 地球"_s.toUtf8()));
        const FixtureRequest root = rig.fake.requestsTo(u"/"_s).constFirst();
        QCOMPARE(authxOf(root).queryItemValue(u"sign"_s),
                 rig.fake.expectedSign(QString(), authxOf(root).queryItemValue(u"nonce"_s),
                                       authxOf(root).queryItemValue(u"timestamp"_s), QByteArray()));
    }

    void headerOverrides_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("extend");
        QTest::addColumn<HeaderExpectation>("expected"); // an empty value: the name is absent
        const QString token = u"{\"token\":\"T1\",\"other\":5}"_s;
        // Names in the map differ by case, so the library's "x-trim-client" has to be removed and
        // not merely joined by the driver's own spelling. Otherwise both would be sent.
        QTest::newRow("client identification wins in any case")
            << u"{\"x-trim-client\":\"app\",\"X-Trim-Client-Version\":\"1\"}"_s << QString()
            << HeaderExpectation{{u"X-Trim-Client"_s, u"web"_s},
                                 {u"X-Trim-Client-Version"_s, u"608"_s},
                                 {u"x-trim-client"_s, QString()},
                                 {u"Authorization"_s, QString()},
                                 {u"Cookie"_s, QString()}};
        // Here the library wins, and its spelling is kept: "user-agent" stays and the general
        // "User-Agent" has to go.
        QTest::newRow("library user agent replaces the general one")
            << u"{\"user-agent\":\"Own/2\"}"_s << QString()
            << HeaderExpectation{{u"user-agent"_s, u"Own/2"_s}, {u"User-Agent"_s, QString()}};
        // With a token in extend, the driver's Authorization displaces the library's one in any
        // case, and the cookie is made of token and account. The number 3 becomes the text "3".
        QTest::newRow("a stored token replaces the library's authorization")
            << u"{\"authorization\":\"Basic eA==\",\"X-Extra\":3}"_s << token
            << HeaderExpectation{{u"Authorization"_s, u"T1"_s},
                                 {u"authorization"_s, QString()},
                                 {u"Cookie"_s, u"Trim-MC-token=T1; LastLoginUsername=alice"_s},
                                 {u"X-Extra"_s, u"3"_s},
                                 {u"User-Agent"_s, u"general-agent"_s}};
        // "{}" is a valid extend without a token, so there is nothing to replace the header with
        // and no cookie either.
        QTest::newRow("without a token the library's authorization stays")
            << u"{\"Authorization\":\"Basic eA==\"}"_s << u"{}"_s
            << HeaderExpectation{{u"Authorization"_s, u"Basic eA=="_s}, {u"Cookie"_s, QString()}};
    }
    void headerOverrides()
    {
        QFETCH(QString, header);
        QFETCH(QString, extend);
        QFETCH(HeaderExpectation, expected);
        FeiNiuRig rig;
        LibraryBean l = rig.library();
        l.header = header;
        // An empty column leaves extend as the rig made it, which is a different case from the row
        // with "{}".
        if (!extend.isEmpty())
            l.extend = extend;
        auto d = rig.driver(l);
        const HeaderMap h = QCoro::waitFor(d->buildHeaders());
        // buildHeaders returns the map and also keeps it in the driver.
        QCOMPARE(h, d->headers());
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            // An expected empty value stands for absence, so contains() is asked; value() would
            // give an empty string in both cases.
            if (it.value().isEmpty())
                QVERIFY2(!h.contains(it.key()), qPrintable(it.key()));
            else
                QCOMPARE(h.value(it.key()), it.value());
        }
    }

    // Headers go with each request: two drivers of one address never see each other's token.
    void headersBelongToTheirRequest()
    {
        FeiNiuRig rig;
        // The fake gets a second user with a token of his own, so the Authorization header tells
        // whose request arrived.
        rig.fake.addUser(u"bob"_s, u"pw-bob"_s, u"fn-tok-bob-1"_s);
        auto alice = rig.signedIn();
        LibraryBean lb = rig.library(u"pw-bob"_s);
        lb.account = u"bob"_s;
        auto bob = rig.driver(lb);
        QVERIFY(QCoro::waitFor(bob->login()).success);
        QVERIFY(alice->client() == bob->client()); // one cached client per address
        // Forgets the sign-ins, so the list read below starts with the two summary calls, alice's
        // first.
        rig.fake.server().clearRequests();
        QVERIFY(QCoro::waitFor(alice->getServerSummary()).success);
        QVERIFY(QCoro::waitFor(bob->getServerSummary()).success);
        const auto sums = rig.fake.requestsTo(u"/v/api/v1/mediadb/sum"_s);
        // Both requests went through the same client object, so the token cannot be a property of
        // the client.
        QCOMPARE(sums[0].header("Authorization"), kFnAliceToken.toUtf8());
        QCOMPARE(sums[1].header("Authorization"), QByteArray("fn-tok-bob-1"));
    }

    // Each row leaves out one of the two settings and names the text key that the message must
    // mention.
    void missingSettingsFailAtOnce_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("appKey");
        QTest::addColumn<QString>("named");
        QTest::newRow("no secret") << QString() << kFnAppKey << u"feiniu_sign_secret"_s;
        QTest::newRow("no key") << kFnSecret << QString() << u"feiniu_app_key"_s;
    }
    void missingSettingsFailAtOnce()
    {
        QFETCH(QString, secret);
        QFETCH(QString, appKey);
        QFETCH(QString, named);
        FeiNiuRig rig;
        // The settings are changed before the driver is built and before any call is made.
        rig.settings.saveFeiNiuSignSecret(secret);
        rig.settings.saveFeiNiuAppKey(appKey);
        auto d = rig.driver(rig.library());
        const auto login = QCoro::waitFor(d->login());
        QVERIFY(!login.success);
        QVERIFY(login.message->contains(translate(named))); // the settings row to fill in
        QCOMPARE(login.cause, FailureCause::Setup);
        // For a setup failure the user is shown the driver's message unchanged, without a text for
        // the login stage around it.
        QCOMPARE(userFailureText(login, FailureStage::Login, u"nas"_s), *login.message);
        const auto sum = QCoro::waitFor(d->getServerSummary());
        QVERIFY(!sum.success);
        QVERIFY(sum.message->contains(translate(named)));
        const auto available = QCoro::waitFor(d->checkAvailable());
        QCOMPARE(available.cause, FailureCause::Setup);
        // Filters are still offered, since the sort and order rows need no server; see filters()
        // for the same result with failing requests.
        QVERIFY(!QCoro::waitFor(d->getFilters(CategoryBean{u"lib1"_s, {}, {}, {}})).data->isEmpty());
        // The missing setting is noticed before anything is sent, so neither the sign-in nor the
        // other calls reach the network.
        QCOMPARE(rig.fake.server().requests().size(), 0);
    }

    // Follows the token from the reply into the record's extend, from there to the saved record
    // and into the headers.
    void loginStoresTheToken()
    {
        FeiNiuRig rig;
        LibraryBean l = rig.library();
        l.extend = u"{\"kept\":\"yes\"}"_s;
        auto d = rig.driver(l);
        const auto r = QCoro::waitFor(d->login());
        QVERIFY(r.success);
        // The whole object is compared: the entry "kept" survives and the token is the one
        // addition.
        QCOMPARE(d->library().extendMap(), (QJsonObject{{u"kept"_s, u"yes"_s}, {u"token"_s, kFnAliceToken}}));
        // A successful sign-in saves the record once; loginFailures checks that a failed one saves
        // nothing.
        QCOMPARE(rig.saved.size(), 1);
        QCOMPARE(rig.saved[0].extendMap().value(u"token"_s).toString(), kFnAliceToken);
        const FixtureRequest sent = rig.fake.requestsTo(u"/v/api/v1/login"_s).constFirst();
        // The body is compared byte by byte, member order included, because these bytes are what
        // was signed.
        QCOMPARE(sent.body,
                 "{\"app_name\":\"Tavolen\",\"username\":\"alice\",\"password\":\"" + kFnPassword.toUtf8() + "\"}");
        QCOMPARE(d->headers().value(u"Authorization"_s), kFnAliceToken);
    }

    // "cleared" tells whether the old login state is dropped, "code" what the caller finds in the
    // result.
    void loginFailures_data()
    {
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<int>("code");
        // The 400 filler characters make the page longer than the message may be, and its tags
        // must not show up in the message.
        const QByteArray html = "<html><body><h1>502 Bad Gateway</h1>" + QByteArray(400, 'x') + "</body></html>";
        QTest::newRow("HTML error page") << FixtureResponse::text(html, 502).withHeader("Content-Type", "text/html")
                                         << false << 502;
        // The one row that clears the login state: the server itself refused with 401. The other
        // failures say nothing about the old token.
        QTest::newRow("refused by the server")
            << FixtureResponse::json("{\"msg\":\"<b>denied</b>\"}", 401) << true << 401;
        // The HTTP status is 200, but the envelope carries 1001, and that is the code the caller
        // gets.
        QTest::newRow("wrong password envelope")
            << FixtureResponse::json("{\"code\":1001,\"msg\":\"密码错误\"}") << false << 1001;
        // With no envelope to read, the result takes the HTTP status, so a failure can carry code
        // 200.
        QTest::newRow("200 with nothing") << FixtureResponse::empty(200) << false << 200;
        // The text looks like a valid reply with a token, but the transfer broke off. The token
        // must not be stored, and the code is -1.
        QTest::newRow("body cut short")
            << FixtureResponse::json("{\"code\":0,\"data\":{\"token\":\"zz\"}}").cutOff(FixtureResponse::Cut::ShortBody)
            << false << -1;
    }
    void loginFailures()
    {
        QFETCH(FixtureResponse, answer);
        QFETCH(bool, cleared);
        QFETCH(int, code);
        FeiNiuRig rig;
        // The route set here takes the place of the fake's own sign-in.
        rig.fake.server().route("POST", u"/v/api/v1/login"_s, answer);
        LibraryBean l = rig.library();
        l.extend = u"{\"token\":\"old\"}"_s;
        auto d = rig.driver(l);
        const auto r = QCoro::waitFor(d->login());
        QVERIFY(!r.success);
        QCOMPARE(r.code, code);
        // The limit is 200 characters of reason, plus the translated prefix, plus one for the
        // comma between them.
        QVERIFY(r.message->size() <= 200 + translate(u"login_fail"_s).size() + 1);
        QVERIFY2(!r.message->contains(u'<'), qPrintable(*r.message));
        // Clearing resets the optional itself, so no value at all is left, not even an empty
        // object.
        QCOMPARE(d->library().extend.has_value(), !cleared);
        // Nothing is handed to the saver in any row, not even when the login state is cleared:
        // that happens in the driver's own record.
        QVERIFY(rig.saved.isEmpty());
    }

    // No answer is not a refusal. The stored token may still be good, so it stays after a failed
    // sign-in and a failed check.
    void refusedConnectionKeepsTheLoginState()
    {
        FeiNiuRig rig;
        LibraryBean l = rig.library();
        l.url = u"http://127.0.0.1:%1"_s.arg(feiNiuClosedPort());
        l.extend = u"{\"token\":\"old\"}"_s;
        auto d = rig.driver(l);
        const auto login = QCoro::waitFor(d->login());
        QVERIFY(!login.success);
        QVERIFY(login.message->startsWith(translate(u"login_fail"_s) + u','));
        QVERIFY(!QCoro::waitFor(d->checkAvailable()).success);
        // The text is matched as it is written to the log, so a change of that wording has to be
        // made here too.
        QVERIFY(m_log->contains(u"feiniu 检测失败 => "_s));
        QCOMPARE(d->library().extendMap(), (QJsonObject{{u"token"_s, u"old"_s}}));
    }

    // The counterpart of the test above: a 401 from the root is an answer, so the check drops the
    // login state.
    void availabilityRefusalDropsTheLoginState()
    {
        FeiNiuRig rig;
        rig.fake.server().route("GET", u"/"_s, FixtureResponse::text("no", 401));
        LibraryBean l = rig.library();
        l.extend = u"{\"token\":\"old\"}"_s;
        auto d = rig.driver(l);
        QVERIFY(!QCoro::waitFor(d->checkAvailable()).success);
        QVERIFY(!d->library().extend.has_value());
        // Headers built after that no longer contain the dropped token.
        QVERIFY(!QCoro::waitFor(d->buildHeaders()).contains(u"Authorization"_s));
    }

    // Parallel refusals (reply code -2) share one sign-in and each refused request is signed and
    // sent once more with the new token. The sign-in answered -2 starts none.
    void expiredTokenStartsOneLogin()
    {
        FeiNiuRig rig;
        auto d = rig.signedIn();
        // From here on the old token is refused, and the next sign-in hands out the renewed one.
        rig.fake.expireTokens(u"alice"_s, kFnRenewedToken);
        // QCoro tasks start running when they are called, so all three requests are under way
        // before the first is awaited. Awaiting each in turn would let the first one renew the
        // token for the others.
        auto a = d->getVideoLibraries();
        auto b = d->getVideoList(CategoryBean{u"lib1"_s, {}, {}, {}}, 1);
        auto c = d->getServerSummary();
        // A task can only be moved, hence std::move.
        const auto ra = QCoro::waitFor(std::move(a));
        const auto rb = QCoro::waitFor(std::move(b));
        const auto rc = QCoro::waitFor(std::move(c));
        QVERIFY(ra.success && rb.success && rc.success);
        // One sign-in by signedIn() and one shared by the three refused requests; without sharing
        // the count could reach four.
        QCOMPARE(rig.fake.signInCount(), 2);
        QCOMPARE(d->library().extendMap().value(u"token"_s).toString(), kFnRenewedToken);
        QTest::qWait(50); // no third sign-in follows
        QCOMPARE(rig.fake.signInCount(), 2);
        const QList<FixtureRequest> lists = rig.fake.requestsTo(u"/v/api/v1/mediadb/list"_s);
        // The first request carried the old token, the second is its repeat with the new one.
        QCOMPARE(lists.size(), 2);
        QVERIFY(lists[0].header("Authorization") != lists[1].header("Authorization"));
        // The repeat must be signed afresh. Either value may happen to be equal, a nonce by chance
        // or a timestamp within one millisecond, so one difference is enough.
        QVERIFY(authxOf(lists[0]).queryItemValue(u"nonce"_s) != authxOf(lists[1]).queryItemValue(u"nonce"_s)
                || authxOf(lists[0]).queryItemValue(u"timestamp"_s)
                       != authxOf(lists[1]).queryItemValue(u"timestamp"_s));
        QCOMPARE(rig.fake.badSignCount(), 0);

        // Now the sign-in itself is answered with -2. Treated like any other refusal, it would
        // start a sign-in to mend a sign-in.
        rig.fake.server().route("POST", u"/v/api/v1/login"_s,
                                FixtureResponse::json("{\"code\":-2,\"msg\":\"expired\"}"));
        QVERIFY(!QCoro::waitFor(d->login()).success);
        QTest::qWait(50); // a retry would come now
        // The shared sign-in and this one, nothing after it.
        QCOMPARE(rig.fake.requestsTo(u"/v/api/v1/login"_s).size(), 2);
    }

    // A 401 that the new token does not mend: one sign-in and one repeat per request, then the
    // failure by the operation's rule, and no loop.
    void unauthorizedTwiceFails()
    {
        FeiNiuRig rig;
        auto d = rig.signedIn();
        // These routes refuse without looking at the token, so a new sign-in cannot help.
        rig.fake.server().route("GET", u"/v/api/v1/mediadb/list"_s, FixtureResponse::text("no", 401));
        rig.fake.server().route("POST", u"/v/api/v1/item/list"_s, FixtureResponse::text("no", 401));
        const auto list = QCoro::waitFor(d->getVideoList(CategoryBean{u"lib1"_s, {}, {}, {}}, 1));
        QVERIFY(!list.success);
        // The two operations report the same 401 differently: the video list gives -1, the
        // libraries below give 401.
        QCOMPARE(list.code, -1);
        QTest::qWait(30); // no further sign-in follows
        // The sign-in of signedIn() and one renewal. The list request was sent twice, the original
        // and its repeat.
        QCOMPARE(rig.fake.signInCount(), 2);
        QCOMPARE(rig.fake.requestsTo(u"/v/api/v1/item/list"_s).size(), 2);
        const auto libs = QCoro::waitFor(d->getVideoLibraries());
        QCOMPARE(libs.code, 401);
        QVERIFY(m_log->contains(u"token失效："_s));
        QTest::qWait(30);
        // The second operation may renew the token once again, which makes three; the limit holds
        // for each request, not for the driver.
        QCOMPARE(rig.fake.signInCount(), 3);
        QCOMPARE(rig.fake.requestsTo(u"/v/api/v1/mediadb/list"_s).size(), 2);
    }

    void summary()
    {
        FeiNiuRig rig;
        auto d = rig.signedIn();
        const auto r = QCoro::waitFor(d->getServerSummary());
        QVERIFY(r.success);
        QCOMPARE(r.data->serverName, u"NAS"_s);
        QCOMPARE(r.data->movieCount, qint64(12));
        QCOMPARE(r.data->seriesCount, qint64(3));
        QCOMPARE(r.data->episodeCount, qint64(0));
    }

    // What a broken server answers reaches the caller as a failure with a message, never as data.
    void brokenAnswers_data()
    {
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<int>("code");
        // The JSON would be complete and usable, but the body ends early. The item in it must not
        // come through as data.
        QTest::newRow("body cut short")
            << FixtureResponse::json("{\"code\":0,\"data\":[{\"guid\":\"x\"}]}").cutOff(FixtureResponse::Cut::ShortBody)
            << -1;
        QTest::newRow("HTML page")
            << FixtureResponse::text("<html>login</html>").withHeader("Content-Type", "text/html") << -1;
        QTest::newRow("200 with nothing") << FixtureResponse::empty(200) << 200;
        // Code 0 stands for success in the envelope, yet without data there is nothing to return.
        // The reply's msg is empty, so the driver has to supply a text of its own.
        QTest::newRow("envelope without data") << FixtureResponse::json("{\"code\":0,\"msg\":\"\"}") << 0;
        QTest::newRow("server error") << FixtureResponse::text("oops", 500) << 500;
    }
    void brokenAnswers()
    {
        QFETCH(FixtureResponse, answer);
        QFETCH(int, code);
        FeiNiuRig rig;
        auto d = rig.signedIn();
        rig.fake.server().route("GET", u"/v/api/v1/mediadb/list"_s, answer);
        const auto r = QCoro::waitFor(d->getVideoLibraries());
        QVERIFY(!r.success);
        // A failure carries no data at all, not an empty list that a caller could take for a
        // server without libraries.
        QVERIFY(!r.data);
        QCOMPARE(r.code, code);
        QVERIFY(!r.message->isEmpty());
        // "OK" is the usual status text of a 200 answer and would make no sense as the reason of a
        // failure.
        QVERIFY(*r.message != u"OK"_s);
    }
};

// Libraries, filters, pages, detail, continue watching and play links.
class FeiNiuVideoTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<LogCapture> m_log;

private Q_SLOTS:
    void initTestCase() { m_log = std::make_unique<LogCapture>(); }
    void cleanupTestCase() { QCOMPARE(feiNiuSecretInLog(*m_log), QString()); }

    void libraries()
    {
        FeiNiuRig rig;
        auto d = rig.signedIn();
        const auto r = QCoro::waitFor(d->getVideoLibraries());
        QVERIFY(r.success);
        QCOMPARE(r.data->size(), 3);
        const QString base = rig.fake.baseUrl();
        // The image path from the server gets the library address and the image route in front and
        // the width at the end.
        QCOMPARE(r.data->at(0).coverText(), base + u"/v/api/v1/sys/img/lib1.jpg?w=400"_s);
        QCOMPARE(r.data->at(1).coverText(), base + u"/v/api/v1/sys/img/lib2a.jpg?w=400"_s);
        // Without a picture the cover has no value, rather than an address that leads to no image.
        // imageUrl() keeps the same rule: empty in, empty out.
        QVERIFY(!r.data->at(2).cover.has_value());
        QCOMPARE(r.data->at(1).typeText(), u"TV"_s);
        QCOMPARE(r.data->at(2).typeText(), u"Movie"_s);
        QCOMPARE(d->imageUrl(QString()), QString());
    }

    void filters()
    {
        FeiNiuRig rig;
        auto d = rig.signedIn();
        const auto r = QCoro::waitFor(d->getFilters(CategoryBean{u"lib1"_s, {}, {}, {}}));
        QVERIFY(r.success);
        QStringList keys;
        for (const FilterGroupBean &g : *r.data)
            keys << g.key;
        // The order is what the user sees. The first three groups depend on the server's answers;
        // the last two are there without them.
        QCOMPARE(keys, (QStringList{u"genres"_s, u"locate"_s, u"decade"_s, u"sort_column"_s, u"sort_type"_s}));
        const FilterGroupBean genres = r.data->at(0);
        QCOMPARE(genres.title, u"分类"_s);
        QCOMPARE(genres.options.size(), 4);
        // The first option has an empty value and stands for no restriction.
        QCOMPARE(genres.options[0], (OptionBean{QString(), translate(u"all"_s)}));
        QCOMPARE(genres.options[1], (OptionBean{u"12"_s, u"动作"_s}));
        // The server offers 99 without a name for it, so the value itself serves as the title; 12
        // above has a name.
        QCOMPARE(genres.options[3], (OptionBean{u"99"_s, u"99"_s}));
        QCOMPARE(r.data->at(3).options[3].value, u"vote_average"_s);
        QCOMPARE(r.data->at(4).options[1].value, u"DESC"_s);
        const FixtureRequest tags = rig.fake.requestsTo(u"/v/api/v1/tag/list"_s).constFirst();
        // section() takes the part after "?", which shows the category id and the order of the
        // pairs as they were sent.
        QCOMPARE(QString::fromLatin1(tags.target).section(u'?', 1), u"ancestor_guid=lib1&is_favorite=0"_s);

        // Both requests failing leaves the sort and order rows.
        rig.fake.server().route("*", u"/v/api/v1/tag/*"_s, FixtureResponse::text("down", 503));
        const auto bare = QCoro::waitFor(d->getFilters(CategoryBean{u"lib1"_s, {}, {}, {}}));
        QVERIFY(bare.success);
        QCOMPARE(bare.data->size(), 2);
    }

    // The expected bodies are complete byte strings, because the signature covers exactly these
    // bytes. A changed member order fails here.
    void listBodies_data()
    {
        QTest::addColumn<FilterPairs>("filter");
        QTest::addColumn<QByteArray>("body");
        const QByteArray head = "{\"ancestor_guid\":\"lib1\",\"exclude_grouped_video\":1,\"page\":2,\"page_size\":30,";
        // Without a filter the list is sorted by create_time, descending, and asks for four item
        // types.
        QTest::newRow("no filter") << FilterPairs{}
                                   << head
                                          + "\"sort_column\":\"create_time\",\"sort_type\":\"DESC\",\"tags\":{"
                                            "\"type\":[\"Movie\",\"TV\",\"Directory\",\"Video\"]}}";
        // The two sort keys go to the top level although they arrive among the filters, and the
        // rest goes into "tags". Genre "12" is sent as the number 12, while "CN" stays text.
        QTest::newRow("genre as number, sort keys out of the tags")
            << FilterPairs{{u"sort_type"_s, u"ASC"_s},
                           {u"genres"_s, u"12"_s},
                           {u"locate"_s, u"CN"_s},
                           {u"sort_column"_s, u"vote_average"_s}}
            << head
                   + "\"sort_column\":\"vote_average\",\"sort_type\":\"ASC\",\"tags\":{"
                     "\"type\":[\"Movie\",\"TV\",\"Directory\",\"Video\"],\"genres\":12,\"locate\":\"CN\"}}";
        // The given type is sent as a single string in place of the default array, not added to
        // it.
        QTest::newRow("a type filter replaces the list")
            << FilterPairs{{u"type"_s, u"TV"_s}}
            << head + "\"sort_column\":\"create_time\",\"sort_type\":\"DESC\",\"tags\":{\"type\":\"TV\"}}";
    }
    void listBodies()
    {
        QFETCH(FilterPairs, filter);
        QFETCH(QByteArray, body);
        FeiNiuRig rig;
        auto d = rig.signedIn();
        FilterMap f;
        for (const auto &[k, v] : filter)
            f.insert(k, v);
        // The page number 2 appears in the body as "page":2, unshifted.
        QVERIFY(QCoro::waitFor(d->getVideoList(CategoryBean{u"lib1"_s, {}, {}, {}}, 2, f)).success);
        QCOMPARE(rig.fake.requestsTo(u"/v/api/v1/item/list"_s).constFirst().body, body);
        QCOMPARE(rig.fake.badSignCount(), 0);
    }

    void pagesAndLatest()
    {
        FeiNiuRig rig;
        QJsonArray items;
        // An item with both dates shows which field goes where: air_date becomes the date,
        // release_date the year.
        items.append(QJsonObject{{u"guid"_s, u"a"_s},
                                 {u"title"_s, u"A"_s},
                                 {u"type"_s, u"TV"_s},
                                 {u"poster"_s, u"/a.jpg"_s},
                                 {u"air_date"_s, u"2020-02-02"_s},
                                 {u"release_date"_s, u"2020"_s}});
        // An entry that is no object is skipped, and the items around it must survive.
        items.append(u"not an item"_s);
        // The title is a number here; it becomes the text "5" and does not cost the item its
        // place.
        items.append(QJsonObject{{u"guid"_s, u"b"_s}, {u"title"_s, 5}, {u"type"_s, u"Movie"_s}});
        rig.fake.setPageItems(items);
        auto d = rig.signedIn();
        const auto page = QCoro::waitFor(d->getVideoList(CategoryBean{u"lib1"_s, {}, {}, {}}, 1));
        QVERIFY(page.success);
        // The total remains 3, although only two of the three entries could be read.
        QCOMPARE(page.data->total, qint64(3));
        QCOMPARE(page.data->items.size(), 2);
        const VideoBean a = page.data->items[0];
        QCOMPARE(a.type, u"Series"_s);
        QCOMPARE(a.cover, rig.fake.baseUrl() + u"/v/api/v1/sys/img/a.jpg?w=400"_s);
        QCOMPARE(a.date, u"2020-02-02"_s);
        QCOMPARE(a.year, u"2020"_s);
        QCOMPARE(a.libraryId, qint64(13));
        QCOMPARE(page.data->items[1].name, u"5"_s);
        QVERIFY(m_log->contains(u"FeiNiuMovieDriver getVideoList => "_s));

        const auto latest = QCoro::waitFor(d->getLatestVideos(CategoryBean{u"lib1"_s, {}, {}, {}}));
        QCOMPARE(latest.data->size(), 2);
        // An empty page means two things: for a list it is a success without items, for the latest
        // videos a failure with a message.
        rig.fake.setPageItems({});
        const auto empty = QCoro::waitFor(d->getVideoList(CategoryBean{u"lib1"_s, {}, {}, {}}, 1));
        QVERIFY(empty.success);
        QVERIFY(empty.data->items.isEmpty());
        const auto none = QCoro::waitFor(d->getLatestVideos(CategoryBean{u"lib1"_s, {}, {}, {}}));
        QVERIFY(!none.success);
        QCOMPARE(none.message.value_or(QString()), translate(u"query_library_fail"_s));
    }

    // The server's spelling of the type varies by row; the detail must report "Movie" for both.
    void movieDetail_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("Movie") << u"Movie"_s;
        QTest::newRow("movie") << u"movie"_s;
    }
    void movieDetail()
    {
        QFETCH(QString, type);
        FeiNiuRig rig;
        // The handler keeps its own copy of the row's type and puts it into the reply.
        rig.fake.server().route("GET", u"/v/api/v1/item/m1"_s, [type](const FixtureRequest &) {
            const QJsonObject data{{u"guid"_s, u"m1"_s},
                                   {u"title"_s, u"A Movie"_s},
                                   {u"type"_s, type},
                                   {u"backdrops"_s, u"/bd.jpg"_s},
                                   {u"release_date"_s, u"2021"_s}};
            return FixtureResponse::json(
                QJsonDocument(QJsonObject{{u"code"_s, 0}, {u"data"_s, data}}).toJson(QJsonDocument::Compact));
        });
        auto d = rig.signedIn();
        VideoBean v;
        v.id = u"m1"_s;
        const auto r = QCoro::waitFor(d->getVideoDetail(v));
        QVERIFY(r.success);
        QCOMPARE(r.data->type, u"Movie"_s);
        // A movie has no episodes, so it gets one group with one entry that stands for the movie
        // itself and carries its id.
        QCOMPARE(r.data->groups->size(), 1);
        const VideoPlayBean entry = r.data->groups->at(0).episodes.at(0);
        QCOMPARE(entry.id, u"m1"_s);
        QCOMPARE(entry.name, translate(u"original_quality"_s));
        // This picture comes from the backdrops field.
        QCOMPARE(entry.cover, rig.fake.baseUrl() + u"/v/api/v1/sys/img/bd.jpg?w=400"_s);
        // The links are left unset here; getPlayLinks fills them for an entry.
        QVERIFY(!entry.links.has_value());
        QCOMPARE(r.data->actors->size(), 2);
        // No season list is requested, so the lower-case "movie" was recognised before the series
        // path.
        QVERIFY(rig.fake.requestsTo(u"/v/api/v1/season/list/m1"_s).isEmpty());
    }

    void seriesDetail()
    {
        FeiNiuRig rig;
        auto d = rig.signedIn();
        VideoBean v;
        v.id = u"tv1"_s;
        const auto r = QCoro::waitFor(d->getVideoDetail(v));
        QVERIFY(r.success);
        const VideoBean s = *r.data;
        QCOMPARE(s.type, u"Series"_s);
        QCOMPARE(s.rating, u"7.5"_s);
        QCOMPARE(s.logo, rig.fake.baseUrl() + u"/v/api/v1/sys/img/logo.png?w=400"_s);
        // Each season becomes a group, and its episodes become the entries of that group.
        QCOMPARE(s.groups->size(), 2);
        QCOMPARE(s.groups->at(1).name, u"第 2 季"_s);
        QCOMPARE(s.groups->at(1).episodes.size(), 3);
        const VideoPlayBean e = s.groups->at(1).episodes.at(0);
        QCOMPARE(e.id, u"s2e1"_s);
        // The number is filled first: "{n}" inside the title stays.
        QCOMPARE(e.name, translate(u"episode_n"_s, {{u"n"_s, 1}}).replace(u"{title}"_s, u"Title {n} 1"_s));
        // Filling the title first would turn "Title {n} 1" into "Title 1 1", since its own "{n}"
        // would be replaced as well.
        QVERIFY(e.name.contains(u"Title {n} 1"_s));
        QCOMPARE(s.actors->at(0).avatarText(), rig.fake.baseUrl() + u"/v/api/v1/sys/img/ann.jpg?w=400"_s);
        // An actor without a picture has an empty avatar text, not an address without a file name.
        QCOMPARE(s.actors->at(1).avatarText(), QString());

        // The fake now sends a single season as an object instead of an array. The driver reads it
        // as a list of one, with its three episodes.
        rig.fake.setSeasonAsObject(true);
        const auto one = QCoro::waitFor(d->getVideoDetail(v));
        QCOMPARE(one.data->groups->size(), 1);
        QCOMPARE(one.data->groups->at(0).episodes.size(), 3);
    }

    void detailFailures()
    {
        FeiNiuRig rig;
        auto d = rig.signedIn();
        rig.fake.server().route("GET", u"/v/api/v1/item/x"_s, FixtureResponse::text("gone", 404));
        rig.fake.server().route("GET", u"/v/api/v1/item/y"_s,
                                FixtureResponse::json("{\"code\":0,\"data\":{\"guid\":\"y\",\"type\":7}}"));
        VideoBean v;
        v.id = u"x"_s;
        const auto gone = QCoro::waitFor(d->getVideoDetail(v));
        QVERIFY(!gone.success);
        // The result has code -1, and the status 404 survives only in the message.
        QCOMPARE(gone.code, -1);
        QVERIFY(gone.message->contains(u"404"_s));
        // The envelope is fine here, but the type is the number 7. The detail fails instead of
        // guessing between movie and series.
        v.id = u"y"_s;
        QVERIFY(!QCoro::waitFor(d->getVideoDetail(v)).success);
        // A season list that fails leaves the series without groups, not the detail failed.
        rig.fake.server().route("GET", u"/v/api/v1/season/list/*"_s, FixtureResponse::text("down", 500));
        v.id = u"tv1"_s;
        const auto bare = QCoro::waitFor(d->getVideoDetail(v));
        QVERIFY(bare.success);
        QVERIFY(bare.data->groups->isEmpty());
    }

    void resumeList()
    {
        FeiNiuRig rig;
        auto d = rig.signedIn();
        const auto r = QCoro::waitFor(d->getResumeList());
        QVERIFY(r.success);
        QCOMPARE(r.data->size(), 2);
        QCOMPARE(r.data->at(0).title, u"A Series"_s);
        // An episode is shown under its series title with season, number and name below it; the
        // movie two lines down has no subtitle.
        QCOMPARE(r.data->at(0).subtitle, u"S1E2-Second"_s);
        // The position is formatted text: 3725 seconds are 1 hour, 2 minutes and 5 seconds.
        QCOMPARE(r.data->at(0).position, u"01:02:05"_s);
        QCOMPARE(r.data->at(1).title, u"A Movie"_s);
        QCOMPARE(r.data->at(1).subtitle, QString());
        QCOMPARE(r.data->at(1).libraryId, qint64(13));
    }

    void playLinks()
    {
        FeiNiuRig rig;
        auto d = rig.signedIn();
        VideoPlayBean e;
        e.id = u"s1e1"_s;
        const VideoPlayBean out = QCoro::waitFor(d->getPlayLinks(VideoBean{}, e));
        // One stream list names the files, then each file has its own stream request and yields
        // one link.
        QCOMPARE(out.links->size(), 2);
        const PlayLinkBean l = out.links->at(0);
        QCOMPARE(l.id.value_or(QString()), u"f1"_s);
        QCOMPARE(l.nameText(), u"f1.mkv"_s);
        QCOMPARE(l.url, rig.fake.baseUrl() + u"/v/api/v1/media/range/f1"_s);
        QCOMPARE(l.path, u"/vol1/media/f1.mkv"_s);
        QCOMPARE(l.size.value_or(0), qint64(1234567890));
        QCOMPARE(l.videoStreams.size(), 1);
        QCOMPARE(l.videoStreams[0].frameRate, 23.976);
        QCOMPARE(l.videoStreams[0].width.value_or(0), 3840);
        QCOMPARE(l.videoStreams[0].codec.value_or(QString()), u"hevc"_s);
        const FixtureRequest stream = rig.fake.requestsTo(u"/v/api/v1/stream"_s).constFirst();
        QVERIFY(stream.body.startsWith("{\"media_guid\":\"f"));
        // The text before the id is 15 characters long, so mid(15, 2) is the id itself, such as
        // "f1", which must come back as "ip". Reading it from the body lets the check hold
        // whichever file was asked for first.
        QVERIFY(stream.body.endsWith(",\"level\":1,\"ip\":\"" + stream.body.mid(15, 2)
                                     + "\",\"header\":{\"User-Agent\":[\"general-agent\"]}}"));
        QCOMPARE(rig.fake.requestsTo(u"/v/api/v1/stream/list/s1e1"_s).size(), 1);
        QCOMPARE(rig.fake.badSignCount(), 0);
    }

    void playLinkFailures_data()
    {
        QTest::addColumn<bool>("listFails");
        QTest::addColumn<QSet<QString>>("failing");
        QTest::addColumn<QSet<QString>>("direct");
        QTest::addColumn<QStringList>("urls"); // after the library address; "!" + whole address
        QTest::addColumn<bool>("sized");
        // Without the list there are no file ids, so the media id gives the one link, and its size
        // is unknown.
        QTest::newRow("stream list fails: one range link of the media")
            << true << QSet<QString>{} << QSet<QString>{} << QStringList{u"/v/api/v1/media/range/media-s1e1"_s}
            << false;
        // f2 is in the middle, so the row also shows that f1 and f3 keep their order.
        QTest::newRow("a failing file is dropped, its siblings stay")
            << false << QSet<QString>{u"f2"_s} << QSet<QString>{}
            << QStringList{u"/v/api/v1/media/range/f1"_s, u"/v/api/v1/media/range/f3"_s} << true;
        // Direct links lie outside the library address, hence the "!" in the expected values.
        QTest::newRow("direct link qualities: the first address, no size")
            << false << QSet<QString>{} << QSet<QString>{u"f1"_s, u"f2"_s, u"f3"_s}
            << QStringList{u"!http://127.0.0.1:9/direct/f1/hi"_s, u"!http://127.0.0.1:9/direct/f2/hi"_s,
                           u"!http://127.0.0.1:9/direct/f3/hi"_s}
            << false;
    }
    void playLinkFailures()
    {
        QFETCH(bool, listFails);
        QFETCH(QSet<QString>, failing);
        QFETCH(QSet<QString>, direct);
        QFETCH(QStringList, urls);
        QFETCH(bool, sized);
        FeiNiuRig rig;
        rig.fake.setFileCount(3);
        rig.fake.setStreamListFails(listFails);
        rig.fake.setFailingFiles(failing);
        rig.fake.setDirectLinkFiles(direct);
        auto d = rig.signedIn();
        VideoPlayBean e;
        e.id = u"s1e1"_s;
        const VideoPlayBean out = QCoro::waitFor(d->getPlayLinks(VideoBean{}, e));
        QStringList got;
        for (const PlayLinkBean &l : *out.links) {
            // The fake's address is cut off because its port is not known beforehand. Any other
            // address is kept whole and marked with "!".
            got << (l.url.startsWith(rig.fake.baseUrl()) ? l.url.mid(rig.fake.baseUrl().size()) : u'!' + l.url);
            // Within a row the links either all have a size or all lack one.
            QCOMPARE(l.size.has_value(), sized);
        }
        QCOMPARE(got, urls);
    }

    // A stream list refused by HTTP (a proxy's error page) still leaves the range address.
    void streamListHttpErrorLeavesTheRangeLink()
    {
        FeiNiuRig rig;
        auto d = rig.signedIn();
        rig.fake.server().route("GET", u"/v/api/v1/stream/list/*"_s,
                                FixtureResponse::text("<html>bad gateway</html>", 502));
        VideoPlayBean e;
        e.id = u"s1e1"_s;
        const VideoPlayBean out = QCoro::waitFor(d->getPlayLinks(VideoBean{}, e));
        QCOMPARE(out.links->size(), 1);
        QCOMPARE(out.links->at(0).url, rig.fake.baseUrl() + u"/v/api/v1/media/range/media-s1e1"_s);
        // The link carries the media id, not the episode id "s1e1" that was passed in.
        QCOMPARE(out.links->at(0).id.value_or(QString()), u"media-s1e1"_s);
        QCOMPARE(out.links->at(0).nameText(), translate(u"default_filter"_s));
    }

    void playInfoFailureKeepsTheEpisode()
    {
        FeiNiuRig rig;
        auto d = rig.signedIn();
        rig.fake.server().route("POST", u"/v/api/v1/play/info"_s, FixtureResponse::text("", 500));
        VideoPlayBean e;
        e.id = u"s1e1"_s;
        const VideoPlayBean out = QCoro::waitFor(d->getPlayLinks(VideoBean{}, e));
        // The episode comes back unchanged, so its links are still unset rather than an empty
        // list.
        QCOMPARE(out, e);
    }
};

// Play records through the real progress reporter and the real driver, received by the fake.
class FeiNiuReportTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<LogCapture> m_log;

private Q_SLOTS:
    void initTestCase() { m_log = std::make_unique<LogCapture>(); }
    void cleanupTestCase() { QCOMPARE(feiNiuSecretInLog(*m_log), QString()); }

    // While it plays the first link names the media, otherwise the episode does.
    void reportNamesTheMedia_data()
    {
        // The event kind travels as int, which QTest knows without a metatype declaration, and is
        // cast back in the test.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("withLinks");
        QTest::addColumn<QByteArray>("body");
        using Kind = PlaybackEvent::Kind;
        QTest::newRow("playing names the link")
            << int(Kind::Progress) << true
            << QByteArray("{\"item_guid\":\"v9\",\"media_guid\":\"src1\",\"ts\":30,\"duration\":3600}");
        // Links are present in this row too, yet the episode id "e2" is sent: a pause does not
        // look at them.
        QTest::newRow("a pause names the episode")
            << int(Kind::Pause) << true
            << QByteArray("{\"item_guid\":\"v9\",\"media_guid\":\"e2\",\"ts\":30,\"duration\":3600}");
        QTest::newRow("a start without links names the episode")
            << int(Kind::Start) << false
            << QByteArray("{\"item_guid\":\"v9\",\"media_guid\":\"e2\",\"ts\":30,\"duration\":3600}");
    }
    void reportNamesTheMedia()
    {
        QFETCH(int, kind);
        QFETCH(bool, withLinks);
        QFETCH(QByteArray, body);
        FeiNiuRig rig;
        auto d = rig.signedIn();
        PlaybackEvent event;
        event.kind = PlaybackEvent::Kind(kind);
        event.position = 30s;
        event.duration = 3600s;
        event.itemId = u"e2"_s;
        // Both fields get the same id, so this test does not tell which of the two the driver
        // reads.
        if (withLinks)
            event.mediaSourceId = event.firstLinkId = u"src1"_s;
        event.videoId = u"v9"_s;
        QCoro::waitFor(d->report(event));
        const QList<FixtureRequest> sent = rig.fake.requestsTo(u"/v/api/v1/play/record"_s);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().body, body);
    }

    void reportsReachTheServer()
    {
        FeiNiuRig rig;
        DatabaseService database{keyringlessDatabase()};
        QCoro::waitFor(database.init());
        LibraryBean stored = rig.library();
        // The record goes in without an id, and the one that insertLibrary returns is used from
        // here on.
        stored.id.reset();
        stored = QCoro::waitFor(LibraryRepository(database, &rig.settings).insertLibrary(stored)).value();
        // The temporary driver lives until the end of this statement, so the sign-in finishes
        // before it is gone. Its result, the record with the token, is what the reporter's own
        // driver will work from.
        LibraryBean l = *QCoro::waitFor(rig.driver(stored)->login()).data;
        DriverManager drivers;
        registerBuiltinDrivers(drivers, rig.services());
        ThrottleUtil throttle;
        // The reporter gets addresses, so manager, throttle and database are declared before it
        // and outlive it.
        PlayProgressReporter reporter(PlayProgressReporter::Deps{&drivers, &throttle, &database});

        VideoPlayBean e;
        e.id = u"s1e2"_s;
        PlayLinkBean link;
        // Link and episode have different ids, so each record shows which of them was named.
        link.id = u"f7"_s;
        e.links = QList<PlayLinkBean>{link};
        VideoGroupBean g;
        g.episodes = {e};
        VideoBean v;
        // The video points to the stored record by the same id that the library passed to the
        // reporter has.
        v.libraryId = l.idValue();
        v.id = u"tv1"_s;
        v.groups = QList<VideoGroupBean>{g};
        int expected = 0;
        using Kind = PlaybackEvent::Kind;
        // Sends the four events with positions 61, 62, 63 and 64 seconds, so each record can be
        // told by its "ts".
        for (const Kind event : {Kind::Start, Kind::Pause, Kind::Progress, Kind::Stop}) {
            reporter.updateHistory(l, 1500s, event, 0, 0, event == Kind::Pause, 61s + 1s * expected, 0, v);
            ++expected;
            // Waits for each record before the next event is sent, which keeps the order of the
            // records that the checks below rely on.
            QTRY_COMPARE(rig.fake.playRecords().size(), expected);
        }
        const QList<QJsonObject> records = rig.fake.playRecords();
        const QStringList keys{u"item_guid"_s, u"media_guid"_s, u"ts"_s, u"duration"_s};
        QCOMPARE(records[0],
                 (QJsonObject{
                     {u"item_guid"_s, u"tv1"_s}, {u"media_guid"_s, u"f7"_s}, {u"ts"_s, 61}, {u"duration"_s, 1500}}));
        // Start and progress name the link "f7"; pause and stop name the episode "s1e2".
        QCOMPARE(records[1].value(u"media_guid"_s).toString(), u"s1e2"_s);
        QCOMPARE(records[2].value(u"media_guid"_s).toString(), u"f7"_s);
        QCOMPARE(records[2].value(u"ts"_s).toInt(), 63);
        QCOMPARE(records[3].value(u"media_guid"_s).toString(), u"s1e2"_s);
        const FixtureRequest first = rig.fake.requestsTo(u"/v/api/v1/play/record"_s).constFirst();
        // Comparing QJsonObjects does not see the member order, so the raw body is compared as
        // well.
        QCOMPARE(first.body, "{\"item_guid\":\"tv1\",\"media_guid\":\"f7\",\"ts\":61,\"duration\":1500}");
        QCOMPARE(first.header("Authorization"), kFnAliceToken.toUtf8());
        QCOMPARE(first.header("X-Trim-Client"), QByteArray("web"));
        // Closed while the database, the throttle and the manager still exist.
        reporter.onClose();
    }
};

// Each class is registered by itself, so initTestCase and cleanupTestCase run once per class, with
// a log capture of its own.
TEST_CLASS(FeiNiuClientTest);
TEST_CLASS(FeiNiuVideoTest);
TEST_CLASS(FeiNiuReportTest);
#include "tst_feiniudriver.moc"
