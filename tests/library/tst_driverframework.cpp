/*
 * Tests the path from a library record to a driver and on to the facades that call it, with two
 * fake drivers in place of servers. A manager is filled with one factory for each supported type;
 * tests then ask it for drivers directly or through a facade, and QCoro::waitFor runs a returned
 * task to its end. A counter raised by the Emby factory tells a newly built driver from a cached
 * one. Tests that need a manager create their own, so no cached driver passes between them.
 */
#include "core/i18n/languageservice.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

#include <QCoroTimer>
#include <QTest>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

LibraryBean library(int type, std::optional<qint64> id = 1)
{
    LibraryBean l;
    l.id = id;
    l.type = type;
    l.name = u"lib"_s;
    l.url = u"http://127.0.0.1:9"_s;
    l.account = u"user"_s;
    l.password = u"secret-pass"_s;
    return l;
}

// Overrides just the library listing, so checkAvailable, login and getServerSummary give the
// inherited answers that later tests rely on.
class FakeVideoDriver : public BaseDriver, public VideoDriver
{
public:
    using BaseDriver::BaseDriver;
    QString driverName() const override { return u"FakeVideoDriver"_s; }
    QCoro::Task<DriverResult<QList<CategoryBean>>> getVideoLibraries() override
    {
        // The sleep leaves the task unfinished when the call returns, which lets a test clear the
        // cache while the request is running.
        co_await QCoro::sleepFor(30ms); // a request in flight
        CategoryBean c;
        c.id = u"views"_s;
        co_return DriverResult<QList<CategoryBean>>::ok({c});
    }
};

// Implements FileDriver but not VideoDriver, so a facade asking it for video must answer with a
// failure.
class FakeFileDriver : public BaseDriver, public FileDriver
{
public:
    using BaseDriver::BaseDriver;
    QString driverName() const override { return u"FakeFileDriver"_s; }
    QCoro::Task<DriverResult<QList<FileItemBean>>> getFileList(int, QString) override
    {
        // Changes the record before failing, so a facade that copied it back only on success would
        // be caught.
        library().extend = u"{\"fid\":{\"/a/\":\"42\"}}"_s;
        co_return DriverResult<QList<FileItemBean>>::fail(u"listing refused"_s, 403);
    }
    QCoro::Task<DriverResult<MusicBean>> getMusicDetail(MusicBean music) override
    {
        co_return DriverResult<MusicBean>::ok(music);
    }
};

// The factory keeps the pointer built, so the counter must outlive the manager. It counts Emby
// drivers only; null turns counting off.
std::unique_ptr<DriverManager> makeManager(int *built = nullptr)
{
    auto m = std::make_unique<DriverManager>();
    m->registerDriver(LibraryType::Emby, [built](DriverContext c) {
        if (built)
            ++*built;
        return std::make_shared<FakeVideoDriver>(std::move(c));
    });
    m->registerDriver(LibraryType::Webdav,
                      [](DriverContext c) { return std::make_shared<FakeFileDriver>(std::move(c)); });
    // A music type with a file driver gives facadesCheckTheDriverKind a driver of the wrong kind.
    m->registerDriver(LibraryType::Subsonic,
                      [](DriverContext c) { return std::make_shared<FakeFileDriver>(std::move(c)); });
    return m;
}

} // namespace

class DriverFrameworkTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void resultConstructorsFollowTheLanguage()
    {
        LanguageService language(nullptr);
        language.setLanguage(u"zh_CN"_s);
        const auto fail = DriverResult<int>::fail();
        QCOMPARE(fail.code, -1);
        QCOMPARE(fail.message, std::optional<QString>(u"查询资源库失败"_s));
        QVERIFY(!fail.data);
        language.setLanguage(u"en_US"_s);
        // With neither code nor message, the text falls back to the language set at the time of
        // the call, here English after the switch.
        QCOMPARE(DriverResult<int>::fromResponse(std::nullopt, {}).message,
                 std::optional<QString>(u"Query library failed"_s));
        QCOMPARE(DriverResult<int>::fromResponse(404, u"Not Found"_s).code, 404);
        const auto ok = DriverResult<int>::ok(5);
        QVERIFY(ok.success);
        QCOMPARE(ok.code, 0);
        QVERIFY(!ok.message);
        QCOMPARE(*ok.data, 5);
    }

    void cacheKeyAndSharing()
    {
        int built = 0;
        auto m = makeManager(&built);
        LibraryBean a = library(LibraryType::Emby);
        LibraryBean renamed = a;
        renamed.name = u"other name"_s;
        // The name is not part of the cache key, so the renamed record gets the same driver and
        // built stays at 1.
        QCOMPARE(m->getDriver(a), m->getDriver(renamed));
        QCOMPARE(built, 1);
        LibraryBean newPassword = a;
        newPassword.password = u"changed"_s;
        QVERIFY(m->getDriver(newPassword) != m->getDriver(a));
        // The key joins type, id, url, account and password with underscores; a missing id is
        // written as null.
        QCOMPARE(DriverManager::buildKey(library(LibraryType::Emby, std::nullopt)),
                 u"3_null_http://127.0.0.1:9_user_secret-pass"_s);
        LibraryBean sample;
        sample.type = 3;
        sample.id = 7;
        sample.url = u"http://h"_s;
        sample.account = u"a"_s;
        sample.password = u"p"_s;
        QCOMPARE(DriverManager::buildKey(sample), u"3_7_http://h_a_p"_s);
        m->clear();
        QCOMPARE(m->size(), 0);
        m->getDriver(a);
        // Two builds came before the clear, one for each password, and the emptied cache forces
        // the third.
        QCOMPARE(built, 3);
    }

    void unsupportedTypesGetNoDriverAndLogNoSecret()
    {
        LogCapture log;
        auto m = makeManager();
        LibraryBean retired = library(LibraryType::Retired);
        QVERIFY(!m->getDriver(retired));
        // The second call shows that a failed lookup is not cached: both calls miss, so each log
        // line is counted twice.
        QVERIFY(!m->getDriver(retired));
        QCOMPARE(m->size(), 0);
        QCOMPARE(log.count(u"不支持的库类型: 12"_s, LogLevel::Error), 2);
        QCOMPARE(log.count(u"不存在驱动缓存 => 12_1_"_s, LogLevel::Info), 2);
        // Quark has no factory in makeManager, so this call also finds no driver, and its account
        // text must stay out of the log.
        LibraryBean quark = library(LibraryType::Quark);
        quark.account = u"__puus=abcdef; kps=zzz"_s;
        m->getDriver(quark);
        QVERIFY(!log.allText().contains(u"secret-pass"_s));
        QVERIFY(!log.allText().contains(u"__puus"_s));
    }

    void aDriverDroppedMidRequestLivesUntilItEnds()
    {
        auto m = makeManager();
        VideoFacade facade(*m, library(LibraryType::Emby));
        // A weak pointer watches the driver without keeping it alive; a shared one would make the
        // last check fail.
        std::weak_ptr<BaseDriver> weak = m->getDriver(facade.library());
        // A QCoro task starts at the call, so the request already holds the driver when the cache
        // is cleared.
        auto pending = facade.getVideoLibraries();
        m->clear();
        QVERIFY(!weak.expired()); // the request still holds it
        const auto result = QCoro::waitFor(pending);
        QVERIFY(result.success);
        QCOMPARE(result.data->value(0).id, u"views"_s);
        // Keeps processing events, so the check also passes when the last reference goes only
        // after the result has arrived.
        QTRY_VERIFY(weak.expired());
    }

    void facadesCheckTheDriverKind()
    {
        auto m = makeManager();
        // A video operation on a music-kind library without a video driver.
        VideoFacade onSubsonic(*m, library(LibraryType::Subsonic));
        const auto v = QCoro::waitFor(onSubsonic.getVideoLibraries());
        QVERIFY(!v.success);
        QCOMPARE(v.code, -1);
        QVERIFY(v.message);
        // A music detail on a file library goes to the file driver; other music operations fail.
        MusicFacade onWebDav(*m, library(LibraryType::Webdav));
        MusicBean song;
        song.id = u"s1"_s;
        const auto detail = QCoro::waitFor(onWebDav.getMusicDetail(song));
        QVERIFY(detail.success);
        QVERIFY(!QCoro::waitFor(onWebDav.getPlaylists(1, 50)).success);
        // Retired type: every operation answers the plain failure and never throws.
        VideoFacade retired(*m, library(LibraryType::Retired));
        QVERIFY(!QCoro::waitFor(retired.checkAvailable()).success);
        QVERIFY(!QCoro::waitFor(retired.login()).success);
        QVERIFY(!QCoro::waitFor(retired.getServerSummary()).success);
        QVERIFY(retired.getDriverHeaders().isEmpty());
        // The default answers of a driver.
        VideoFacade emby(*m, library(LibraryType::Emby));
        // The inherited checkAvailable answers true, while the inherited summary is a failure.
        QCOMPARE(QCoro::waitFor(emby.checkAvailable()).data, std::optional<QVariant>(true));
        QVERIFY(!QCoro::waitFor(emby.getServerSummary()).success);
    }

    void fileListingCopiesExtendBackEvenOnFailure()
    {
        auto m = makeManager();
        FileFacade files(*m, library(LibraryType::Webdav));
        const auto r = QCoro::waitFor(files.getFileList(1, u"/a/"_s));
        QVERIFY(!r.success);
        QCOMPARE(r.code, 403);
        QCOMPARE(files.library().extend, std::optional<QString>(u"{\"fid\":{\"/a/\":\"42\"}}"_s));
    }

    void loginStartsFromAFreshDriver()
    {
        int built = 0;
        auto m = makeManager(&built);
        VideoFacade facade(*m, library(LibraryType::Emby));
        // Holding the old driver keeps its address taken, so a new one cannot compare equal to it
        // by chance.
        auto before = m->getDriver(facade.library());
        const auto r = QCoro::waitFor(facade.login());
        QVERIFY(r.success);
        QVERIFY(m->getDriver(facade.library()) != before);
        // One build for before and one more for all that follows: login and the lookup above cost
        // a single new driver together.
        QCOMPARE(built, 2);
    }
};

TEST_CLASS(DriverFrameworkTest);
#include "tst_driverframework.moc"
