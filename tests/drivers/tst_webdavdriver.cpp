/*
 * Checks the WebDAV driver against shares that WebDavFixture serves as rclone or Apache, and
 * against a scripted HTTP server that can send broken or hostile answers. One temporary tree is
 * filled before the first test and every fixture share serves it, so the expected listings follow
 * from the files written there. Most tests take a driver from a fresh DavRig, run its coroutines
 * to their end with QCoro::waitFor and compare results, recorded requests and log lines. The
 * parser test needs no server and calls the client's static function directly. A log capture that
 * lives as long as the test object is searched for the password at the end.
 */
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/i18n/translate.h"
#include "core/settings/settingservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "drivers/files/wedavdriver.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "channellistfiles.h"
#include "davrig.h"
#include "support/fixtureserver.h"
#include "support/logcapture.h"
#include "support/loopbackport.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"
#include "support/webdavfixture.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Lets the enum travel through QVariant, which the test data columns need. The macro has to stand
// at global scope, so it comes before the unnamed namespace.
Q_DECLARE_METATYPE(WebDavFixture::Server)

namespace {

const QString kDavUser = u"alice"_s;
const QString kDavPassword = u"s3cret-Pa55"_s;

// The defaults are the credentials the fixture shares are started with; a test overrides them to
// be refused or to go anonymous. The extend text is what refusedCredentials compares after a
// failed sign-in.
LibraryBean davLibrary(const QString &url, const QString &password = kDavPassword, const QString &account = kDavUser)
{
    LibraryBean l;
    l.id = 5;
    l.type = LibraryType::Webdav;
    l.url = url;
    l.account = account;
    l.password = password;
    l.extend = u"{\"lastPath\":\"/Films/\"}"_s;
    return l;
}

// Makes the parent folders first, because opening a QFile for writing does not create them. A
// short write counts as failure too, and empty content succeeds as 0 == 0.
bool writeDavFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// The result points into the given list, so the list must outlive it. The match is exact: a folder
// is found only with its closing "/". Null means no such path.
const FileItemBean *findByPath(const QList<FileItemBean> &items, const QString &path)
{
    for (const FileItemBean &i : items)
        if (i.path == path)
            return &i;
    return nullptr;
}

// Binds the prefix D to the DAV: namespace for everything inside. The responses are pasted in as
// they are, so they must already be well-formed XML.
QByteArray multistatus(const QByteArray &responses)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\">" + responses
           + "</D:multistatus>";
}

// The href is not encoded here: callers pass it percent-encoded, or deliberately odd. The length
// is text rather than a number so that a test can send an empty or unreadable one; the default
// gives a size of 3.
QByteArray davMember(const QByteArray &href, bool folder = false, const QByteArray &length = "3")
{
    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop><D:resourcetype>"
           + (folder ? QByteArray("<D:collection/>") : QByteArray()) + "</D:resourcetype><D:getcontentlength>" + length
           + "</D:getcontentlength></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

} // namespace

class WebDavDriverTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tree;
    LogCapture m_log;
    WebDavFixture m_rclone{WebDavFixture::Server::Rclone};

private Q_SLOTS:
    // If a check fails here, Qt Test runs none of the test functions, so they may rely on the
    // whole tree being in place.
    void initTestCase()
    {
        const QString t = m_tree.path();
        QVERIFY(writeDavFile(t + u"/Films/Movie 1.mkv"_s, "12345"));
        QVERIFY(writeDavFile(t + u"/Films/电影.mp4"_s, "x"));
        QVERIFY(writeDavFile(t + u"/Films/my poster 海报.jpg"_s, "jpg"));
        // A file the driver has no type for. shareListing expects it to be missing from the
        // listing of /Films/.
        QVERIFY(writeDavFile(t + u"/Films/readme.md"_s, "# no kind"));
        QVERIFY(writeDavFile(t + u"/Films/movie.nfo"_s, "<movie><title>标题</title></movie>"));
        QVERIFY(writeDavFile(t + u"/Films/list.m3u"_s, "#EXTM3U\n"));
        // Percent, ampersand and hash all have a meaning in a URL, so a name that is encoded
        // twice, or not at all, would come back changed or cut at the hash.
        QVERIFY(writeDavFile(t + u"/Films/100% & #1.mkv"_s, "x"));
        QVERIFY(QDir().mkpath(t + u"/Films/Sub Folder"_s));
        // Zero padding to four digits gives e0000.mp4 to e0999.mp4, a folder large enough to show
        // that the first page is not cut.
        for (int i = 0; i < 1000; ++i)
            QVERIFY(writeDavFile(t + u"/Many/e%1.mp4"_s.arg(i, 4, 10, QChar(u'0')), "m"));
        QVERIFY(ChannelListFiles::write(t));
        QString error;
        QVERIFY2(m_rclone.start(t, kDavUser, kDavPassword, &error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        // Nothing this class logged carries the password, alone or as its Basic form.
        const QString all = m_log.allText();
        QVERIFY(!all.contains(kDavPassword));
        // This is the text that follows "Basic " in the authorization header: user, colon and
        // password as UTF-8, then Base64.
        QVERIFY(!all.contains(QString::fromLatin1((kDavUser + u':' + kDavPassword).toUtf8().toBase64())));
    }

    // Each server runs both at the root and below a base path. The expected item paths are the
    // same in all four rows, so /dav may show up in addresses but never in a path.
    void shareListing_data()
    {
        QTest::addColumn<WebDavFixture::Server>("server");
        QTest::addColumn<QString>("base");
        QTest::newRow("rclone at the root") << WebDavFixture::Server::Rclone << QString();
        QTest::newRow("rclone under /dav") << WebDavFixture::Server::Rclone << u"/dav"_s;
        QTest::newRow("apache at the root") << WebDavFixture::Server::Apache << QString();
        QTest::newRow("apache under /dav") << WebDavFixture::Server::Apache << u"/dav"_s;
    }
    void shareListing()
    {
        QFETCH(WebDavFixture::Server, server);
        QFETCH(QString, base);
        WebDavFixture dav(server, base);
        QString error;
        QVERIFY2(dav.start(m_tree.path(), kDavUser, kDavPassword, &error), qPrintable(error));
        DavRig rig;
        const QString url = dav.url();
        auto d = rig.driver(davLibrary(url));
        QVERIFY(d);

        const auto login = QCoro::waitFor(d->login());
        QVERIFY2(login.success, qPrintable(login.message.value_or(QString())));
        QVERIFY(QCoro::waitFor(d->checkAvailable()).success);

        const auto films = QCoro::waitFor(d->getFileList(1, u"/Films/"_s));
        QVERIFY2(films.success, qPrintable(films.message.value_or(QString())));
        const QList<FileItemBean> items = *films.data;
        QStringList paths;
        for (const FileItemBean &i : items)
            paths << i.path;
        // Sorting removes the server's own order from the comparison. QString sorts by code unit,
        // so digits come first, then capitals, small letters and Chinese: "100%", "Movie", "Sub",
        // "list", "movie", "my", "电影".
        paths.sort();
        QCOMPARE(paths, (QStringList{u"/Films/100% & #1.mkv"_s, u"/Films/Movie 1.mkv"_s, u"/Films/Sub Folder/"_s,
                                     u"/Films/list.m3u"_s, u"/Films/movie.nfo"_s, u"/Films/my poster 海报.jpg"_s,
                                     u"/Films/电影.mp4"_s}));

        const FileItemBean *movie = findByPath(items, u"/Films/Movie 1.mkv"_s);
        QCOMPARE(movie->name, u"Movie 1"_s);
        QCOMPARE(movie->type, u"Video"_s);
        QCOMPARE(movie->extension, u"mkv"_s);
        // The play address is the share's URL with the plain path appended, blanks and all. The
        // thumb checked further down is percent-encoded instead, so the two must not be built by
        // the same step.
        QCOMPARE(movie->playUrl, url + u"/Films/Movie 1.mkv"_s);
        // The five bytes "12345" that initTestCase wrote.
        QCOMPARE(movie->size, 5);
        QVERIFY(!movie->thumb);
        QCOMPARE(findByPath(items, u"/Films/电影.mp4"_s)->name, u"电影"_s);
        const FileItemBean *odd = findByPath(items, u"/Films/100% & #1.mkv"_s);
        QCOMPARE(odd->name, u"100% & #1"_s);
        QCOMPARE(odd->playUrl, url + u"/Films/100% & #1.mkv"_s);
        const FileItemBean *poster = findByPath(items, u"/Films/my poster 海报.jpg"_s);
        QCOMPARE(poster->type, u"Image"_s);
        // Encoded as UTF-8: each blank becomes %20 and 海 becomes %E6%B5%B7.
        QCOMPARE(poster->thumb, url + u"/Films/my%20poster%20%E6%B5%B7%E6%8A%A5.jpg"_s);
        QCOMPARE(findByPath(items, u"/Films/movie.nfo"_s)->type, u"NFO"_s);
        QCOMPARE(findByPath(items, u"/Films/list.m3u"_s)->type, u"Live"_s);
        const FileItemBean *sub = findByPath(items, u"/Films/Sub Folder/"_s);
        QCOMPARE(sub->type, u"Folder"_s);
        QCOMPARE(sub->name, u"Sub Folder"_s);
        QVERIFY(!sub->playUrl);

        // The same folder asked for without its closing "/", and the root, which lists "Films".
        QCOMPARE(QCoro::waitFor(d->getFileList(1, u"/Films"_s)).data->size(), items.size());
        const auto root = QCoro::waitFor(d->getFileList(1, u"/"_s));
        QVERIFY(root.success);
        QVERIFY(findByPath(*root.data, u"/Films/"_s));
        QVERIFY(findByPath(*root.data, u"/Many/"_s));

        const auto many = QCoro::waitFor(d->getFileList(1, u"/Many/"_s));
        QCOMPARE(many.data->size(), 1000);
        // The first page already holds all 1000 files. A further page has to succeed with an empty
        // list, so that a caller who keeps paging meets an end and not an error.
        const auto page2 = QCoro::waitFor(d->getFileList(2, u"/Many/"_s));
        QVERIFY(page2.success);
        QVERIFY(page2.data->isEmpty());

        const WebDavListing raw = QCoro::waitFor(d->webDavClient()->readDir(u"/Films/"_s));
        QVERIFY(raw.ok());
        // The client's raw entries go in without passing through getFileList, so the group has to
        // pick the videos itself. The names are compared unsorted, which makes their order part of
        // the check.
        const VideoGroupBean group = d->buildDirectLinkGroup(raw.entries, u"direct"_s);
        QStringList names;
        for (const VideoPlayBean &e : group.episodes)
            names << e.name;
        // A channel list is not an episode.
        QCOMPARE(names, (QStringList{u"100% & #1.mkv"_s, u"Movie 1.mkv"_s, u"电影.mp4"_s}));
        // Index 1 exists because the comparison above returns from the test when it fails. An
        // episode is identified by its path in the share and keeps its extension in the name,
        // while its link drops it: "Movie 1.mkv" against "Movie 1".
        QCOMPARE(group.episodes[1].id, u"/Films/Movie 1.mkv"_s);
        QCOMPARE(group.episodes[1].links->first().name, u"Movie 1"_s);
        QCOMPARE(group.episodes[1].links->first().url, url + u"/Films/Movie 1.mkv"_s);

        QCOMPARE(QCoro::waitFor(d->readFileStr(u"/Films/movie.nfo"_s)), u"<movie><title>标题</title></movie>"_s);
        QVERIFY(!QCoro::waitFor(d->readFileStr(u"/Films/missing.nfo"_s)));

        // The song address of the file model, and the picture headers of the facade.
        MusicBean song;
        song.id = u"/Films/Movie 1.mkv"_s;
        QCOMPARE(QCoro::waitFor(d->getMusicDetail(song)).data->url, url + u"/Films/Movie 1.mkv"_s);
        // The facade gets the manager and a bean of its own, not the driver used above, so the
        // headers must come out right by that way too.
        FileFacade facade(rig.manager, davLibrary(url));
        const HeaderMap headers = QCoro::waitFor(facade.buildHeaders());
        QCOMPARE(headers.value(u"User-Agent"_s), u"dav-agent"_s);
        QVERIFY(headers.value(u"authorization"_s).startsWith(u"Basic "_s));
    }

    // ChannelListFiles supplies the rows here, the files written in initTestCase and the check
    // below, so a new case belongs there. Its columns must keep the names and exact types that
    // QFETCH asks for.
    void readsChannelListFiles_data() { ChannelListFiles::addRows(); }
    void readsChannelListFiles()
    {
        QFETCH(QString, path);
        QFETCH(std::optional<QStringList>, groups);
        DavRig rig;
        const auto r = QCoro::waitFor(rig.driver(davLibrary(m_rclone.url()))->getLiveList(path));
        ChannelListFiles::verify(r, groups, 5);
    }

    void channelListsItCannotRead()
    {
        DavRig rig;
        LogCapture log;
        const auto missing = QCoro::waitFor(rig.driver(davLibrary(m_rclone.url()))->getLiveList(u"/Live/none.m3u"_s));
        QVERIFY(!missing.success);
        // The caller gets just the general translated text; the failed read itself shows up in the
        // log, once.
        QCOMPARE(*missing.message, translate(u"query_library_fail"_s));
        QCOMPARE(log.count(u"readFileStr error : "_s, LogLevel::Error), 1);

        // A path that climbs out of the share is never asked for.
        FixtureServer server;
        QVERIFY(server.listen());
        // Any method and path is answered with a usable channel list. A request that got out would
        // therefore succeed, and the failures below can only come from the driver refusing the
        // path.
        server.route("*", u"/*"_s, FixtureResponse::text("#EXTINF:-1,X\nhttp://127.0.0.1:9/x\n"));
        auto d = rig.driver(davLibrary(server.baseUrl() + u"/dav"_s));
        QVERIFY(!QCoro::waitFor(d->getLiveList(u"/../tv.m3u"_s)).success);
        // The first ".." only cancels "Live"; the second one would leave /dav.
        QVERIFY(!QCoro::waitFor(d->getLiveList(u"/Live/../../tv.m3u"_s)).success);
        QVERIFY(server.requests().isEmpty());
        // The counter-check: on the same server an ordinary path succeeds, and it arrives with the
        // share's base in front.
        QVERIFY(QCoro::waitFor(d->getLiveList(u"/tv.m3u"_s)).success);
        QCOMPARE(server.requests().last().target, QByteArray("/dav/tv.m3u"));
    }

    void refusedCredentials_data()
    {
        QTest::addColumn<WebDavFixture::Server>("server");
        QTest::newRow("rclone") << WebDavFixture::Server::Rclone;
        QTest::newRow("apache") << WebDavFixture::Server::Apache;
    }
    void refusedCredentials()
    {
        QFETCH(WebDavFixture::Server, server);
        WebDavFixture dav(server);
        QString error;
        QVERIFY2(dav.start(m_tree.path(), kDavUser, kDavPassword, &error), qPrintable(error));
        DavRig rig;
        // Kept in a variable because its extend text is compared with the driver's library after
        // the sign-in has failed.
        const LibraryBean wrong = davLibrary(dav.url(), u"wrong"_s);
        auto d = rig.driver(wrong);
        LogCapture log;
        const auto listing = QCoro::waitFor(d->getFileList(1, u"/Films/"_s));
        QVERIFY(!listing.success);
        // A listing reports the refusal with the general code -1, while login below hands on the
        // HTTP status 401.
        QCOMPARE(listing.code, -1);
        QVERIFY(log.count(u"queryAllFile 失败: "_s, LogLevel::Error) == 1);

        const auto login = QCoro::waitFor(d->login());
        QVERIFY(!login.success);
        QCOMPARE(login.code, 401);
        // Only the translated start and the comma are fixed; the detail after them may differ
        // between servers.
        QVERIFY2(login.message->startsWith(translate(u"login_fail"_s) + u','), qPrintable(*login.message));
        QVERIFY(log.contains(u"WedavDriver 登录失败 => "_s));
        // The folder tab's place survives a refused sign-in.
        QCOMPARE(d->library().extend, wrong.extend);

        QVERIFY(!QCoro::waitFor(d->checkAvailable()).success);
        QVERIFY(log.contains(u"test 失败: "_s));
    }

    void closedPort()
    {
        // A port that nothing listens on, so connecting fails before there is any HTTP answer.
        // Zero would mean that no port was found.
        const quint16 port = freeLoopbackPort();
        QVERIFY(port != 0);
        DavRig rig;
        auto d = rig.driver(davLibrary(u"http://127.0.0.1:%1"_s.arg(port)));
        LogCapture log;
        const auto available = QCoro::waitFor(d->checkAvailable());
        QVERIFY(!available.success);
        QCOMPARE(available.code, -1);
        QVERIFY(log.contains(u"test 失败: "_s));
        const auto login = QCoro::waitFor(d->login());
        // Without an HTTP status to hand on, login falls back to -1, unlike the 401 for refused
        // credentials.
        QCOMPARE(login.code, -1);
        QVERIFY(login.message->startsWith(translate(u"login_fail"_s) + u','));
        QVERIFY(!QCoro::waitFor(d->readFileStr(u"/a.nfo"_s)));
        QVERIFY(log.contains(u"readFileStr error : "_s));
    }

    // Each row gives an answer, a piece of text the error message must contain, and whether the
    // driver needs the short time-out to get past it.
    void brokenAnswers_data()
    {
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("stalls");
        // A complete, valid listing. The cut and stalled rows reuse it, so their failure comes
        // from the way it is delivered and not from what it says.
        const QByteArray good = multistatus(davMember("/Films/") + davMember("/Films/a.mkv"));
        QTest::newRow("HTML page")
            << FixtureResponse::text("<html><body>Login</body></html>").withHeader("Content-Type", "text/html")
            << u"no DAV:multistatus"_s << false;
        QTest::newRow("200 without a body") << FixtureResponse::empty(200) << u"empty"_s << false;
        QTest::newRow("207 cut short") << FixtureResponse::text(good, 207).cutOff(FixtureResponse::Cut::ShortBody)
                                       << u"closed"_s << false;
        // The text column is left empty, which every message contains, so this row checks that the
        // listing fails but not how the error is worded.
        QTest::newRow("unfinished chunks")
            << FixtureResponse::text(good, 207).cutOff(FixtureResponse::Cut::UnfinishedChunks) << QString() << false;
        // The closing tags of response and multistatus take 13 + 16 = 29 bytes and that of
        // propstat 13 more. Cutting 40 of these 42 leaves the text ending in "</". The HTTP body
        // is complete in itself, so only the XML parser can notice.
        QTest::newRow("XML cut inside") << FixtureResponse::text(good.left(good.size() - 40), 207) << u"line"_s
                                        << false;
        QTest::newRow("stall after headers")
            << FixtureResponse::text(good, 207).cutOff(FixtureResponse::Cut::StallAfterHeaders) << u"timed out"_s
            << true;
        FixtureResponse hang;
        hang.hang = true;
        QTest::newRow("no answer") << hang << u"timed out"_s << true;
        // Expanded in full, &c; would be 10 * 10 * 10 = 1000 letters. The expected text names the
        // document type, so the answer has to be refused for its DOCTYPE and not for a size or an
        // odd href.
        QTest::newRow("entity expansion") << FixtureResponse::text(
            "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaaaaaaaa\">"
            "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
            "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/&c;</D:href></D:response>"
            "</D:multistatus>",
            207) << u"document type"_s << false;
        // Refused for the same reason, so the entity that names a local file must not end up as
        // part of a path.
        QTest::newRow("external entity") << FixtureResponse::text(
            "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
            "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/Films/&x;</D:href>"
            "</D:response></D:multistatus>",
            207) << u"document type"_s << false;
        // 33 MiB are 34,603,008 bytes, against a limit of 33,554,432. Blanks between the tags are
        // valid XML, so nothing but the size can make this answer fail.
        QTest::newRow("over 32 MiB") << FixtureResponse::text(multistatus(QByteArray(33 * 1024 * 1024, ' ')), 207)
                                     << u"larger than"_s << false;
        QTest::newRow("server error") << FixtureResponse::text("oops", 500) << u"500"_s << false;
    }
    void brokenAnswers()
    {
        QFETCH(FixtureResponse, answer);
        QFETCH(QString, error);
        QFETCH(bool, stalls);
        FixtureServer server;
        QVERIFY(server.listen());
        server.route("PROPFIND", u"/*"_s, answer);
        DavRig rig;
        // Only the rows that stall get the short time-out: on a loaded machine it can fire before a slow answer.
        auto d = stalls ? rig.driver(davLibrary(server.baseUrl()), 300) : rig.driver(davLibrary(server.baseUrl()));
        LogCapture log;
        const auto listing = QCoro::waitFor(d->getFileList(1, u"/Films/"_s));
        QVERIFY(!listing.success);
        QVERIFY2(listing.message->contains(error), qPrintable(*listing.message));
        // Whatever went wrong, the failure is logged once, under the same text as refused
        // credentials.
        QCOMPARE(log.count(u"queryAllFile 失败: "_s, LogLevel::Error), 1);
    }

    void requestsCarryWhatTheShareNeeds()
    {
        FixtureServer server;
        QVERIFY(server.listen());
        server.route("PROPFIND", u"/*"_s,
                     FixtureResponse::text(multistatus(davMember("/dav/%E7%94%B5%20x/", true)
                                                       + davMember("/dav/%E7%94%B5%20x/a%25b.mkv")),
                                           207));
        DavRig rig;
        auto d = rig.driver(davLibrary(server.baseUrl() + u"/dav"_s));
        const auto listing = QCoro::waitFor(d->getFileList(1, u"/电 x/"_s));
        QVERIFY(listing.success);
        // The server answers with two members, but the first is the requested folder itself and
        // must be dropped.
        QCOMPARE(listing.data->size(), 1);
        // The href loses /dav and is decoded exactly once: %E7%94%B5 becomes 电, %20 a blank and
        // %25 a percent sign.
        QCOMPARE(listing.data->first().path, u"/电 x/a%b.mkv"_s);
        const FixtureRequest sent = server.requests().last();
        QCOMPARE(sent.target, QByteArray("/dav/%E7%94%B5%20x/"));
        // Depth 1 asks for the folder and its direct members; a PROPFIND without the header means
        // the whole tree below it.
        QCOMPARE(sent.header("Depth"), QByteArray("1"));
        // The fixture never answers 401, so the header has to be sent without waiting to be asked
        // for it.
        QCOMPARE(sent.header("authorization"), "Basic " + (kDavUser + u':' + kDavPassword).toUtf8().toBase64());

        // A folder that climbs out of the share is never asked for.
        server.clearRequests();
        QVERIFY(!QCoro::waitFor(d->getFileList(1, u"/../../x/"_s)).success);
        QVERIFY(!QCoro::waitFor(d->readFileStr(u"/../secret.nfo"_s)));
        QVERIFY(server.requests().isEmpty());

        // No credentials: no authorization header at all.
        auto anonymous = rig.driver(davLibrary(server.baseUrl() + u"/dav"_s, QString(), QString()));
        QVERIFY(QCoro::waitFor(anonymous->getFileList(1, u"/电 x/"_s)).success);
        // Encoding an empty user and password anyway would send "Basic Og==", so the header must
        // be absent, not just without content.
        QVERIFY(!server.requests().last().hasHeader("authorization"));
    }

    void credentialsStayWithTheShare()
    {
        FixtureServer other;
        QVERIFY(other.listen());
        other.route("*", u"/*"_s, FixtureResponse::text(multistatus(davMember("/x/")), 207));
        FixtureServer share;
        QVERIFY(share.listen());
        // A 307 keeps the method, so a driver that follows it repeats its PROPFIND or GET at the
        // other server.
        share.route("*", u"/*"_s, FixtureResponse::empty(307).withHeader("Location", other.url(u"/x/"_s).toEncoded()));
        DavRig rig;
        auto d = rig.driver(davLibrary(share.baseUrl()));
        // The results are ignored on purpose: following the redirect and giving up are both
        // accepted, as long as the other server sees no authorization header.
        QCoro::waitFor(d->getFileList(1, u"/"_s));
        QCoro::waitFor(d->readFileStr(u"/a.nfo"_s));
        QVERIFY(!share.requests().isEmpty());
        // Shows that there were credentials to pass on; without this the loop below would prove
        // nothing.
        QVERIFY(share.requests().first().hasHeader("authorization"));
        for (const FixtureRequest &r : other.requests())
            QVERIFY(!r.hasHeader("authorization"));
    }

    void hrefsStayInTheFolder()
    {
        // Nothing connects to this address. It is the base for resolving hrefs, and the host and
        // folder they have to match.
        const QUrl request(u"http://127.0.0.1:1/dav/Films/"_s);
        // Of twelve hrefs five remain. Dropped are the folder itself, climbs with ".." plain or as
        // %2E%2E, another host, a name hiding a slash as %2F, a file one level deeper and one in
        // another folder. A full URL on the same host and a relative name are accepted.
        const QByteArray xml = multistatus(davMember("/dav/Films") + davMember("/dav/Films/a.mkv")
                                           + davMember("http://127.0.0.1:1/dav/Films/b%20c.mkv")
                                           + davMember("relative.mkv") + davMember("/dav/Films/../../etc/passwd")
                                           + davMember("/dav/Films/%2E%2E/x.mkv")
                                           + davMember("http://elsewhere.invalid/dav/Films/evil.mkv")
                                           + davMember("/dav/Films/c%2Fd.mkv") + davMember("/dav/Films/sub/deep.mkv")
                                           + davMember("/Other/x.mkv") + davMember("/dav/Films/Sub/", true, "")
                                           + davMember("/dav/Films/%E6%B5%B7.mp4", false, "nonsense"));
        QString error;
        const auto entries = WebDavClient::parseMultistatus(xml, request, u"/Films/"_s, &error);
        QVERIFY2(entries, qPrintable(error));
        // The paths start with the /Films/ passed in, not with the /dav/Films/ of the request, and
        // keep the order of the answer. An empty or unreadable length gives size 0.
        QCOMPARE(*entries, (QList<WebDavEntry>{{u"/Films/a.mkv"_s, false, u"a.mkv"_s, 3},
                                               {u"/Films/b c.mkv"_s, false, u"b c.mkv"_s, 3},
                                               {u"/Films/relative.mkv"_s, false, u"relative.mkv"_s, 3},
                                               {u"/Films/Sub/"_s, true, u"Sub"_s, 0},
                                               {u"/Films/海.mp4"_s, false, u"海.mp4"_s, 0}}));
        // A propstat that failed does not count; a prefix that is not DAV: is still DAV when bound to it.
        const QByteArray mixed =
            "<m:multistatus xmlns:m=\"DAV:\"><m:response><m:href>/dav/Films/f/</m:href>"
            "<m:propstat><m:prop><m:resourcetype><m:collection/></m:resourcetype></m:prop>"
            "<m:status>HTTP/1.1 200 OK</m:status></m:propstat><m:propstat><m:prop>"
            "<m:getcontentlength>9</m:getcontentlength></m:prop>"
            "<m:status>HTTP/1.1 404 Not Found</m:status></m:propstat></m:response>"
            "<response xmlns=\"urn:other\"><href>/dav/Films/no.mkv</href></response></m:multistatus>";
        const auto m = WebDavClient::parseMultistatus(mixed, request, u"/Films/"_s, &error);
        QVERIFY2(m, qPrintable(error));
        // The folder flag comes from the propstat with status 200. The length 9 stands in the one
        // with 404, so the size stays 0. The last response belongs to another namespace and is
        // skipped although its name matches.
        QCOMPARE(*m, (QList<WebDavEntry>{{u"/Films/f/"_s, true, u"f"_s, 0}}));
        // Right element names without the DAV: namespace are an error, not an empty folder.
        QVERIFY(!WebDavClient::parseMultistatus("<multistatus><response/></multistatus>", request, u"/Films/"_s,
                                                &error));
    }
};

TEST_CLASS(WebDavDriverTest);
#include "tst_webdavdriver.moc"
