/*
 * Runs the AList file driver against a fake server and checks sign-in, listings, links,
 * availability and channel lists, both in the results and in the requests the server received.
 * Each test has its own server and DavRig and takes its driver from the rig's manager; fillTree()
 * and signIn() hold the setup that several tests share. One log capture and one list of secrets
 * span the whole class: tests add the tokens and signs they use, and cleanupTestCase() searches
 * the complete log for them at the end.
 */
#include "channellistfiles.h"
#include "core/i18n/translate.h"
#include "davrig.h"
#include "drivers/files/alistdriver.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "support/fakealistserver.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The password and the token are searched for in the log as substrings, so they must be texts no
// ordinary message contains. A one-letter name like this one would be found almost anywhere and
// cannot go into m_secrets.
const QString kAlUser = u"u"_s;
const QString kAlPassword = u"p-Secret-9"_s;
const QString kAlToken = u"T-token-4f1c"_s;

LibraryBean alistLibrary(const QString &url, const QString &account = kAlUser, const QString &password = kAlPassword,
                         qint64 id = 6)
{
    LibraryBean l;
    l.id = id;
    l.type = LibraryType::Alist;
    l.url = url;
    l.account = account;
    l.password = password;
    // There is no token here, so the driver starts signed out; tests that need a stored token
    // replace this text. The last path is there to show that sign-in and sign-out leave the rest
    // of the state alone.
    l.extend = u"{\"lastPath\":\"/Movies/\"}"_s;
    return l;
}

// Compares the whole path, so a folder needs its closing "/". The pointer leads into the list and
// is good only while that list lives unchanged. listingMapsEntries() dereferences it unchecked
// because it has compared the full set of paths first.
const FileItemBean *alFind(const QList<FileItemBean> &items, const QString &path)
{
    for (const FileItemBean &i : items)
        if (i.path == path)
            return &i;
    return nullptr;
}

// The query as sent, decoded, in its order.
QString alDecodedQuery(const FixtureRequest &r)
{
    // The whole query is decoded in one go: "/x?path=%2FMovies%2F&page=2" gives
    // "path=/Movies/&page=2". An encoded "&" or "=" inside a value could no longer be told from a
    // separator.
    const qsizetype q = r.target.indexOf('?');
    return q < 0 ? QString() : QUrl::fromPercentEncoding(r.target.mid(q + 1));
}

// A fake server with the test tree, a rig, and the driver of user "u", signed in.
struct AlistSignedIn
{
    // Members are destroyed in reverse order: the driver's share first, then the rig with its HTTP
    // clients, and last the server they talk to.
    FakeAlistServer server;
    DavRig rig;
    std::shared_ptr<AlistDriver> driver;
};

} // namespace

class AlistDriverTest : public QObject
{
    Q_OBJECT
    LogCapture m_log;
    // Only what is added here is looked for at the end, so a test with a token or sign of its own
    // has to add it.
    QStringList m_secrets;

    // A server with the user "u" (base path "/") and a small tree.
    static void fillTree(FakeAlistServer &s)
    {
        s.addUser(kAlUser, kAlPassword, kAlToken);
        s.addFile(u"/Movies/a.mkv"_s, "video-a", {{u"thumb"_s, u"http://thumbs.example/a.jpg"_s}});
        s.addFile(u"/Movies/我的 电影.mkv"_s, "video-b");
        s.addFile(u"/Movies/100% #1?.mp4"_s, "video-c");
        s.addFile(u"/Movies/poster.jpg"_s, "jpg");
        s.addFile(u"/Movies/movie.nfo"_s, "<movie><title>M</title></movie>");
        s.addFile(u"/Movies/list.m3u"_s, "#EXTM3U\n");
        // Missing from the paths listingMapsEntries() expects: the driver leaves this file out, so
        // the 12 entries of the folder become 11 items.
        s.addFile(u"/Movies/archive.zip"_s, "zip");
        // Two forms of a local path as thumbnail, one with a file scheme and the next with no
        // scheme at all. Both must be dropped, so a check for "file:" alone would not do.
        s.addFile(u"/Movies/local-thumb.mp4"_s, "v", {{u"thumb"_s, u"file:///etc/passwd"_s}});
        s.addFile(u"/Movies/bare-thumb.mp3"_s, "a", {{u"thumb"_s, u"/etc/passwd"_s}});
        // Has to come back as a video: an entry without the folder flag is taken for a file.
        s.addFile(u"/Movies/no-dir-flag.mkv"_s, "v", {{u"is_dir"_s, u"<absent>"_s}});
        s.addFile(u"/Movies/unsigned.mkv"_s, "v");
        // An empty sign must give a link with no "?sign=" part, rather than one with an empty
        // value.
        s.setSign(u"/Movies/unsigned.mkv"_s, QString());
        s.addFolder(u"/Movies/Extras/"_s);
    }

    // Starts `s` with the tree and signs its driver in; false when either fails.
    static bool signIn(AlistSignedIn &s)
    {
        if (!s.server.start())
            return false;
        fillTree(s.server);
        // The cast inside driverAs() gives null when the manager's driver is of another class,
        // which is why the pointer is tested before login() is called on it.
        s.driver = s.rig.driverAs<AlistDriver>(alistLibrary(s.server.baseUrl()));
        return s.driver && QCoro::waitFor(s.driver->login()).success;
    }

    // Call it after the files were added, since the signs are looked up by path.
    void remember(const FakeAlistServer &s, const QStringList &paths)
    {
        for (const QString &p : paths)
            m_secrets << s.signOf(p);
    }

private Q_SLOTS:
    void initTestCase() { m_secrets << kAlToken << kAlPassword; }

    void cleanupTestCase()
    {
        // Nothing this class logged carries a token, a password, a sign or a reply's data.
        const QString all = m_log.allText();
        // The test for an empty secret comes first because every text contains the empty string,
        // so a file without a sign would fail the class.
        for (const QString &secret : std::as_const(m_secrets))
            QVERIFY2(secret.isEmpty() || !all.contains(secret), qPrintable(secret));
        // The quotes belong to the search: they match the JSON key of a reply, while the bare word
        // in a message is allowed.
        QVERIFY(!all.contains(u"\"data\""_s));
    }

    void loginStoresTheTokenAndSendsItBare()
    {
        FakeAlistServer server;
        QVERIFY(server.start());
        // A base path other than "/" shows that the value checked below really came from the
        // server.
        server.addUser(kAlUser, kAlPassword, kAlToken, u"/media"_s);
        DavRig rig;
        auto d = rig.driverAs<AlistDriver>(alistLibrary(server.baseUrl()));
        QVERIFY(d);
        QVERIFY(!d->headers().contains(u"authorization"_s));

        const auto login = QCoro::waitFor(d->login());
        QVERIFY2(login.success, qPrintable(login.message.value_or(QString())));
        QCOMPARE(login.code, 0);
        const QList<FixtureRequest> posts = server.requestsTo(u"/api/auth/login"_s);
        QCOMPARE(posts.size(), 1);
        // Compared byte for byte, so the capital letters of the keys, their order and the lack of
        // spaces are all fixed by this test.
        QCOMPARE(posts.first().body, QByteArray(R"({"Username":"u","Password":"p-Secret-9"})"));
        QCOMPARE(posts.first().header("content-type"), QByteArray("application/json"));
        // The token joins the stored state; the folder tab's last path stays.
        const QJsonObject extend = login.data->extendMap();
        QCOMPARE(extend.value(u"token"_s).toString(), kAlToken);
        QCOMPARE(extend.value(u"lastPath"_s).toString(), u"/Movies/"_s);
        QCOMPARE(d->headers().value(u"authorization"_s), kAlToken);
        QCOMPARE(d->headers().value(u"User-Agent"_s), u"dav-agent"_s);
        // The user's base path came with "/api/me", asked with the bare token.
        QCOMPARE(d->basePath(), u"/media"_s);
        const QList<FixtureRequest> me = server.requestsTo(u"/api/me"_s);
        QCOMPARE(me.size(), 1);
        // The token stands alone, with no "Bearer " or other scheme before it.
        QCOMPARE(me.first().header("authorization"), kAlToken.toUtf8());

        // The picture headers of the folder tab.
        FileFacade facade(rig.manager, *login.data);
        // The facade gets the record that the sign-in returned; the one from alistLibrary() was
        // made without a token.
        const HeaderMap headers = QCoro::waitFor(facade.buildHeaders());
        QCOMPARE(headers.value(u"authorization"_s), kAlToken);
    }

    // A reply that parses gives its own code, an HTTP error gives its status, and an answer that
    // is cut off or malformed gives -1. An error is logged for the last two kinds, but not when
    // the server answers in proper form and merely gives no token.
    void failedLoginKeepsAllButTheToken_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<FixtureResponse>("answer"); // none: the fake answers
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("logged");
        QTest::newRow("wrong password") << u"wrong"_s << FixtureResponse() << 400
                                        << u"failed get user: password is incorrect"_s << false;
        QTest::newRow("HTTP 500") << kAlPassword << FixtureResponse::text("<h1>down</h1>", 500) << 500 << u"down"_s
                                  << true;
        QTest::newRow("HTML with 200") << kAlPassword << FixtureResponse::text("<html>proxy login</html>") << -1
                                       << u"the answer is not JSON"_s << true;
        // The failure keeps code 200, so callers must look at `success` and not at the code.
        QTest::newRow("code 200 without token")
            << kAlPassword << FixtureResponse::json(R"({"code":200,"message":"ok","data":{}})") << 200 << u"ok"_s
            << false;
        QTest::newRow("token of the wrong type")
            << kAlPassword << FixtureResponse::json(R"({"code":200,"message":"ok","data":{"token":5}})") << -1
            << u"AlistTokenBean.token is not text"_s << true;
        // The readable part of the body holds a token, which must not be kept. The detail is
        // empty, which any message contains, so this row leaves the wording open.
        QTest::newRow("body cut short")
            << kAlPassword
            << FixtureResponse::json(R"({"code":200,"data":{"token":"xx"}})").cutOff(FixtureResponse::Cut::ShortBody)
            << -1 << QString() << true;
    }
    void failedLoginKeepsAllButTheToken()
    {
        QFETCH(QString, password);
        QFETCH(FixtureResponse, answer);
        QFETCH(int, code);
        QFETCH(QString, detail);
        QFETCH(bool, logged);
        FakeAlistServer server;
        QVERIFY(server.start());
        server.addUser(kAlUser, kAlPassword, kAlToken);
        // A status of 200 with no body counts as "none", so the first row reaches the fake's own
        // password check. A row that wanted exactly such an answer could not be told apart from
        // it.
        if (answer.status != 200 || !answer.body.isEmpty())
            server.server().route("POST", u"/api/auth/login"_s, answer);
        DavRig rig;
        LibraryBean l = alistLibrary(server.baseUrl(), kAlUser, password);
        // Starts with an old token and an unrelated key, so the checks below can tell removing the
        // token from resetting the whole state.
        l.extend = u"{\"lastPath\":\"/Movies/\",\"token\":\"old-token\",\"other\":1}"_s;
        auto d = rig.driverAs<AlistDriver>(l);
        // A stored token is in use straight away, before any sign-in.
        QCOMPARE(d->headers().value(u"authorization"_s), u"old-token"_s);
        LogCapture log;

        const auto login = QCoro::waitFor(d->login());
        QVERIFY(!login.success);
        QCOMPARE(login.code, code);
        QVERIFY2(login.message->startsWith(translate(u"login_fail"_s) + u','), qPrintable(*login.message));
        QVERIFY2(login.message->contains(detail), qPrintable(*login.message));
        QCOMPARE(log.count(u"alist 登录失败 => "_s, LogLevel::Error), logged ? 1 : 0);
        // Read from the driver's own record, since the failed result is not what later requests
        // are built from.
        const QJsonObject extend = d->library().extendMap();
        QVERIFY(!extend.contains(u"token"_s));
        QCOMPARE(extend.value(u"lastPath"_s).toString(), u"/Movies/"_s);
        QCOMPARE(extend.value(u"other"_s).toInt(), 1);
        // Signed out: the next request carries no token.
        QVERIFY(!d->headers().contains(u"authorization"_s));
    }

    void twoLibrariesOnOneServerKeepTheirTokens()
    {
        FakeAlistServer server;
        QVERIFY(server.start());
        fillTree(server);
        server.addUser(u"v"_s, u"pw-v"_s, u"T-other-77"_s);
        m_secrets << u"T-other-77"_s << u"pw-v"_s;
        DavRig rig;
        auto a = rig.driverAs<AlistDriver>(alistLibrary(server.baseUrl()));
        auto b = rig.driverAs<AlistDriver>(alistLibrary(server.baseUrl(), u"v"_s, u"pw-v"_s, 7));
        QVERIFY(a && b && a != b);
        QVERIFY(a->client() == b->client()); // one shared client for the address
        QVERIFY(QCoro::waitFor(a->login()).success);
        QVERIFY(QCoro::waitFor(b->login()).success);
        // Drops the sign-in requests, so that the counts at the end cover only the listings and
        // checks below.
        server.server().clearRequests();

        // Interleaved: both listings are in flight at once on the shared client.
        auto ta = a->getFileList(1, u"/Movies/"_s);
        auto tb = b->getFileList(1, u"/Movies/"_s);
        auto tc = a->getFileList(2, u"/Movies/"_s);
        QVERIFY(QCoro::waitFor(std::move(ta)).success);
        QVERIFY(QCoro::waitFor(std::move(tb)).success);
        QVERIFY(QCoro::waitFor(std::move(tc)).success);
        QVERIFY(QCoro::waitFor(b->checkAvailable()).success);
        QVERIFY(QCoro::waitFor(a->checkAvailable()).success);
        int fromA = 0;
        int fromB = 0;
        for (const FixtureRequest &r : server.server().requests()) {
            const QByteArray token = r.header("authorization");
            // A request with no token, or with any third value, fails here before it is counted.
            QVERIFY2(token == kAlToken.toUtf8() || token == "T-other-77", r.target.constData());
            (token == kAlToken.toUtf8() ? fromA : fromB)++;
        }
        // Two listings and one check for the first library, one of each for the second. The base
        // paths were fetched at sign-in, so no "/api/me" request adds to either count.
        QCOMPARE(fromA, 3);
        QCOMPARE(fromB, 2);
    }

    void listingMapsEntries()
    {
        FakeAlistServer server;
        QVERIFY(server.start());
        fillTree(server);
        const QStringList files{u"/Movies/a.mkv"_s,      u"/Movies/我的 电影.mkv"_s, u"/Movies/100% #1?.mp4"_s,
                                u"/Movies/poster.jpg"_s, u"/Movies/movie.nfo"_s,     u"/Movies/list.m3u"_s};
        remember(server, files);
        DavRig rig;
        const QString base = server.baseUrl();
        auto d = rig.driverAs<AlistDriver>(alistLibrary(base));
        QVERIFY(QCoro::waitFor(d->login()).success);
        QCOMPARE(d->basePath(), u"/"_s);

        // Asked without the closing "/": paths and links are built from the folder with it.
        const auto listed = QCoro::waitFor(d->getFileList(1, u"/Movies"_s));
        QVERIFY2(listed.success, qPrintable(listed.message.value_or(QString())));
        const QList<FileItemBean> &items = *listed.data;
        QStringList paths;
        for (const FileItemBean &i : items)
            paths << i.path;
        // Sorted because the order of the listing is not part of this check; only the set of paths
        // is.
        paths.sort();
        QCOMPARE(paths, (QStringList{u"/Movies/100% #1?.mp4"_s, u"/Movies/Extras/"_s, u"/Movies/a.mkv"_s,
                                     u"/Movies/bare-thumb.mp3"_s, u"/Movies/list.m3u"_s, u"/Movies/local-thumb.mp4"_s,
                                     u"/Movies/movie.nfo"_s, u"/Movies/no-dir-flag.mkv"_s, u"/Movies/poster.jpg"_s,
                                     u"/Movies/unsigned.mkv"_s, u"/Movies/我的 电影.mkv"_s}));

        const FileItemBean *a = alFind(items, u"/Movies/a.mkv"_s);
        QCOMPARE(a->name, u"a"_s);
        QCOMPARE(a->type, u"Video"_s);
        QCOMPARE(a->extension, u"mkv"_s);
        // The byte count of the content "video-a".
        QCOMPARE(a->size, 7);
        // The file id holds the sign of the file, so it is empty or changes whenever the sign
        // does.
        QCOMPARE(a->fileId, server.signOf(u"/Movies/a.mkv"_s));
        // Base path "/": a doubled slash after /d.
        QCOMPARE(a->playUrl, base + u"/d//Movies/a.mkv?sign="_s + server.signOf(u"/Movies/a.mkv"_s));
        QCOMPARE(a->thumb, u"http://thumbs.example/a.jpg"_s);
        const FileItemBean *cn = alFind(items, u"/Movies/我的 电影.mkv"_s);
        QCOMPARE(cn->name, u"我的 电影"_s);
        // The name goes out as percent-encoded UTF-8 with "%20" for the space, while the item's
        // name and path stay readable.
        QCOMPARE(cn->playUrl, base + u"/d//Movies/%E6%88%91%E7%9A%84%20%E7%94%B5%E5%BD%B1.mkv?sign="_s
                                  + server.signOf(u"/Movies/我的 电影.mkv"_s));
        // "%", "#" and "?" of a name stay in the name.
        const FileItemBean *odd = alFind(items, u"/Movies/100% #1?.mp4"_s);
        QCOMPARE(odd->playUrl,
                 base + u"/d//Movies/100%25%20%231%3F.mp4?sign="_s + server.signOf(u"/Movies/100% #1?.mp4"_s));
        const FileItemBean *poster = alFind(items, u"/Movies/poster.jpg"_s);
        QCOMPARE(poster->type, u"Image"_s);
        // A picture without a thumbnail of its own uses its play link as one; the NFO file below
        // gets none.
        QCOMPARE(poster->thumb, poster->playUrl);
        QCOMPARE(alFind(items, u"/Movies/movie.nfo"_s)->type, u"NFO"_s);
        QVERIFY(!alFind(items, u"/Movies/movie.nfo"_s)->thumb);
        QCOMPARE(alFind(items, u"/Movies/list.m3u"_s)->type, u"Live"_s);
        QCOMPARE(alFind(items, u"/Movies/no-dir-flag.mkv"_s)->type, u"Video"_s);
        QCOMPARE(alFind(items, u"/Movies/unsigned.mkv"_s)->playUrl, base + u"/d//Movies/unsigned.mkv"_s);
        // A thumbnail that is no http(s) address is never kept.
        QVERIFY(!alFind(items, u"/Movies/local-thumb.mp4"_s)->thumb);
        QVERIFY(!alFind(items, u"/Movies/bare-thumb.mp3"_s)->thumb);
        const FileItemBean *extras = alFind(items, u"/Movies/Extras/"_s);
        QCOMPARE(extras->type, u"Folder"_s);
        QCOMPARE(extras->name, u"Extras"_s);
        QVERIFY(!extras->playUrl);

        // Every link opens at the server, its sign accepted.
        for (const QString &path : files) {
            const FileItemBean *item = alFind(items, path);
            // Only the address is set and no token is sent, so the link has to work through its
            // sign alone.
            HttpRequest get;
            get.url = *item->playUrl;
            const HttpResponse r = QCoro::waitFor(rig.http.getClient()->send(get));
            QVERIFY2(r.valid && r.status == 200, qPrintable(path));
        }

        // The play source of the folder: its video and audio files by name (a "?" in a path starts
        // what the extension test leaves out, so "100% #1?.mp4" is no episode; a channel list is
        // none either).
        const VideoGroupBean group = d->buildDirectLinkGroup(items, u"g"_s);
        QStringList names;
        for (const VideoPlayBean &e : group.episodes)
            names << e.name;
        // The names are not sorted by the test, so the order of the episodes is checked as well.
        QCOMPARE(names, (QStringList{u"a"_s, u"bare-thumb"_s, u"local-thumb"_s, u"no-dir-flag"_s, u"unsigned"_s,
                                     u"我的 电影"_s}));
        // The episode is identified by its path, not by the sign, which the item carries as its
        // file id.
        QCOMPARE(group.episodes[0].id, u"/Movies/a.mkv"_s);
        QCOMPARE(group.episodes[0].links->first().url, a->playUrl);
        QCOMPARE(group.episodes[0].links->first().path, u"/Movies/a.mkv"_s);
        QCOMPARE(group.episodes[0].links->first().name, translate(u"direct_link"_s));
    }

    void listingQuery()
    {
        AlistSignedIn setup;
        QVERIFY(signIn(setup));
        FakeAlistServer &server = setup.server;
        const auto &d = setup.driver;
        server.server().clearRequests();
        // A page past the end is a success with an empty list, so callers can tell the end of a
        // folder from a failed read.
        const auto page2 = QCoro::waitFor(d->getFileList(2, u"/Movies/"_s));
        QVERIFY(page2.success);
        QVERIFY(page2.data->isEmpty()); // 11 entries fit on page 1; content null
        const QList<FixtureRequest> sent = server.requestsTo(u"/api/fs/list"_s);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArray("GET"));
        // The password parameter is sent even when empty. Decoding keeps the order, so this also
        // fixes the sequence of the parameters.
        QCOMPARE(alDecodedQuery(sent.first()), u"path=/Movies/&password=&page=2&per_page=500&refresh=true"_s);
        // The base path is known: no second "/api/me".
        QVERIFY(server.requestsTo(u"/api/me"_s).isEmpty());
    }

    // Answers that cannot be used give -1, including HTTP 500, where a failed sign-in would report
    // the status. A code inside a well-formed reply is passed on, and HTTP 204 gives 204 without
    // an error in the log.
    void badListingsFail_data()
    {
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("logged");
        // A valid entry, so that in the row using it the cut body is the only reason to fail.
        const QByteArray entry = R"({"name":"a.mkv","is_dir":false,"size":1})";
        const auto listing = [](const QByteArray &content) {
            return FixtureResponse::json(R"({"code":200,"message":"success","data":{"content":[)" + content
                                         + R"(],"total":1}})");
        };
        // One bad field fails the whole listing; the entry is not skipped, because a list that is
        // silently short would look complete.
        QTest::newRow("size as text") << listing(R"({"name":"a.mkv","size":"12"})") << -1 << true;
        QTest::newRow("unreadable date") << listing(R"({"name":"a.mkv","modified":"yesterday"})") << -1 << true;
        QTest::newRow("is_dir as number") << listing(R"({"name":"a.mkv","is_dir":1})") << -1 << true;
        QTest::newRow("content not a list")
            << FixtureResponse::json(R"({"code":200,"data":{"content":{"name":"x"}}})") << -1 << true;
        QTest::newRow("data not an object") << FixtureResponse::json(R"({"code":200,"data":"x"})") << -1 << true;
        QTest::newRow("HTML with 200") << FixtureResponse::text("<html>login</html>") << -1 << true;
        QTest::newRow("200 with nothing") << FixtureResponse::text("") << -1 << true;
        QTest::newRow("HTTP 500") << FixtureResponse::text("oops", 500) << -1 << true;
        QTest::newRow("body cut short") << listing(entry).cutOff(FixtureResponse::Cut::ShortBody) << -1 << true;
        QTest::newRow("code 500")
            << FixtureResponse::json(R"({"code":500,"message":"failed get objs: object not found","data":null})") << 500
            << true;
        QTest::newRow("HTTP 204") << FixtureResponse::empty(204) << 204 << false;
    }
    void badListingsFail()
    {
        QFETCH(FixtureResponse, answer);
        QFETCH(int, code);
        QFETCH(bool, logged);
        FakeAlistServer server;
        QVERIFY(server.start());
        fillTree(server);
        // Replaces the answer for this folder alone, so the sign-in below still works.
        server.setListingAnswer(u"/Movies/"_s, answer);
        DavRig rig;
        auto d = rig.driverAs<AlistDriver>(alistLibrary(server.baseUrl()));
        QVERIFY(QCoro::waitFor(d->login()).success);
        // Started after the sign-in, so the count below belongs to the listing.
        LogCapture log;
        const auto r = QCoro::waitFor(d->getFileList(1, u"/Movies/"_s));
        QVERIFY(!r.success);
        QCOMPARE(r.code, code);
        QCOMPARE(log.count(u"alist getFileList error:"_s, LogLevel::Error), logged ? 1 : 0);
        if (logged)
            QVERIFY2(log.contains(*r.message), qPrintable(*r.message));
        // The state stays.
        QCOMPARE(d->library().extendMap().value(u"token"_s).toString(), kAlToken);
    }

    void expiredTokenSignsInOnce()
    {
        AlistSignedIn setup;
        QVERIFY(signIn(setup));
        FakeAlistServer &server = setup.server;
        const auto &d = setup.driver;
        QCOMPARE(server.loginCount(), 1);
        const QString fresh = u"T-fresh-0a"_s;
        m_secrets << fresh;
        server.expireTokens(kAlUser, fresh);
        // The sign-in has to outlast the three listings below. If it ended sooner,
        // isLoginRunning() would be false or a later listing would succeed with the new token.
        server.setLoginDelay(300);
        LogCapture log;

        // Three listings refused while the new sign-in runs: one sign-in.
        for (int i = 0; i < 3; ++i) {
            const auto r = QCoro::waitFor(d->getFileList(1, u"/Movies/"_s));
            QVERIFY(!r.success);
            // The refused listing also fails with code 200, so the code alone does not show that
            // the token has expired.
            QCOMPARE(r.code, 200);
            QVERIFY(d->isLoginRunning());
        }
        // A sign-in asked for meanwhile joins the running one.
        const auto joined = QCoro::waitFor(d->login());
        QVERIFY(joined.success);
        // One sign-in from the setup and one renewal: neither the three refusals nor the explicit
        // login() started another.
        QCOMPARE(server.loginCount(), 2);
        // Each refused listing logs the expiry, although they share one sign-in.
        QCOMPARE(log.count(u"登录失效"_s, LogLevel::Error), 3);
        QCOMPARE(d->headers().value(u"authorization"_s), fresh);
        const auto again = QCoro::waitFor(d->getFileList(1, u"/Movies/"_s));
        QVERIFY(again.success);
        QCOMPARE(server.requestsTo(u"/api/fs/list"_s).last().header("authorization"), fresh.toUtf8());
        QCOMPARE(server.loginCount(), 2);
    }

    // Only a plain 200 counts as available. A 204 is a failure that keeps the token, while an HTTP
    // error or a broken connection removes it and is logged.
    void availability_data()
    {
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("tokenKept");
        QTest::newRow("200") << FixtureResponse::text("<html></html>") << true << 0 << true;
        QTest::newRow("204") << FixtureResponse::empty(204) << false << 204 << true;
        QTest::newRow("HTTP 502") << FixtureResponse::text("bad gateway", 502) << false << -1 << false;
        QTest::newRow("reset") << FixtureResponse::text("x").cutOff(FixtureResponse::Cut::ResetAfterHeaders) << false
                               << -1 << false;
    }
    void availability()
    {
        QFETCH(FixtureResponse, answer);
        QFETCH(bool, ok);
        QFETCH(int, code);
        QFETCH(bool, tokenKept);
        FakeAlistServer server;
        QVERIFY(server.start());
        server.server().route("GET", u"/"_s, answer);
        DavRig rig;
        LibraryBean l = alistLibrary(server.baseUrl());
        // The token comes from the stored state, so the check runs without a sign-in before it.
        l.extend = u"{\"lastPath\":\"/Movies/\",\"token\":\"tok-av\"}"_s;
        auto d = rig.driverAs<AlistDriver>(l);
        LogCapture log;
        const auto r = QCoro::waitFor(d->checkAvailable());
        QCOMPARE(r.success, ok);
        QCOMPARE(r.code, code);
        QCOMPARE(server.requestsTo(u"/"_s).first().header("authorization"), QByteArray("tok-av"));
        // The log has no column of its own: an error is expected exactly when the token is
        // dropped.
        QCOMPARE(log.count(u"alist 检测失败 => "_s, LogLevel::Error), tokenKept ? 0 : 1);
        QCOMPARE(d->library().extendMap().contains(u"token"_s), tokenKept);
        QCOMPARE(d->library().extendMap().value(u"lastPath"_s).toString(), u"/Movies/"_s);
    }

    // The sign-in succeeds in all of these rows, since the base path is only an addition to it. A
    // refusal or a missing field is passed over quietly; an HTTP error or a wrong type is logged.
    void userInfoFailuresLeaveTheBasePath_data()
    {
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<bool>("logged");
        QTest::newRow("HTTP 500") << FixtureResponse::text("x", 500) << true;
        QTest::newRow("base_path a number") << FixtureResponse::json(R"({"code":200,"data":{"base_path":3}})") << true;
        QTest::newRow("code 401") << FixtureResponse::json(R"({"code":401,"message":"no","data":null})") << false;
        QTest::newRow("no base_path") << FixtureResponse::json(R"({"code":200,"data":{"id":1}})") << false;
    }
    void userInfoFailuresLeaveTheBasePath()
    {
        QFETCH(FixtureResponse, answer);
        QFETCH(bool, logged);
        FakeAlistServer server;
        QVERIFY(server.start());
        fillTree(server);
        server.setMeAnswer(answer);
        DavRig rig;
        auto d = rig.driverAs<AlistDriver>(alistLibrary(server.baseUrl()));
        LogCapture log;
        QVERIFY(QCoro::waitFor(d->login()).success);
        // Stays unset and does not fall back to "/", which is what makes the listing below ask
        // again.
        QVERIFY(!d->basePath());
        QCOMPARE(log.count(u"alist me获取失败 => "_s, LogLevel::Error), logged ? 1 : 0);
        // Each listing asks again while none is known.
        QVERIFY(QCoro::waitFor(d->getFileList(1, u"/Movies/"_s)).success);
        // One request from the sign-in and one from the listing.
        QCOMPARE(server.requestsTo(u"/api/me"_s).size(), 2);
    }

    void channelLists_data()
    {
        ChannelListFiles::addRows();
        // Not among the files the test stores, so the server has neither content nor a sign for
        // it.
        QTest::newRow("missing") << u"/Live/none.m3u"_s << std::optional<QStringList>();
    }
    void channelLists()
    {
        QFETCH(QString, path);
        QFETCH(std::optional<QStringList>, groups);
        FakeAlistServer server;
        QVERIFY(server.start());
        server.addUser(kAlUser, kAlPassword, kAlToken, u"/media"_s);
        for (const ChannelListFiles::ListFile &f : ChannelListFiles::all()) {
            // Stored below the base path, while the driver is asked for the path without it:
            // "/Live/tv.m3u" is the server's "/media/Live/tv.m3u".
            server.addFile(u"/media"_s + f.path, f.content);
            remember(server, {u"/media"_s + f.path});
        }
        DavRig rig;
        auto d = rig.driverAs<AlistDriver>(alistLibrary(server.baseUrl()));
        QVERIFY(QCoro::waitFor(d->login()).success);
        LogCapture log;
        const auto r = QCoro::waitFor(d->getLiveList(path));
        // Handled apart because verify() would demand code -1 and a fixed message for a row
        // without groups; here any failure will do.
        if (path == u"/Live/none.m3u")
            QVERIFY(!r.success);
        else
            ChannelListFiles::verify(r, groups, 6);
        // The file came through its signed link, under the user's base path, with the token.
        const QList<FixtureRequest> got = server.requestsTo(u"/d/media"_s + path);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.first().header("authorization"), kAlToken.toUtf8());
        if (path == u"/Live/none.m3u") {
            QCOMPARE(log.count(u"alist getLiveList error:"_s, LogLevel::Error), 1);
            // The file is still asked for when no sign is known, and the parameter is then left
            // out altogether.
            QVERIFY(!got.first().query.hasQueryItem(u"sign"_s));
        } else {
            QCOMPARE(got.first().queryValue(u"sign"_s), server.signOf(u"/media"_s + path));
        }
    }
};

TEST_CLASS(AlistDriverTest);
#include "tst_alistdriver.moc"
