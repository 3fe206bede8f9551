/*
 * Tests how a drive's paths are normalised, which hosts may receive or change its cookie, and how
 * a changed cookie reaches the stored library record. The table-driven tests run one body over
 * rows of input and expected output, and the cookie tests share a fixed sample drive built by a
 * helper. The save tests go one step further: storing a cookie changes the record in memory and
 * emits a patch, which the test collects and hands to a repository over a real database. Each test
 * builds its own objects, so the tests do not depend on the order they run in.
 */
#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "drivers/files/common/drivecookies.h"
#include "library/driver/httpdriver.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "support/keyringlessdatabase.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

namespace drivecookiestest {

// An answer of `url` that set the given cookies.
HttpResponse cookieAnswer(const QString &url, const QList<QByteArray> &setCookies)
{
    HttpResponse r;
    r.status = 200;
    r.valid = true;
    // Merging judges an answer by this address, so it decides whether the cookies below count at
    // all.
    r.url = QUrl(url);
    // Each cookie gets its own header entry, so repeated Set-Cookie values stay separate and keep
    // their order.
    for (const QByteArray &v : setCookies)
        r.headers.append({QByteArrayLiteral("Set-Cookie"), v});
    return r;
}

// The first list names the drive's own hosts, as a full URL or a bare host name, and these match
// exactly. The second holds download domains as one separated string; they match themselves and
// every host below them, with or without the leading dot.
DriveCookies sampleDriveCookies()
{
    return DriveCookies({u"https://drive.example.com/1/api"_s, u"pan.example.com"_s},
                        {u".dl.example.net, cdn.example.org"_s});
}

// Text that does not parse, or whose top level is not an object, gives an empty object instead of
// an error.
QJsonObject jsonObjectOf(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace drivecookiestest

using namespace drivecookiestest;

// Qt Test pairs each slot with the slot of the same name ending in _data and runs it once per row.
// The names and types in QFETCH must match the columns added there.
class DriveCookiesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void drivePaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("asPath");
        QTest::addColumn<QString>("asDir");
        QTest::newRow("blank") << u"  "_s << u"/"_s << u"/"_s;
        QTest::newRow("root") << u"/"_s << u"/"_s << u"/"_s;
        QTest::newRow("runs of slashes") << u"//"_s << u"/"_s << u"/"_s;
        // The directory form gets a closing slash whatever the path looks like, even for what
        // seems to be a file name.
        QTest::newRow("no leading slash") << u"Movies//a.mkv"_s << u"/Movies/a.mkv"_s << u"/Movies/a.mkv/"_s;
        // Only outer spaces are trimmed; the one inside "Season 1" stays. The plain form loses its
        // closing slash and the directory form keeps exactly one.
        QTest::newRow("folder") << u" /Show///Season 1/ "_s << u"/Show/Season 1/"_s << u"/Show/Season 1/"_s;
        QTest::newRow("bare name") << u"X"_s << u"/X"_s << u"/X/"_s;
    }
    void drivePaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, asPath);
        QFETCH(QString, asDir);
        QCOMPARE(HttpDriver::normalizePath(path), asPath);
        QCOMPARE(HttpDriver::normalizeDirPath(path), asDir);
    }

    void cookieGoesOnlyToTheDrivesHosts_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("sends");
        QTest::addColumn<bool>("driveHost");
        QTest::newRow("api host") << u"https://drive.example.com/1/api/file/sort"_s << true << true;
        QTest::newRow("api host, other letter case") << u"https://DRIVE.example.com/x"_s << true << true;
        QTest::newRow("web host") << u"https://pan.example.com/"_s << true << true;
        // Download hosts receive the cookie but are not drive hosts, so the two expected flags
        // differ here.
        QTest::newRow("download domain itself") << u"https://dl.example.net/f"_s << true << false;
        QTest::newRow("host below a download domain") << u"https://v-1.dl.example.net/f?x=1"_s << true << false;
        QTest::newRow("second download domain") << u"http://a.cdn.example.org/f"_s << true << false;
        // As plain text this host ends in "dl.example.net", but no dot stands before that part. A
        // bare suffix comparison would wrongly accept it.
        QTest::newRow("a look-alike host") << u"https://evildl.example.net/f"_s << false << false;
        QTest::newRow("a sibling of the api host") << u"https://other.example.com/"_s << false << false;
        QTest::newRow("the parent of the api host") << u"https://example.com/"_s << false << false;
        QTest::newRow("a host that ends like a domain") << u"https://dl.example.net.evil.com/"_s << false << false;
        // The host alone is not enough: this one is a drive host, yet the scheme rules it out for
        // both checks.
        QTest::newRow("not http") << u"ftp://drive.example.com/"_s << false << false;
        QTest::newRow("a local file") << u"file:///etc/passwd"_s << false << false;
    }
    void cookieGoesOnlyToTheDrivesHosts()
    {
        QFETCH(QString, url);
        QFETCH(bool, sends);
        QFETCH(bool, driveHost);
        const DriveCookies cookies = sampleDriveCookies();
        QCOMPARE(cookies.sendsCookieTo(QUrl(url)), sends);
        QCOMPARE(cookies.isDriveHost(QUrl(url)), driveHost);
        const HeaderMap headers{{u"cookie"_s, u"a=1"_s}, {u"User-Agent"_s, u"ua"_s}};
        const HeaderMap out = cookies.headersFor(QUrl(url), headers);
        QCOMPARE(out.contains(u"cookie"_s), sends);
        // Only the cookie is held back from other hosts; the remaining headers must pass through
        // for every row.
        QCOMPARE(out.value(u"User-Agent"_s), u"ua"_s);
    }

    void domainLists()
    {
        // Commas, semicolons and spaces all separate entries, and empty entries vanish. ".A.com"
        // loses its dot and capitals to become "a.com", and its second occurrence is dropped while
        // the order of first appearance stays.
        QCOMPARE(DriveCookies::parseDomainList(u" .A.com,b.org;; c.net  .A.com"_s),
                 (QStringList{u"a.com"_s, u"b.org"_s, u"c.net"_s}));
        QVERIFY(DriveCookies::parseDomainList(u" , "_s).isEmpty());
        QCOMPARE(DriveCookies::hostOf(u"https://Drive.Example.com:8443/1/x"_s), u"drive.example.com"_s);
        QCOMPARE(DriveCookies::hostOf(u"pan.example.com"_s), u"pan.example.com"_s);
        QVERIFY(DriveCookies::hostOf(u" "_s).isEmpty());
        // A drive without configured hosts sends its cookie nowhere.
        QVERIFY(!DriveCookies().sendsCookieTo(QUrl(u"https://drive.example.com/"_s)));
    }

    void setCookieIsTakenFromTheDrivesAnswersOnly_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("setCookie");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("expected");
        // Rows that must change nothing expect this text, so it has to stay equal to the starting
        // cookie in the test body.
        const QString before = u"__pus=P; __puus=OLD; other=1"_s;
        // Only cookies with these names are taken from an answer; an empty list takes every name.
        const QStringList drive{u"__puus"_s, u"__pus"_s};
        QTest::newRow("host-only cookie of the api host")
            << u"https://drive.example.com/1/api/config"_s << QByteArray("__puus=NEW; Path=/; HttpOnly") << drive
            << u"__pus=P; __puus=NEW; other=1"_s;
        QTest::newRow("domain covering the answering host")
            << u"https://drive.example.com/x"_s << QByteArray("__puus=NEW; Domain=.example.com; Secure") << drive
            << u"__pus=P; __puus=NEW; other=1"_s;
        QTest::newRow("domain equal to the host, other case")
            << u"https://drive.example.com/x"_s << QByteArray("__puus=NEW; domain=Drive.Example.COM") << drive
            << u"__pus=P; __puus=NEW; other=1"_s;
        QTest::newRow("domain of another site")
            << u"https://drive.example.com/x"_s << QByteArray("__puus=NEW; Domain=evil.com") << drive << before;
        // A Domain must equal the answering host or be a parent of it. "a.drive.example.com" lies
        // below "drive.example.com", so the cookie is refused.
        QTest::newRow("domain below the answering host")
            << u"https://drive.example.com/x"_s << QByteArray("__puus=NEW; Domain=a.drive.example.com") << drive
            << before;
        // Receiving the cookie gives no right to change it: download hosts get it sent, but their
        // answers are ignored.
        QTest::newRow("answer of a download host")
            << u"https://v.dl.example.net/f"_s << QByteArray("__puus=NEW") << drive << before;
        QTest::newRow("answer of another host")
            << u"https://evil.com/"_s << QByteArray("__puus=NEW") << drive << before;
        QTest::newRow("a name the drive does not take")
            << u"https://drive.example.com/x"_s << QByteArray("other=2") << drive << before;
        QTest::newRow("every name when none is chosen")
            << u"https://pan.example.com/x"_s << QByteArray("other=2; path=/") << QStringList()
            << u"__pus=P; __puus=OLD; other=2"_s;
        // The name ends at the first equals sign, so "SEID=s=1" is name "SEID" with value "s=1".
        // New names go to the end, while known ones are replaced in place.
        QTest::newRow("appended when new") << u"https://pan.example.com/x"_s << QByteArray("SEID=s=1") << QStringList()
                                           << u"__pus=P; __puus=OLD; other=1; SEID=s=1"_s;
        QTest::newRow("no equals sign") << u"https://pan.example.com/x"_s << QByteArray("garbage") << QStringList()
                                        << before;
        QTest::newRow("empty name") << u"https://pan.example.com/x"_s << QByteArray("=v") << QStringList() << before;
    }
    void setCookieIsTakenFromTheDrivesAnswersOnly()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, setCookie);
        QFETCH(QStringList, names);
        QFETCH(QString, expected);
        const DriveCookies cookies = sampleDriveCookies();
        const QString before = u"__pus=P; __puus=OLD; other=1"_s;
        // The whole string is compared, so the order of the pairs and the "; " between them are
        // checked too.
        QCOMPARE(cookies.mergeAnswer(before, cookieAnswer(url, {setCookie}), names), expected);
    }

    void severalSetCookieValuesMergeInOrder()
    {
        const DriveCookies cookies = sampleDriveCookies();
        // "__puus" goes from OLD to A and then to C, as the last value wins. "__pus" keeps P
        // because nowhere.org does not cover the answering host.
        const HttpResponse answer = cookieAnswer(u"https://drive.example.com/x"_s,
                                                 {"__puus=A", "__pus=B; Domain=nowhere.org", "__puus=C; Max-Age=10"});
        QCOMPARE(cookies.mergeAnswer(u"__puus=OLD; __pus=P"_s, answer), u"__puus=C; __pus=P"_s);
        // A failed transfer has no address: nothing is taken from it.
        HttpResponse failed = answer;
        failed.url = QUrl();
        QCOMPARE(cookies.mergeAnswer(u"__puus=OLD"_s, failed), u"__puus=OLD"_s);
    }

    // A driver's save writes its own keys only: the folder tab's "lastPath" stays, "cookie" goes.
    void stateSaveMergesIntoTheStoredRecord()
    {
        // Declared first, so it is destroyed only after the settings, database and repository that
        // follow.
        TempXdg xdg;
        SettingService settings;
        DatabaseService database{keyringlessDatabase()};
        QCoro::waitFor(database.init());
        LibraryRepository repository(database, &settings);
        LibraryBean l;
        l.type = LibraryType::Quark;
        l.name = u"drive"_s;
        l.url = u"https://pan.example.com"_s;
        l.account = u"__puus=OLD"_s;
        l.password = u"pw"_s;
        // One key for each outcome: "lastPath" must survive, "cookie" must be removed, and the map
        // must be replaced as a whole.
        l.extend = u"{\"lastPath\":\"/Movies/\",\"cookie\":\"stale\",\"quark_fid_map\":{\"/\":\"0\",\"/A/\":\"1\"}}"_s;
        const LibraryBean stored = QCoro::waitFor(repository.insertLibrary(l)).value();

        // The driver's in-memory record never saw "lastPath" change; it saves only its keys.
        LibraryBean inMemory = stored;
        // Without "lastPath" here, writing this record's whole extend back would erase the stored
        // one. That is why the save has to travel as a patch.
        inMemory.extend = u"{\"cookie\":\"stale\",\"quark_fid_map\":{\"/\":\"0\"}}"_s;
        QList<LibraryStatePatch> patches;
        // The callback only collects patches, so nothing reaches the database until the test
        // applies one itself. It captures the list by reference, so the list must outlive the
        // context.
        DriverContext context{std::make_shared<LibraryBean>(inMemory), {}, [&patches](const LibraryStatePatch &p) {
                                  patches << p;
                              }};
        // "/A/" is missing on purpose: if the save merged the two maps key by key, it would remain
        // and the later comparison would fail.
        QJsonObject map{{u"/"_s, u"0"_s}, {u"/B/"_s, u"2"_s}};
        storeDriveCookie(context, u"__puus=NEW"_s, QJsonObject{{u"quark_fid_map"_s, map}});

        // The in-memory record is already up to date here, before any patch is applied. The
        // password is cleared along with the cookie change.
        QCOMPARE(context.library->account, u"__puus=NEW"_s);
        QCOMPARE(context.library->password, QString());
        QCOMPARE(context.library->extendMap(), (QJsonObject{{u"quark_fid_map"_s, map}}));
        // QCOMPARE leaves the test on a mismatch, so first() below is never called on an empty
        // list.
        QCOMPARE(patches.size(), 1);
        QVERIFY(QCoro::waitFor(repository.mergeLibraryState(patches.first())).value());

        // A second repository on the same database reads the record back, so the result does not
        // rest on anything the first one holds.
        LibraryRepository fresh(database, &settings);
        const LibraryBean back = *QCoro::waitFor(fresh.getLibraryById(stored.idValue())).value();
        QCOMPARE(back.account, u"__puus=NEW"_s);
        QCOMPARE(back.password, QString());
        QCOMPARE(back.name, u"drive"_s);
        const QJsonObject extend = back.extendMap();
        QCOMPARE(extend.value(u"lastPath"_s).toString(), u"/Movies/"_s);
        QVERIFY(!extend.contains(u"cookie"_s));
        QCOMPARE(extend.value(u"quark_fid_map"_s).toObject(), map);

        // A stored extend that is no JSON object starts empty; a row that is gone answers false.
        QVERIFY(QCoro::waitFor(repository.updateLibraryExtend(stored.idValue(), u"[1,2"_s)).value());
        // This patch sets just the id and one extend key. The account must still be "__puus=NEW"
        // afterwards, which shows that fields left unset in a patch are not overwritten.
        LibraryStatePatch onlyMap;
        onlyMap.id = stored.idValue();
        onlyMap.extendSet = QJsonObject{{u"k"_s, 1}};
        QVERIFY(QCoro::waitFor(repository.mergeLibraryState(onlyMap)).value());
        const LibraryBean after = *QCoro::waitFor(fresh.getLibraryById(stored.idValue())).value();
        QCOMPARE(jsonObjectOf(*after.extend), (QJsonObject{{u"k"_s, 1}}));
        QCOMPARE(after.account, u"__puus=NEW"_s);
        onlyMap.id = stored.idValue() + 100;
        const auto missing = QCoro::waitFor(repository.mergeLibraryState(onlyMap));
        // A missing row is not an error: the call succeeds and its value, false, tells that
        // nothing was updated.
        QVERIFY(missing.ok());
        QVERIFY(!missing.value());
    }

    // A default-made record has no stored row that a patch could address. The cookie still changes
    // in memory, but the callback must not run.
    void unsavedRecordsAreNotSent()
    {
        QList<LibraryStatePatch> patches;
        DriverContext context{std::make_shared<LibraryBean>(), {}, [&patches](const LibraryStatePatch &p) {
                                  patches << p;
                              }};
        storeDriveCookie(context, u"a=1"_s);
        QCOMPARE(context.library->account, u"a=1"_s);
        QVERIFY(patches.isEmpty());
    }
};

// A Q_OBJECT class defined in a .cpp file needs its generated moc code included after the class,
// or the build fails at link time.
TEST_CLASS(DriveCookiesTest);
#include "tst_drivecookies.moc"
