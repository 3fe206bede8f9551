/*
 * Runs QuarkDriver against a local fake drive and checks what it sends, returns, logs and hands
 * over for saving. Each test that needs a drive builds its own QuarkRig, fills the fake with
 * folders and files, stores a library in a database and gets the driver from the manager. The
 * driver finds drive ids by path in a map that listings fill, so a test lists the root before it
 * opens something below it, and then each deeper folder it reads from directly. Renewed cookies
 * leave the driver as state patches, which the rig collects and a test merges into the database
 * itself.
 */
#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/i18n/translate.h"
#include "core/settings/settingservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "drivers/files/quarkdriver.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "drivers/files/common/nforecords.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "channellistfiles.h"
#include "support/fakequarkserver.h"
#include "support/keyringlessdatabase.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

namespace quarktest {

// Distinctive so that a leak into a log line is found.
const QString kSession = u"SESSION-secret-77"_s;
const QString kPuus = u"PUUS-secret-88"_s;

// The first value equals the session the fake is built with, so the fake accepts it. The other two
// parts let a test see that a renewal replaces one value and leaves its neighbours and their order
// alone.
QString quarkCookie()
{
    return u"__pus="_s + kSession + u"; __puus="_s + kPuus + u"; other=1"_s;
}

// A Quark library over the fake drive, with its database and the settings that point the driver
// at the fake. Download links come from "localhost", which gets the cookie only when it is among
// the download domains.
struct QuarkRig
{
    TempXdg xdg;
    SettingService settings;
    HttpClientFactory http{&settings};
    UserAgentService ua;
    MediaBrowserUserAgentService mbua;
    DatabaseService database{keyringlessDatabase()};
    DriverManager manager;
    FakeQuarkServer fake{kSession};
    // Filled by the saver callbacks below. Nothing collected here reaches the database until a
    // test merges a patch.
    QList<LibraryStatePatch> patches;
    QList<LibraryBean> fullSaves;

    explicit QuarkRig(const QString &downloadDomains = u"localhost"_s)
    {
        QVERIFY(fake.start());
        fake.setDownloadBase(u"http://localhost:%1"_s.arg(fake.server().port()));
        // The addresses are saved before any driver exists, so a driver finds them whenever it
        // reads the settings.
        settings.saveQuarkApiBase(fake.apiBase());
        settings.saveQuarkReferer(u"https://pan.example.invalid/"_s);
        settings.saveQuarkDownloadDomains(downloadDomains);
        // The tables must be ready before stored() inserts a library.
        QCoro::waitFor(database.init());
        manager.setLibrarySaver([this](const LibraryBean &l) { fullSaves << l; });
        manager.setLibraryStateSaver([this](const LibraryStatePatch &p) { patches << p; });
        registerBuiltinDrivers(manager, DriverServices{&http, &settings, &ua, &mbua});
    }

    // Returns the record that the repository gives back after the insert, which carries the id
    // that tests read later. The "lastPath" entry stands for data the driver does not own and has
    // to leave in place when it adds its id map.
    LibraryBean stored(const QString &cookie = quarkCookie())
    {
        LibraryBean l;
        l.type = LibraryType::Quark;
        l.name = u"drive"_s;
        l.url = u"https://pan.quark.cn"_s;
        l.account = cookie;
        l.password = QString();
        l.extend = u"{\"lastPath\":\"/Movies/\"}"_s;
        LibraryRepository repository(database, &settings);
        return QCoro::waitFor(repository.insertLibrary(l)).value();
    }

    // Null when the manager returns no driver or one of another class, as the cast then fails. The
    // timeout of 2000 ms bounds file reads; nfoReads lowers it to 300.
    std::shared_ptr<QuarkDriver> driver(const LibraryBean &l)
    {
        auto d = std::dynamic_pointer_cast<QuarkDriver>(manager.getDriver(l));
        if (d)
            d->setFileTimeoutMs(2000);
        return d;
    }

    // Uses a new repository object over the same database, so the answer cannot come from anything
    // held in the repository that did the writing. An unknown id gives a default record rather
    // than an error.
    LibraryBean readBack(qint64 id)
    {
        LibraryRepository fresh(database, &settings);
        return QCoro::waitFor(fresh.getLibraryById(id)).value().value_or(LibraryBean());
    }
};

QStringList pathsOf(const QList<FileItemBean> &items)
{
    QStringList out;
    for (const FileItemBean &i : items)
        out << i.path;
    return out;
}

// The pointer refers into the given list and is valid while that list lives unchanged. It is null
// when no item has the path, and the first match wins when several do.
const FileItemBean *itemAt(const QList<FileItemBean> &items, const QString &path)
{
    for (const FileItemBean &i : items)
        if (i.path == path)
            return &i;
    return nullptr;
}

// Keeps the parameters in the order they were sent, so a comparison with a list also fixes their
// order.
QStringList queryPairs(const FixtureRequest &r)
{
    QStringList out;
    for (const auto &[k, v] : r.query.queryItems(QUrl::FullyDecoded))
        out << k + u'=' + v;
    return out;
}

// A body that is no JSON object, or has no "fids" array, yields an empty list instead of an error.
QStringList fidsPosted(const FixtureRequest &r)
{
    QStringList out;
    for (const QJsonValue &v : QJsonDocument::fromJson(r.body).object().value(u"fids"_s).toArray())
        out << v.toString();
    return out;
}

// The driver takes the id of a video as the path to open, so the path is all that a detail request
// needs.
VideoBean videoAt(const QString &path)
{
    VideoBean v;
    v.id = path;
    return v;
}

// The title differs from the folder name "Show", so a test can tell whether a name came from the
// NFO or from the folder.
const QByteArray kShowNfo = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tvshow>\n  <title>好剧</title>\n"
                            "  <plot>A plot</plot>\n  <year>2020</year>\n  <genre>Drama</genre>\n"
                            "  <actor><name>Ann</name></actor>\n</tvshow>\n";

} // namespace quarktest

using namespace quarktest;

// One log capture is shared by all the tests of the class, so a test that counts log lines clears
// it first; otherwise equal lines from an earlier test would be counted too.
class QuarkDriverTest : public QObject
{
    Q_OBJECT
    LogCapture m_log;

private Q_SLOTS:
    void cleanupTestCase()
    {
        // No cookie value, and no raw answer body ("data"), in anything this class logged.
        const QString all = m_log.allText();
        QVERIFY(!all.contains(kSession));
        QVERIFY(!all.contains(kPuus));
        QVERIFY(!all.contains(u"NEW-secret"_s));
        QVERIFY(!all.contains(u"\"data\""_s));
    }

    // Six entries go into the root. Five come back, as readme.md is neither folder, video, picture
    // nor song. The four files among them share one address request.
    void rootListingAsksOnceForEveryFilesAddress()
    {
        QuarkRig rig;
        rig.fake.addFolder(u"0"_s, u"Movies"_s);
        // The content is five bytes long, which is the size expected of the item below. Its
        // thumbnail is a web address and is kept, unlike the file: addresses given to poster.jpg
        // and s.flac.
        const QString a = rig.fake.addFile(u"0"_s, u"a.mkv"_s, "12345", u"https://img.example/a.jpg"_s);
        rig.fake.addFile(u"0"_s, u"readme.md"_s);
        const QString poster = rig.fake.addFile(u"0"_s, u"poster.jpg"_s, "jpg", u"file:///etc/passwd"_s);
        // Escaped twice: the path and the name in the listing must both show "a<b".
        const QString odd = rig.fake.addFile(u"0"_s, u"a&amp;lt;b.mp4"_s);
        const QString song = rig.fake.addFile(u"0"_s, u"s.flac"_s, "x", u"file:///etc/hostname"_s);
        auto d = rig.driver(rig.stored());
        QVERIFY(d);

        const auto root = QCoro::waitFor(d->getFileList(1, u"/"_s));
        QVERIFY2(root.success, qPrintable(root.message.value_or(QString())));
        // A folder path ends in a slash and a file path does not. Later lookups rely on that
        // difference.
        QCOMPARE(pathsOf(*root.data),
                 (QStringList{u"/Movies/"_s, u"/a.mkv"_s, u"/poster.jpg"_s, u"/a<b.mp4"_s, u"/s.flac"_s}));

        const QList<FixtureRequest> sorts = rig.fake.apiRequests(u"file/sort"_s);
        QCOMPARE(sorts.size(), 1);
        // The whole parameter list is compared, so adding, dropping or reordering a parameter
        // fails here.
        QCOMPARE(queryPairs(sorts.first()),
                 (QStringList{u"pr=ucpro"_s, u"fr=pc"_s, u"pdir_fid=0"_s, u"_size=100"_s, u"_page=1"_s,
                              u"_fetch_total=1"_s, u"fetch_all_file=1"_s, u"fetch_risk_file_name=1"_s}));
        const FixtureRequest &sort = sorts.first();
        QCOMPARE(sort.header("User-Agent"), QuarkDriver::desktopUserAgent().toUtf8());
        QCOMPARE(sort.header("Referer"), QByteArray("https://pan.example.invalid/"));
        QCOMPARE(sort.header("Accept"), QByteArray("application/json, text/plain, */*"));
        QCOMPARE(sort.header("Cookie"), quarkCookie().toUtf8());

        const QList<FixtureRequest> downloads = rig.fake.apiRequests(u"file/download"_s);
        QCOMPARE(downloads.size(), 1);
        // The ids are posted in listing order. Neither the folder's id nor that of the skipped
        // readme.md is among them.
        QCOMPARE(fidsPosted(downloads.first()), (QStringList{a, poster, odd, song}));
        QCOMPARE(queryPairs(downloads.first()), (QStringList{u"pr=ucpro"_s, u"fr=pc"_s}));
        QCOMPARE(downloads.first().header("User-Agent"), QuarkDriver::desktopUserAgent().toUtf8());

        const QString dl = u"http://localhost:%1/dl/"_s.arg(rig.fake.server().port());
        const FileItemBean *movie = itemAt(*root.data, u"/a.mkv"_s);
        // The name has lost its extension, which is kept in a field of its own, while the path
        // still ends in ".mkv".
        QCOMPARE(movie->name, u"a"_s);
        QCOMPARE(movie->type, u"Video"_s);
        QCOMPARE(movie->extension, u"mkv"_s);
        QCOMPARE(movie->size, 5);
        QCOMPARE(movie->fileId, a);
        QCOMPARE(movie->playUrl, dl + a);
        QCOMPARE(movie->thumb, u"https://img.example/a.jpg"_s);
        // A picture shows itself; a thumbnail that is no web address is never kept.
        QCOMPARE(itemAt(*root.data, u"/poster.jpg"_s)->thumb, dl + poster);
        QCOMPARE(itemAt(*root.data, u"/s.flac"_s)->thumb, QString());
        QCOMPARE(itemAt(*root.data, u"/a<b.mp4"_s)->name, u"a<b"_s);
        const FileItemBean *folder = itemAt(*root.data, u"/Movies/"_s);
        QCOMPARE(folder->type, u"Folder"_s);
        QCOMPARE(folder->name, u"Movies"_s);
        QVERIFY(!folder->playUrl);

        // The map holds what was listed, never the skipped file; it is encoded once.
        QCOMPARE(d->getFid(u"/a.mkv"_s), a);
        QVERIFY(d->getFid(u"/readme.md"_s).isEmpty());
        QVERIFY(!d->getFid(u"/Movies/"_s).isEmpty());
        // Counts how often the extend was written out as JSON. Recording each of the listed
        // entries must not encode the growing map again every time.
        QCOMPARE(d->extendEncodeCount(), 1);
        const QJsonObject extend = d->library().extendMap();
        QCOMPARE(extend.value(u"lastPath"_s).toString(), u"/Movies/"_s);
        QCOMPARE(extend.value(u"quark_fid_map"_s).toObject().value(u"/a.mkv"_s).toString(), a);

        // A page of folders only sends no download request.
        rig.fake.server().clearRequests();
        rig.fake.addFolder(d->getFid(u"/Movies/"_s), u"Sub"_s);
        // The path has no slashes here, yet it finds the id recorded under "/Movies/", because a
        // listing path is brought into folder form first.
        const auto movies = QCoro::waitFor(d->getFileList(1, u"Movies"_s));
        QVERIFY(movies.success);
        QCOMPARE(pathsOf(*movies.data), QStringList{u"/Movies/Sub/"_s});
        QCOMPARE(rig.fake.apiRequests(u"file/download"_s).size(), 0);
        QCOMPARE(rig.fake.apiRequests(u"file/sort"_s).first().queryValue(u"pdir_fid"_s), d->getFid(u"/Movies/"_s));

        // Page 3 asks for page 3.
        QVERIFY(QCoro::waitFor(d->getFileList(3, u"/Movies/"_s)).success);
        QCOMPARE(rig.fake.apiRequests(u"file/sort"_s).last().queryValue(u"_page"_s), u"3"_s);

        // The facade hands the folder tab the driver's extend, map included.
        FileFacade facade(rig.manager, d->library());
        // The facade starts from a copy of the library record, and after the listing its own
        // library() must show the map, since that is the record the folder tab reads.
        QVERIFY(QCoro::waitFor(facade.getFileList(1, u"/"_s)).success);
        QVERIFY(facade.library().extendMap().value(u"quark_fid_map"_s).toObject().contains(u"/a.mkv"_s));
    }

    void namesAndKeys_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("shown");
        // Needs two rounds: "a&amp;lt;b" becomes "a&lt;b" in the first and "a<b" in the second. A
        // single round would leave an entity in the shown name.
        QTest::newRow("doubly escaped less-than") << u"a&amp;lt;b"_s << u"a<b"_s;
        QTest::newRow("ampersand") << u"Tom &amp; Jerry"_s << u"Tom & Jerry"_s;
        QTest::newRow("quotes") << u"&quot;x&quot; &#39;y&#39;"_s << u"\"x\" 'y'"_s;
        QTest::newRow("greater-than") << u"a&gt;b"_s << u"a>b"_s;
        QTest::newRow("plain") << u"电影 1"_s << u"电影 1"_s;
    }
    void namesAndKeys()
    {
        QFETCH(QString, raw);
        QFETCH(QString, shown);
        QCOMPARE(QuarkDriver::unescapeName(raw), shown);
    }

    // A folder and a file may have the same name on the drive. The map keeps both because a
    // folder's key ends in a slash: "/X.mkv/" and "/X.mkv" are separate entries.
    void folderAndFileOfOneNameAreKeptApart()
    {
        QuarkRig rig;
        const QString folder = rig.fake.addFolder(u"0"_s, u"X.mkv"_s);
        const QString file = rig.fake.addFile(u"0"_s, u"X.mkv"_s);
        auto d = rig.driver(rig.stored());
        QVERIFY(QCoro::waitFor(d->getFileList(1, u"/"_s)).success);
        QCOMPARE(d->getFid(u"/X.mkv/"_s), folder);
        // Repeated slashes collapse, so this is the key "/X.mkv/" again. A missing leading slash
        // is added, as in the file lookup two lines on.
        QCOMPARE(d->getFid(u"//X.mkv//"_s), folder);
        QCOMPARE(d->getFid(u"/X.mkv"_s), file);
        QCOMPARE(d->getFid(u"X.mkv"_s), file);
        // Outer spaces are dropped, which leaves "/", the root, whose id is "0".
        QCOMPARE(d->getFid(u" / "_s), u"0"_s);
        QCOMPARE(QuarkDriver::fidKey(u"X/"_s), u"/X/"_s);
        QCOMPARE(QuarkDriver::fidKey(u"X"_s), u"/X"_s);
        // An empty id is never recorded.
        d->saveFid(u"/Y"_s, QString());
        QVERIFY(d->getFid(u"/Y"_s).isEmpty());
    }

    void aFolderNeverListedHasNoId()
    {
        QuarkRig rig;
        auto d = rig.driver(rig.stored());
        // The path becomes "/never/" before the lookup, which is why the message shows a closing
        // slash. Without an id the listing fails before any request is sent.
        const auto r = QCoro::waitFor(d->getFileList(1, u"/never"_s));
        QVERIFY(!r.success);
        QCOMPARE(*r.message, u"未找到目录ID: /never/"_s);
        QCOMPARE(rig.fake.server().requests().size(), 0);
    }

    // Set-Cookie of the drive's own answers renews the stored cookie; the saved record keeps the
    // folder tab's "lastPath" and gets the id map.
    void setCookieRenewsTheStoredCookie_data()
    {
        QTest::addColumn<QByteArray>("setCookie");
        QTest::addColumn<bool>("changes");
        QTest::newRow("__puus renewed") << QByteArray("__puus=NEW-secret; Path=/; HttpOnly") << true;
        // The domain is accepted, but the value equals the one already stored, so there is nothing
        // to save.
        QTest::newRow("__pus with the host's domain")
            << QByteArray("__pus=" + kSession.toUtf8() + "; Domain=127.0.0.1") << false;
        QTest::newRow("other cookies change nothing") << QByteArray("other=2; Path=/") << false;
        QTest::newRow("a foreign domain is refused") << QByteArray("__puus=NEW-secret; Domain=evil.example") << false;
    }
    void setCookieRenewsTheStoredCookie()
    {
        QFETCH(QByteArray, setCookie);
        QFETCH(bool, changes);
        QuarkRig rig;
        rig.fake.addFile(u"0"_s, u"a.mkv"_s);
        const LibraryBean l = rig.stored();
        auto d = rig.driver(l);
        QVERIFY(QCoro::waitFor(d->login()).success);
        // Set after the sign-in, so the sign-in answer does not carry the cookie and the listing
        // is what triggers the renewal. That listing sends two requests, one for the entries and
        // one for the addresses.
        rig.fake.setSetCookies({setCookie});
        QVERIFY(QCoro::waitFor(d->getFileList(1, u"/"_s)).success);
        // A renewal goes out as a state patch. Saving the full record instead would also write
        // fields that the driver has no news about.
        QVERIFY(rig.fullSaves.isEmpty());
        if (!changes) {
            QVERIFY(rig.patches.isEmpty());
            QCOMPARE(d->library().account, quarkCookie());
            return;
        }
        // The new value takes the place of the old one: the second part changes from
        // PUUS-secret-88 to NEW-secret, and the first and third stay where they were.
        const QString renewed = u"__pus="_s + kSession + u"; __puus=NEW-secret; other=1"_s;
        QCOMPARE(d->library().account, renewed);
        // The headers already built must follow the renewal without another call to buildHeaders.
        QCOMPARE(d->headers().value(u"Cookie"_s), renewed);
        // The cookie is saved once, though two answers set it.
        QCOMPARE(rig.patches.size(), 1);
        LibraryRepository repository(rig.database, &rig.settings);
        // Does what the application's saver would do with the patch, so the checks below read the
        // merged record from the database.
        QVERIFY(QCoro::waitFor(repository.mergeLibraryState(rig.patches.first())).value());
        const LibraryBean back = rig.readBack(l.idValue());
        QCOMPARE(back.account, renewed);
        QCOMPARE(back.password, QString());
        QCOMPARE(back.extendMap().value(u"lastPath"_s).toString(), u"/Movies/"_s);
        // The map as it stood when the cookie came: the root the sign-in recorded.
        QCOMPARE(back.extendMap().value(u"quark_fid_map"_s).toObject(), (QJsonObject{{u"/"_s, u"0"_s}}));
        // The next request carries the renewed cookie.
        QVERIFY(QCoro::waitFor(d->checkAvailable()).success);
        QCOMPARE(rig.fake.apiRequests(u"config"_s).last().header("Cookie"), renewed.toUtf8());
    }

    // The cookie goes to download hosts only when they are among the download domains.
    void downloadsGetTheCookieOnlyInsideTheDownloadDomains_data()
    {
        QTest::addColumn<QString>("domains");
        QTest::addColumn<bool>("sent");
        QTest::newRow("download host listed") << u"localhost"_s << true;
        // The setting takes several domains separated by commas. The space after the comma and the
        // leading dot do not keep "localhost" from matching.
        QTest::newRow("listed with a dot and others") << u"example.net, .localhost"_s << true;
        QTest::newRow("another domain") << u"dl.example.invalid"_s << false;
    }
    void downloadsGetTheCookieOnlyInsideTheDownloadDomains()
    {
        QFETCH(QString, domains);
        QFETCH(bool, sent);
        QuarkRig rig(domains);
        const QString live = rig.fake.addFolder(u"0"_s, u"Live"_s);
        const QString list = rig.fake.addFile(live, u"tv.m3u"_s,
                                              "#EXTM3U\n#EXTINF:-1 group-title=\"News\",One\nhttp://127.0.0.1:9/1\n");
        auto d = rig.driver(rig.stored());
        // Both listings are needed: the root gives the id of "/Live/", and "/Live/" gives the id
        // of tv.m3u. getLiveList then resolves the file by that id.
        QVERIFY(QCoro::waitFor(d->getFileList(1, u"/"_s)).success);
        QVERIFY(QCoro::waitFor(d->getFileList(1, u"/Live/"_s)).success);
        const auto r = QCoro::waitFor(d->getLiveList(u"/Live/tv.m3u"_s));
        QVERIFY2(r.success, qPrintable(r.message.value_or(QString())));
        const QList<FixtureRequest> fetched = rig.fake.server().requestsTo(u"/dl/"_s + list);
        QCOMPARE(fetched.size(), 1);
        // The cookie depends on the domain row, but the User-Agent checked next goes with the
        // download in every row.
        QCOMPARE(fetched.first().hasHeader("Cookie"), sent);
        QCOMPARE(fetched.first().header("User-Agent"), QuarkDriver::desktopUserAgent().toUtf8());
        // The player asks the same rule for the address it plays.
        const HeaderMap played =
            FileFacade(rig.manager, d->library())
                .getDriverHeadersFor(u"http://localhost:%1/dl/%2"_s.arg(rig.fake.server().port()).arg(list));
        QCOMPARE(played.contains(u"Cookie"_s), sent);
        QCOMPARE(played.value(u"User-Agent"_s), QuarkDriver::desktopUserAgent());
        // The picture headers the folder tab gets are the driver's.
        FileFacade facade(rig.manager, d->library());
        // These headers belong to no particular address, so the cookie is in them even in the row
        // where the download host is not a listed domain.
        QCOMPARE(QCoro::waitFor(facade.buildHeaders()).value(u"Cookie"_s), quarkCookie());
    }

    void signInAndAvailability()
    {
        QuarkRig rig;
        // The cookie is stored with spaces around it, and the sign-in must give back the trimmed
        // text in account.
        auto d = rig.driver(rig.stored(u"  "_s + quarkCookie() + u" "_s));
        const auto login = QCoro::waitFor(d->login());
        QVERIFY2(login.success, qPrintable(login.message.value_or(QString())));
        QCOMPARE(login.data->account, quarkCookie());
        QCOMPARE(login.data->password, QString());
        const QJsonObject extend = login.data->extendMap();
        // Signing in records the root under "/" with the id "0", so the map has one entry before
        // any folder is listed.
        QCOMPARE(extend.value(u"quark_fid_map"_s).toObject(), (QJsonObject{{u"/"_s, u"0"_s}}));
        QCOMPARE(extend.value(u"lastPath"_s).toString(), u"/Movies/"_s);
        // One request to "config" is the whole sign-in. The availability check after it uses the
        // same request again.
        QCOMPARE(rig.fake.apiRequests(u"config"_s).size(), 1);
        QCOMPARE(queryPairs(rig.fake.apiRequests(u"config"_s).first()), (QStringList{u"pr=ucpro"_s, u"fr=pc"_s}));
        QVERIFY(QCoro::waitFor(d->checkAvailable()).success);
    }

    void anEmptyCookieSendsNothing()
    {
        QuarkRig rig;
        // A cookie of nothing but spaces counts as empty after trimming. The failure is reported
        // with code -1 and without asking the drive.
        auto d = rig.driver(rig.stored(u"  "_s));
        const auto login = QCoro::waitFor(d->login());
        QVERIFY(!login.success);
        QCOMPARE(*login.message, u"Cookie不能为空"_s);
        QCOMPARE(login.code, -1);
        QCOMPARE(rig.fake.server().requests().size(), 0);
        QVERIFY(!d->headers().contains(u"Cookie"_s));
    }

    // An expired cookie: the drive refuses with 401 and a body of its own.
    void anExpiredCookieFailsEveryOperation()
    {
        QuarkRig rig;
        rig.fake.addFile(u"0"_s, u"a.mkv"_s);
        auto d = rig.driver(rig.stored());
        // Changing the session on the fake's side makes the stored cookie stale without touching
        // the driver.
        rig.fake.setSession(u"another"_s);
        m_log.clear();
        const auto login = QCoro::waitFor(d->login());
        QVERIFY(!login.success);
        QCOMPARE(login.code, 401);
        // The message starts with the translated failure text and a comma, followed by what the
        // drive answered, so the user sees the reason as well.
        QVERIFY(login.message->startsWith(translate(u"login_fail"_s) + u','));
        QVERIFY(login.message->contains(u"require login [guest]"_s));
        // The log was cleared above, so exactly one line per failed operation is required. Each
        // operation has a log prefix of its own.
        QCOMPARE(m_log.count(u"quark 登录失败 => "_s, LogLevel::Error), 1);

        const auto available = QCoro::waitFor(d->checkAvailable());
        QVERIFY(!available.success);
        QCOMPARE(m_log.count(u"quark 检测失败 => "_s, LogLevel::Error), 1);

        const auto listing = QCoro::waitFor(d->getFileList(1, u"/"_s));
        QVERIFY(!listing.success);
        QVERIFY(listing.message->contains(u"401"_s));
        QCOMPARE(m_log.count(u"quark getFileList error:"_s, LogLevel::Error), 1);

        // The detail of the opened folder answers that failure rather than an empty page.
        const auto detail = QCoro::waitFor(d->getVideoDetail(videoAt(u"/"_s)));
        QVERIFY(!detail.success);
        QCOMPARE(m_log.count(u"quark getVideoDetail error:"_s, LogLevel::Error), 1);
    }

    // A body that is not the drive's JSON, or that says it failed, fails the listing.
    void answersThatAreNoListing_data()
    {
        // The message column also selects the outcome: a row without text expects a successful
        // empty folder, "*" expects a failure with any text, and other values must be contained in
        // the failure message.
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<QString>("message");
        // The inner status is 200, yet the answer fails because its code is not 0. The next row is
        // the reverse, a code of 0 with status 500. Both fields have to be good.
        QTest::newRow("code not 0") << FixtureResponse::json("{\"status\":200,\"code\":23018,\"message\":\"busy\"}")
                                    << u"busy"_s;
        QTest::newRow("status 500 without message")
            << FixtureResponse::json("{\"status\":500,\"code\":0}") << u"请求失败"_s;
        QTest::newRow("HTML page") << FixtureResponse::text("<html>gateway</html>") << u"请求失败"_s;
        QTest::newRow("200 with nothing") << FixtureResponse::empty(200) << u"请求失败"_s;
        QTest::newRow("no list") << FixtureResponse::json("{\"status\":200,\"code\":0,\"data\":{}}") << QString();
        // Read in full, this body would be a valid empty folder. It must fail because part of it
        // never arrives, or a broken transfer would look like a folder without files.
        QTest::newRow("cut body") << FixtureResponse::json("{\"status\":200,\"code\":0,\"data\":{\"list\":[]}}")
                                         .cutOff(FixtureResponse::Cut::ShortBody)
                                  << u"*"_s;
    }
    void answersThatAreNoListing()
    {
        QFETCH(FixtureResponse, answer);
        QFETCH(QString, message);
        QuarkRig rig;
        auto d = rig.driver(rig.stored());
        // Replaces the answer of the listing address alone, so the rest of the fake works as
        // usual.
        rig.fake.server().route("GET", u"/1/clouddrive/file/sort"_s, answer);
        const auto r = QCoro::waitFor(d->getFileList(1, u"/"_s));
        if (message.isEmpty()) {
            // An answer without a list: an empty folder.
            QVERIFY(r.success);
            QVERIFY(r.data->isEmpty());
            return;
        }
        QVERIFY(!r.success);
        // The text of a broken transfer is not fixed here, so that row checks no more than the
        // failure.
        if (message != u"*")
            QVERIFY2(r.message->contains(message), qPrintable(*r.message));
    }

    void aFailedAddressRequestFailsTheListingButKeepsTheIds()
    {
        QuarkRig rig;
        const QString a = rig.fake.addFile(u"0"_s, u"a.mkv"_s);
        auto d = rig.driver(rig.stored());
        // The listing itself works and the second request, for the addresses, is the one refused.
        rig.fake.server().route("POST", u"/1/clouddrive/file/download"_s,
                                FixtureResponse::json("{\"status\":400,\"code\":41010,\"message\":\"no\"}"));
        const auto r = QCoro::waitFor(d->getFileList(1, u"/"_s));
        QVERIFY(!r.success);
        QCOMPARE(*r.message, u"no"_s);
        // The ids are recorded, and written into the extend, before the addresses are asked for. A
        // later failure therefore does not lose them, and the file can still be looked up.
        QCOMPARE(d->getFid(u"/a.mkv"_s), a);
        QVERIFY(d->library().extendMap().value(u"quark_fid_map"_s).toObject().contains(u"/a.mkv"_s));
    }

    void addressesAndSongs()
    {
        QuarkRig rig;
        const QString song = rig.fake.addFile(u"0"_s, u"s.mp3"_s);
        auto d = rig.driver(rig.stored());
        QVERIFY(QCoro::waitFor(d->getFileList(1, u"/"_s)).success);
        const QString dl = u"http://localhost:%1/dl/"_s.arg(rig.fake.server().port());
        // The path has no leading slash and is still found under "/s.mp3".
        QCOMPARE(*QCoro::waitFor(d->getDownloadUrl(u"s.mp3"_s)).data, dl + song);
        // An unknown path asks nothing.
        rig.fake.server().clearRequests();
        // A path without an id is no error: the result has data, an empty string. An empty list of
        // paths gives an empty result in the same way, and neither sends a request.
        QCOMPARE(*QCoro::waitFor(d->getDownloadUrl(u"/none.mp3"_s)).data, QString());
        QVERIFY(QCoro::waitFor(d->getDownloadUrls({})).data->isEmpty());
        QCOMPARE(rig.fake.server().requests().size(), 0);

        MusicBean m;
        m.id = u"/s.mp3"_s;
        QCOMPARE(QCoro::waitFor(d->getMusicDetail(m)).data->url, dl + song);
        // A song that already has an address keeps it and costs no request. The count of one below
        // is therefore the first getMusicDetail alone.
        m.url = u"http://given/"_s;
        QCOMPARE(QCoro::waitFor(d->getMusicDetail(m)).data->url, u"http://given/"_s);
        QCOMPARE(rig.fake.apiRequests(u"file/download"_s).size(), 1);

        // The drive gives no address: empty, and no failure.
        rig.fake.setNoAddresses(true);
        QCOMPARE(*QCoro::waitFor(d->getDownloadUrl(u"/s.mp3"_s)).data, QString());
    }

    void channelListsFromFiles_data() { ChannelListFiles::addRows(); }
    void channelListsFromFiles()
    {
        QFETCH(QString, path);
        QFETCH(std::optional<QStringList>, groups);
        QuarkRig rig;
        const QString live = rig.fake.addFolder(u"0"_s, u"Live"_s);
        // Each path starts with "/Live/", which is 6 characters long, so mid(6) leaves the file
        // name: "/Live/tv.m3u" gives "tv.m3u". A path in another folder would need a different
        // cut.
        for (const ChannelListFiles::ListFile &f : ChannelListFiles::all())
            rig.fake.addFile(live, f.path.mid(6), f.content);
        const LibraryBean l = rig.stored();
        auto d = rig.driver(l);
        // The root and then "/Live/" are listed so that every file's id is known before its
        // channel list is read.
        QVERIFY(QCoro::waitFor(d->getFileList(1, u"/"_s)).success);
        QVERIFY(QCoro::waitFor(d->getFileList(1, u"/Live/"_s)).success);
        ChannelListFiles::verify(QCoro::waitFor(d->getLiveList(path)), groups, l.idValue());
    }

    void channelListFailures()
    {
        QuarkRig rig;
        const QString gone = rig.fake.addFile(u"0"_s, u"gone.m3u"_s);
        auto d = rig.driver(rig.stored());
        QVERIFY(QCoro::waitFor(d->getFileList(1, u"/"_s)).success);
        // The file keeps its id and address, but reading it is answered with 403. That HTTP status
        // becomes the code of the failed result.
        rig.fake.setFileResponse(gone, FixtureResponse::empty(403));
        const auto refused = QCoro::waitFor(d->getLiveList(u"/gone.m3u"_s));
        QVERIFY(!refused.success);
        QCOMPARE(refused.code, 403);
        m_log.clear();
        // A file never listed has no address.
        const auto unknown = QCoro::waitFor(d->getLiveList(u"/never.m3u"_s));
        QVERIFY(!unknown.success);
        QCOMPARE(m_log.count(u"quark getLiveList error:"_s, LogLevel::Error), 1);
    }

    // Opens a show folder with two season folders, an NFO and pictures. The test lists the root
    // alone; the driver lists the show and its subfolders by itself and learns their ids on the
    // way.
    void showFolderDetail()
    {
        QuarkRig rig;
        const QString show = rig.fake.addFolder(u"0"_s, u"Show"_s);
        rig.fake.addFile(show, u"tvshow.nfo"_s, kShowNfo);
        const QString poster = rig.fake.addFile(show, u"poster.jpg"_s, "jpg");
        rig.fake.addFile(show, u"fanart.jpg"_s, "jpg");
        // Season 2 is added before Season 1, and E02 before E01, so the expected order below shows
        // that groups and episodes are sorted by name and not left in drive order.
        const QString s2 = rig.fake.addFolder(show, u"Season 2"_s);
        const QString s1 = rig.fake.addFolder(show, u"Season 1"_s);
        rig.fake.addFile(s1, u"E02.mkv"_s);
        const QString e1 = rig.fake.addFile(s1, u"E01.mkv"_s);
        rig.fake.addFile(s2, u"E01.mp4"_s);
        // Holds no video, so it must not become a group: three subfolders give two groups.
        const QString empty = rig.fake.addFolder(show, u"Extras"_s);
        rig.fake.addFile(empty, u"notes.md"_s);
        const LibraryBean l = rig.stored();
        auto d = rig.driver(l);
        QVERIFY(QCoro::waitFor(d->getFileList(1, u"/"_s)).success);

        const auto r = QCoro::waitFor(d->getVideoDetail(videoAt(u"/Show/"_s)));
        QVERIFY2(r.success, qPrintable(r.message.value_or(QString())));
        const VideoBean &v = *r.data;
        QCOMPARE(v.type, u"Series"_s);
        QCOMPARE(v.name, u"好剧"_s);
        QCOMPARE(v.overview, u"A plot"_s);
        QCOMPARE(v.libraryId, l.idValue());
        const QString dl = u"http://localhost:%1/dl/"_s.arg(rig.fake.server().port());
        // The cover is the download address of poster.jpg. The thumb stays empty even though the
        // folder also has a fanart.jpg.
        QCOMPARE(v.cover, dl + poster);
        QVERIFY(v.thumb.isEmpty());
        QCOMPARE(v.groups->size(), 2);
        QCOMPARE(v.groups->at(0).name, u"Season 1"_s);
        QCOMPARE(v.groups->at(1).name, u"Season 2"_s);
        const VideoPlayBean &first = v.groups->at(0).episodes.first();
        // Inside a group the episode name has no extension, while the id is the file's full path.
        // A file opened by itself, further down, keeps ".mkv" in its episode name.
        QCOMPARE(first.name, u"E01"_s);
        QCOMPARE(first.id, u"/Show/Season 1/E01.mkv"_s);
        QCOMPARE(first.links->first().url, dl + e1);
        QCOMPARE(first.links->first().name, translate(u"direct_link"_s));
        // The NFO was fetched from its download address, with the cookie (a download domain).
        const QList<FixtureRequest> nfo = rig.fake.server().requestsTo(u"/dl/"_s + d->getFid(u"/Show/tvshow.nfo"_s));
        QCOMPARE(nfo.size(), 1);
        QCOMPARE(nfo.first().header("Cookie"), quarkCookie().toUtf8());

        // A single file: one default group with the file's address.
        const auto movie = QCoro::waitFor(d->getVideoDetail(videoAt(u"Show//Season 1/E01.mkv"_s)));
        QVERIFY(movie.success);
        QCOMPARE(movie.data->type, u"Movie"_s);
        QCOMPARE(movie.data->groups->first().name, translate(u"default_filter"_s));
        QCOMPARE(movie.data->groups->first().episodes.first().name, u"E01.mkv"_s);
        QCOMPARE(movie.data->groups->first().episodes.first().links->first().url, dl + e1);
    }

    // A subfolder that cannot be listed is passed over; the opened folder that cannot be listed
    // fails the detail.
    void detailListingFailures()
    {
        QuarkRig rig;
        const QString show = rig.fake.addFolder(u"0"_s, u"Show"_s);
        const QString s1 = rig.fake.addFolder(show, u"Season 1"_s);
        const QString s2 = rig.fake.addFolder(show, u"Season 2"_s);
        rig.fake.addFile(s1, u"E01.mkv"_s);
        rig.fake.addFile(s2, u"E01.mkv"_s);
        auto d = rig.driver(rig.stored());
        QVERIFY(QCoro::waitFor(d->getFileList(1, u"/"_s)).success);
        // The id of Season 2 is still valid, but listing that folder now fails. One bad subfolder
        // costs its own group, and the other season is still shown.
        rig.fake.failFolder(s2);
        const auto partly = QCoro::waitFor(d->getVideoDetail(videoAt(u"/Show/"_s)));
        QVERIFY(partly.success);
        QCOMPARE(partly.data->groups->size(), 1);
        QCOMPARE(partly.data->groups->first().name, u"Season 1"_s);

        // Now the opened folder itself cannot be listed. The earlier successful detail must not
        // hide this: the driver asks the drive again and reports its "file not found".
        rig.fake.failFolder(show);
        m_log.clear();
        const auto failed = QCoro::waitFor(d->getVideoDetail(videoAt(u"/Show/"_s)));
        QVERIFY(!failed.success);
        QCOMPARE(*failed.message, u"file not found"_s);
        QCOMPARE(m_log.count(u"quark getVideoDetail error:file not found"_s, LogLevel::Error), 1);
        // A folder the map does not know fails the same way.
        QVERIFY(!QCoro::waitFor(d->getVideoDetail(videoAt(u"/Unknown/"_s))).success);
    }

    // NFO files that cannot serve are skipped with a log line; the detail keeps its groups. A read
    // that stalls or is refused ends the detail.
    void nfoReads_data()
    {
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<bool>("detailSucceeds");
        QTest::addColumn<QString>("logged");
        // The bytes ff and fe never occur in UTF-8, so the text is refused with a log line that
        // names this reason.
        QTest::newRow("not UTF-8") << FixtureResponse::text("<tvshow><title>\xff\xfe</title></tvshow>") << true
                                   << u"not UTF-8"_s;
        QTest::newRow("not XML") << FixtureResponse::text("<tvshow><title>x</tvshow>") << true
                                 << u"getVideoDetail NFO skipped"_s;
        // A well-formed NFO, only too long.
        QTest::newRow("over 1 MiB") << FixtureResponse::text("<tvshow><title>Long</title><!--"
                                                             + QByteArray(kMaxNfoBytes, 'x') + "--></tvshow>")
                                    << true << u"getVideoDetail NFO skipped"_s;
        // A success status without a body leaves nothing to parse, so it counts as an unusable NFO
        // and not as a failed read.
        QTest::newRow("204 no content") << FixtureResponse::empty(204) << true << u"getVideoDetail NFO skipped"_s;
        // From here on the read itself fails, which ends the whole detail. In the rows above the
        // file was answered but its content could not be used.
        QTest::newRow("refused") << FixtureResponse::empty(403) << false << u"quark getVideoDetail error:"_s;
        QTest::newRow("stalls") << FixtureResponse::text("<tvshow/>").cutOff(FixtureResponse::Cut::StallAfterHeaders)
                                << false << u"quark getVideoDetail error:"_s;
    }
    void nfoReads()
    {
        QFETCH(FixtureResponse, answer);
        QFETCH(bool, detailSucceeds);
        QFETCH(QString, logged);
        QuarkRig rig;
        const QString show = rig.fake.addFolder(u"0"_s, u"Show"_s);
        const QString nfo = rig.fake.addFile(show, u"tvshow.nfo"_s, kShowNfo);
        rig.fake.addFile(show, u"E01.mkv"_s);
        auto d = rig.driver(rig.stored());
        // Shorter than the rig's 2000 ms, so the row whose answer stalls after the headers ends
        // after about 300 ms.
        d->setFileTimeoutMs(300);
        QVERIFY(QCoro::waitFor(d->getFileList(1, u"/"_s)).success);
        // Set after the listing and before the detail, so the NFO read during the detail is what
        // meets the prepared answer.
        rig.fake.setFileResponse(nfo, answer);
        m_log.clear();
        const auto r = QCoro::waitFor(d->getVideoDetail(videoAt(u"/Show/"_s)));
        QCOMPARE(r.success, detailSucceeds);
        QVERIFY2(m_log.contains(logged), qPrintable(m_log.allText()));
        if (detailSucceeds) {
            // With the NFO skipped, the name falls back to the folder's. The titles "x" and "Long"
            // in the rows above must not show up, nor the one in kShowNfo.
            QCOMPARE(r.data->name, u"Show"_s);
            QCOMPARE(r.data->groups->size(), 1);
            // The video lies directly in the opened folder, not in a season folder, so it goes
            // into the single default group.
            QCOMPARE(r.data->groups->first().name, translate(u"default_filter"_s));
        }
    }
};

TEST_CLASS(QuarkDriverTest);
#include "tst_quarkdriver.moc"
