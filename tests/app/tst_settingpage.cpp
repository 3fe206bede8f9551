/*
 * Exercises the settings controller, its directory measuring and its teen-mode dialog against the
 * services that a SettingRig starts. A controller test starts the rig, puts stored values or cache
 * files in place and then makes the controller, because it takes over stored values and measures
 * the caches when it loads. Signal spies are attached before the action they watch, and results
 * that arrive later are polled with the QTRY macros or awaited with QCoro::waitFor. The results
 * are compared in several places at once: the controller, the settings service, its store, the
 * toasts and the disk. The directory tests need no rig and call the controller's static functions
 * on temporary trees.
 */
#include "settingrig.h"

#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/i18n/translate.h"
#include "drivers/media_server/feiniu/feiniumoviedriver.h"
#include "library/records/librarytype.h"
#include "support/fakefeiniuserver.h"
#include "support/logcapture.h"

#include "app/router.h"
#include "core/db/databaseservice.h"
#include "core/platform/appdirs.h"
#include "core/util/passwordhash.h"
#include "core/util/textformat.h"
#include "library/pages/libraryctr.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"
#include "player/cache/mediacacheservice.h"
#include "support/testregistry.h"
#include "ui/images/imagecacheservice.h"
#include "ui/theme/themeservice.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/fsuid.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Creates missing parent folders first, so callers can name a nested path directly. The checks
// return from this helper alone: a failed write is recorded as a test failure, but the caller runs
// on.
void writeSettingBytes(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(QByteArray(size, 'x')), size);
}

// The directory a cache row measures and clears.
QString settingCacheDir(const QString &cache)
{
    if (cache == u"image"_s)
        return getImageCacheDir();
    // Any name other than "image" and "video" counts as audio here and in the two helpers below,
    // so a new cache kind needs a branch in each of them.
    return cache == u"video"_s ? getVideoCacheDir() : getAudioCacheDir();
}

// Returns before the result can be relied on; callers attach a cacheCleared spy first and wait for
// its signal.
void clearSettingCache(SettingCtr &ctr, const QString &cache)
{
    if (cache == u"image"_s)
        ctr.clearImageCache();
    else if (cache == u"video"_s)
        ctr.clearVideoCache();
    else
        ctr.clearAudioCache();
}

// Reads the figure the controller holds and does not look at the disk, so files written after the
// measurement are missing from it.
qint64 shownSettingCacheSize(const SettingCtr &ctr, const QString &cache)
{
    if (cache == u"image"_s)
        return ctr.imageCacheSize();
    return cache == u"video"_s ? ctr.videoCacheSize() : ctr.audioCacheSize();
}

// File-system checks made as an ordinary user on this thread (root passes every permission check).
class OtherUserFs
{
public:
    // Changes the file-system ids of the calling thread and leaves the effective user id alone.
    // That is why the destructor can still see geteuid() == 0 and switch back. Leaving file-system
    // id 0 also takes away the capabilities with which root passes permission checks.
    OtherUserFs()
    {
        // An ordinary user is already subject to permission checks, so nothing is switched and
        // m_active stays false; usable() answers true through its first half.
        if (geteuid() != 0)
            return;
        setfsgid(65534);
        setfsuid(65534);
        // setfsuid answers the previous id; an invalid id changes nothing and tells the current one.
        m_active = setfsuid(static_cast<uid_t>(-1)) == 65534;
    }
    ~OtherUserFs()
    {
        // Without this the thread would keep the other id after the scope ends, and later steps
        // such as restoring permissions would run as that user.
        if (geteuid() == 0) {
            setfsuid(0);
            setfsgid(0);
        }
    }
    // False in one case: the process runs as root and the switch did not take effect, so
    // permission checks would prove nothing.
    bool usable() const { return geteuid() != 0 || m_active; }

private:
    bool m_active = false;
};

} // namespace

// The settings controller over the program's real services.
class SettingCtrTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void appearanceTapsCycleAutoLightDark()
    {
        SettingRig rig;
        QVERIFY(rig.startUp());
        auto ctr = rig.makeCtr();
        QVERIFY(ctr);
        // Fixes the starting point, so that three taps must give 1, 2 and then 0 whatever the
        // default is.
        ctr->setThemeMode(0);
        QCOMPARE(rig.settings()->getThemeModel().themeMode, 0);
        for (const int expected : {1, 2, 0}) {
            ctr->nextThemeMode();
            QCOMPARE(ctr->themeMode(), expected);
            QCOMPARE(rig.settings()->getThemeModel().themeMode, expected);
        }
        // A toggle that reports no segment chooses auto.
        ctr->setThemeMode(2);
        // Coming from 2 makes the fallback visible: had the mode been 0 already, a call that
        // ignored -1 would pass as well.
        ctr->setThemeMode(-1);
        QCOMPARE(rig.settings()->getThemeModel().themeMode, 0);
    }

    // Each row pairs a property of the controller with the key its value is stored under. The two
    // names are spelled differently and are not derived from each other, so a new switch needs a
    // row with both.
    void switchesStoreTheirKeyAtOnce_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QString>("key");
        QTest::newRow("windowTop") << "alwaysOnTop"_ba << u"always_on_top"_s;
        QTest::newRow("tvMode") << "tvForce"_ba << u"is_tv_force"_s;
        QTest::newRow("https_verify") << "httpsVerify"_ba << u"is_https_verify"_s;
        QTest::newRow("http2_enable") << "http2Enable"_ba << u"is_http2_enable"_s;
        QTest::newRow("jellyfin_transcoding") << "jellyfinTranscoding"_ba << u"jellyfin_transcoding"_s;
        QTest::newRow("emby_transcoding") << "embyTranscoding"_ba << u"emby_transcoding"_s;
        QTest::newRow("hardware_decoding") << "isHardware"_ba << u"is_hardware"_s;
        QTest::newRow("auto_play") << "autoPlay"_ba << u"auto_play"_s;
        QTest::newRow("readId3") << "readId3"_ba << u"is_read_id3"_s;
        QTest::newRow("player_auto_full_screen") << "autoFullScreen"_ba << u"is_auto_full_screen"_s;
        QTest::newRow("video_cache_stream") << "videoCacheStream"_ba << u"is_video_cache_stream"_s;
    }
    void switchesStoreTheirKeyAtOnce()
    {
        QFETCH(QByteArray, property);
        QFETCH(QString, key);
        SettingRig rig;
        QVERIFY(rig.startUp());
        auto ctr = rig.makeCtr();
        QVERIFY(ctr);
        SettingService *s = rig.settings();
        // Two rounds flip the switch away from its starting value and back, so both true and false
        // are written without the test knowing the default.
        for (int round = 0; round < 2; ++round) {
            const bool next = !ctr->property(property.constData()).toBool();
            // setProperty answers false for a name that is not a declared property, so a misspelt
            // row fails here and does not pass on a dynamic property.
            QVERIFY(ctr->setProperty(property.constData(), next));
            QCOMPARE(ctr->property(property.constData()).toBool(), next);
            QCOMPARE(s->store()->value(key).toBool(), next);
            // The values other parts read while running follow at once.
            if (key == u"is_https_verify"_s)
                QCOMPARE(s->isHttpsVerify(), next);
            // These getters are checked apart from the store, because a value could be written to
            // the store while the service went on answering an earlier one.
            if (key == u"is_http2_enable"_s)
                QCOMPARE(s->isHttp2Enable(), next);
            if (key == u"is_hardware"_s)
                QCOMPARE(s->isHardware(), next);
            if (key == u"is_video_cache_stream"_s)
                QCOMPARE(s->isVideoCacheStream(), next);
            // A new page shows the stored value.
            auto again = rig.makeCtr();
            // The second controller is made while the first still exists, and it has to pick the
            // value up from the service by itself.
            QVERIFY(again);
            QCOMPARE(again->property(property.constData()).toBool(), next);
        }
    }

    // The key rows store into the credential store (or this run only), never the settings file
    // nor the log; the rows say "set", and the FeiNiu values reach the requests a FeiNiu library
    // signs: its fake checks every signature against them.
    void secretRowsReachTheirUsers()
    {
        const QString secret = u"FnRowSecret0123456789abcdefXYZ"_s;
        const QString appKey = u"1A2B3C4D-5E6F-7A8B-9C0D-E1F2A3B4C5D6"_s;
        const QString tmdbKey = u"0123456789abcdef0123456789abcdef"_s;
        // Declared before the rig so that it already captures during start-up and is destroyed
        // after the rig; the check at the end of the test covers the saves, the login and the
        // refused call.
        LogCapture log;
        SettingRig rig;
        QVERIFY(rig.startUp());
        auto ctr = rig.makeCtr();
        QVERIFY(ctr);
        // The rows must start unset, otherwise the "set" checks after saving would hold without
        // any save. The flags are polled because they may settle a little after the controller is
        // made.
        QTRY_VERIFY(!ctr->feiNiuSignSecretSet() && !ctr->feiNiuAppKeySet() && !ctr->tmdbApiKeySet());
        QSignalSpy saved(ctr.get(), &SettingCtr::secretSaved);
        ctr->saveSecret(u"feiniu_sign_secret"_s, secret);
        // The blanks around the key must be dropped on saving: the fake server below is given the
        // bare key and would count a bad signature if they were kept.
        ctr->saveSecret(u"feiniu_app_key"_s, u" "_s + appKey + u" "_s);
        ctr->saveSecret(u"tmdb_api_key"_s, tmdbKey);
        ctr->saveSecret(u"unknown_key"_s, u"x"_s); // not a row: nothing
        // Four calls but three signals: the unknown name must produce neither a signal nor a
        // toast. The longer timeout leaves room for a slow credential store.
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 3, 20000);
        QVERIFY(ctr->feiNiuSignSecretSet() && ctr->feiNiuAppKeySet() && ctr->tmdbApiKeySet());
        QCOMPARE(rig.toasts.size(), 3);
        QCOMPARE(rig.settings()->tmdbApiKey(), tmdbKey);
        const QByteArray file = rig.settingsFile();
        for (const QString &v : {secret, appKey, tmdbKey})
            QVERIFY(!file.contains(v.toUtf8()));

        // The server gets the same two values directly, while the driver has to obtain them
        // through the settings service; matching signatures show that the saved values arrived.
        FakeFeiNiuServer fake(secret, appKey);
        QVERIFY(fake.start());
        fake.addUser(u"alice"_s, u"pw"_s, u"fn-row-token"_s);
        LibraryBean l;
        l.id = 31;
        l.type = LibraryType::FeiNiuMovie;
        l.url = fake.baseUrl();
        l.account = u"alice"_s;
        l.password = u"pw"_s;
        const DriverServices services{rig.registry.lookup<HttpClientFactory>(), rig.settings(),
                                      rig.registry.lookup<UserAgentService>(), nullptr};
        auto d = std::make_shared<FeiNiuMovieDriver>(DriverContext{std::make_shared<LibraryBean>(l), {}}, services);
        QVERIFY(QCoro::waitFor(d->login()).success);
        QVERIFY(QCoro::waitFor(d->getVideoLibraries()).success);
        QCOMPARE(fake.badSignCount(), 0);
        // Zero bad signatures would also hold if nothing had been sent, so at least one request
        // each for the login and the library list is required.
        QVERIFY(fake.server().requests().size() >= 2);

        // Cleared through the row, a FeiNiu library sends nothing and says which row to fill.
        ctr->saveSecret(u"feiniu_app_key"_s, QString());
        // Saving finishes later, so the test waits for the flag to drop; calling the driver
        // earlier could still sign with the previous key.
        QTRY_VERIFY(!ctr->feiNiuAppKeySet());
        // Forgets the login and library requests, so that the count of 0 below speaks of the
        // refused call alone.
        fake.server().clearRequests();
        const auto refused = QCoro::waitFor(d->getServerSummary());
        QVERIFY(!refused.success);
        QVERIFY(refused.message->contains(translate(u"feiniu_app_key"_s)));
        QCOMPARE(fake.server().requests().size(), 0);
        for (const QString &v : {secret, appKey, tmdbKey})
            QVERIFY(!log.allText().contains(v));
    }

    void loadShowsStoredValuesAndKernel()
    {
        SettingRig rig;
        QVERIFY(rig.startUp());
        SettingService *s = rig.settings();
        // "EXO" is written through the service, past the check in choosePlayerType, to stand for a
        // stored value that the choice no longer offers. The page still shows it after loading.
        s->savePlayerType(u"EXO"_s);
        s->saveHttpsVerify(false);
        s->saveTeenMode(true);
        SettingCtr::Deps deps = settingCtrDeps(rig.registry);
        // Built directly from its dependencies, so that the state before onStart() can be seen.
        // The stored values above differ from the defaults, which makes the effect of loading
        // visible.
        SettingCtr fresh(deps);
        // Until loaded: the defaults.
        QCOMPARE(fresh.playerType(), u"MPV"_s);
        QVERIFY(fresh.httpsVerify());
        QCOMPARE(fresh.imageCacheText(), u"0 B"_s);
        // Attached before onStart(), which starts the measurement; a spy made afterwards could
        // miss the signal.
        QSignalSpy measured(&fresh, &SettingCtr::cacheSizesRefreshed);
        fresh.onStart();
        QCOMPARE(fresh.playerType(), u"EXO"_s);
        QVERIFY(!fresh.httpsVerify());
        QVERIFY(fresh.teenMode());
        QTRY_COMPARE(measured.count(), 1);
        QCOMPARE(measured.at(0).at(0).toBool(), true);

        // The kernel choice offers exactly three names; an old "EXO" is not one of them.
        QCOMPARE(SettingCtr::playerKernels(), (QStringList{u"MPV"_s, u"MDK"_s, u"AV"_s}));
        fresh.choosePlayerType(u"MDK"_s);
        QCOMPARE(fresh.playerType(), u"MDK"_s);
        QCOMPARE(s->playerType(), u"MDK"_s);
        QCOMPARE(s->store()->value(u"player_type"_s).toString(), u"MDK"_s);
        // The store holds "MDK" by now, so an accepted "EXO" would show. Without the valid choice
        // before it, the store would still hold "EXO" from the start of the test and the refusal
        // could not be told apart.
        fresh.choosePlayerType(u"EXO"_s);
        QCOMPARE(s->store()->value(u"player_type"_s).toString(), u"MDK"_s);
    }

    void clearingAMissingCacheToastsZero_data()
    {
        QTest::addColumn<QString>("cache");
        QTest::newRow("image") << u"image"_s;
        QTest::newRow("video") << u"video"_s;
        QTest::newRow("audio") << u"audio"_s;
    }
    void clearingAMissingCacheToastsZero()
    {
        QFETCH(QString, cache);
        SettingRig rig;
        QVERIFY(rig.startUp());
        auto ctr = rig.makeCtr();
        QVERIFY(ctr);
        const QString dir = settingCacheDir(cache);
        // Removed after the controller has been made, so the clearing itself meets a missing
        // directory. It must treat that as nothing to delete, not as an error.
        QVERIFY(QDir(dir).removeRecursively());
        QVERIFY(!QFileInfo::exists(dir));
        QSignalSpy cleared(ctr.get(), &SettingCtr::cacheCleared);
        clearSettingCache(*ctr, cache);
        QTRY_COMPARE(cleared.count(), 1);
        QCOMPARE(rig.toasts, QStringList{u"成功清理 0 B"_s});
        // Clearing leaves an empty directory behind even where there was none, so later cache
        // writes find their folder.
        QVERIFY(QFileInfo(dir).isDir());
    }

    void clearingReportsTheSizeShownBeforeTheTap_data() { clearingAMissingCacheToastsZero_data(); }
    void clearingReportsTheSizeShownBeforeTheTap()
    {
        QFETCH(QString, cache);
        SettingRig rig;
        QVERIFY(rig.startUp());
        const QString dir = settingCacheDir(cache);
        // Written before the controller is made, because it measures while loading: 1000 + 1500 =
        // 2500 bytes, one file at the top and one in a subfolder.
        writeSettingBytes(dir + u"/a.bin"_s, 1000);
        writeSettingBytes(dir + u"/sub/b.bin"_s, 1500);
        qint64 shown = 2500;
        QString coverFile;
        if (cache == u"image"_s) {
            // The covers' disk cache counts as image cache too.
            auto *images = rig.registry.lookup<ImageCacheService>();
            // The service derives the file name from the cover's URL, so the file has the name of
            // a real cache entry without any download. For the image row the expected size becomes
            // 2500 + 300 = 2800.
            coverFile = images->diskCacheDir() + u'/' + ImageCacheService::diskFileName(u"http://127.0.0.1/c.jpg"_s);
            writeSettingBytes(coverFile, 300);
            shown += 300;
        }
        auto ctr = rig.makeCtr();
        QVERIFY(ctr);
        // Compared without polling: the rig hands the controller over with its caches already
        // measured. The late file below depends on this, since it must come after the measurement.
        QCOMPARE(shownSettingCacheSize(*ctr, cache), shown);
        // Added after the page measured: removed too, but not reported.
        writeSettingBytes(dir + u"/late.bin"_s, 4000);
        QSignalSpy cleared(ctr.get(), &SettingCtr::cacheCleared);
        clearSettingCache(*ctr, cache);
        QTRY_COMPARE(cleared.count(), 1);
        // The signal's second argument is the number of bytes reported. For the video row it is
        // 2500, although 6500 bytes are deleted once the late file is counted.
        QCOMPARE(cleared.at(0).at(1).toLongLong(), shown);
        QCOMPARE(rig.toasts, QStringList{u"成功清理 "_s + formatBytes(shown)});
        QCOMPARE(shownSettingCacheSize(*ctr, cache), 0);
        QVERIFY(QFileInfo(dir).isDir());
        // Hidden entries are included on purpose; without that flag a leftover dot file would go
        // unnoticed.
        QVERIFY(QDir(dir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        if (!coverFile.isEmpty())
            QVERIFY(!QFileInfo::exists(coverFile));
    }

    void linksOpenTheirAddressOrNothing()
    {
        SettingRig rig;
        QVERIFY(rig.startUp());
        // The middle link is empty, so its tap must open nothing: three calls leave two opened
        // addresses, in the order of the taps.
        const SettingLinks links{QUrl(u"https://qm.qq.com/q/abc"_s), QUrl(), QUrl(u"https://tavolen.example/app"_s)};
        auto ctr = rig.makeCtr(links);
        QVERIFY(ctr);
        // The row shows the host alone, without the scheme and the path of the site's address.
        QCOMPARE(ctr->siteHost(), u"tavolen.example"_s);
        ctr->openLink(ctr->qqGroupUrl());
        ctr->openLink(ctr->telegramUrl());
        ctr->openLink(ctr->siteUrl());
        QCOMPARE(rig.opened, (QList<QUrl>{links.qqGroup, links.site}));
        // A build without addresses: every link row opens nothing.
        const SettingLinks built = buildSettingLinks();
        QVERIFY(built.qqGroup.isEmpty() && built.telegram.isEmpty() && built.site.isEmpty());
    }

    // The home page's tab reaches the settings page through the router's table and shares the
    // controller of an open "/setting".
    void mineTabSharesTheSettingsController()
    {
        SettingRig rig;
        QVERIFY(rig.startUp());
        // Stands for the home page's tab: the embedded controller lives as long as this object or
        // an open settings page needs it.
        auto holder = std::make_unique<QObject>();
        const QVariantMap embedded = rig.router()->embedPage(u"/setting"_s, holder.get());
        QCOMPARE(embedded.value(u"page"_s).toUrl(), QUrl(u"qrc:/Tavolen/App/qml/SettingPage.qml"_s));
        const QVariantMap properties = embedded.value(u"properties"_s).toMap();
        // A QPointer turns null when its object is destroyed, which is how the end of the test
        // sees that the controller is gone.
        QPointer<SettingCtr> tabCtr = qobject_cast<SettingCtr *>(properties.value(u"controller"_s).value<QObject *>());
        QVERIFY(tabCtr);
        QVERIFY(properties.value(u"embedded"_s).toBool());
        QCOMPARE(rig.registry.lookup<SettingCtr>(), tabCtr.data());

        QVERIFY(rig.router()->push(u"/setting"_s));
        QQuickItem *page = rig.waitForPage(u"settingPage"_s);
        QVERIFY(page);
        QCOMPARE(page->property("controller").value<QObject *>(), tabCtr.data());
        rig.router()->goBack();
        // Waits until the page has left and the stack has come to rest, so that the page's hold on
        // the controller has ended before the next check. The old page pointer is merely compared
        // here, not followed.
        QTRY_VERIFY(rig.currentPage() != page && rig.stackIdle());
        QVERIFY(tabCtr); // the tab still holds it
        holder.reset();
        // With the page closed and the tab gone nobody holds the controller any more. Its
        // destruction is polled because it may happen in a later turn of the event loop.
        QTRY_VERIFY(!tabCtr);
        // An unknown route gives an empty map, which a caller can test before it tries to load a
        // page.
        QVERIFY(rig.router()->embedPage(u"/nowhere"_s, rig.window()).isEmpty());
    }
};

// Sizes of cache directories.
class DirectorySizeTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A missing folder is an empty cache and not a failure. The nested row adds up to 100 + 250 +
    // 1 + 4096 = 4447 bytes, with a dot file among them. In a row that fails, the bytes column is
    // not compared.
    void getDirectorySize_data()
    {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<bool>("asOtherUser");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("fails");
        QTest::newRow("missing") << u"missing"_s << false << qint64(0) << false;
        QTest::newRow("empty") << u"empty"_s << false << qint64(0) << false;
        QTest::newRow("nested files summed") << u"nested"_s << false << qint64(100 + 250 + 1 + 4096) << false;
        QTest::newRow("link to a large file outside not counted") << u"fileLink"_s << false << qint64(10) << false;
        QTest::newRow("link to a folder outside not followed") << u"dirLink"_s << false << qint64(10) << false;
        QTest::newRow("a file whose length cannot be read counts 0") << u"unreadable"_s << true << qint64(20) << false;
        QTest::newRow("a folder that cannot be listed fails the count") << u"unlistable"_s << true << qint64(0) << true;
    }
    void getDirectorySize()
    {
        QFETCH(QString, tree);
        QFETCH(bool, asOtherUser);
        QFETCH(qint64, bytes);
        QFETCH(bool, fails);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        // QTemporaryDir creates its folder for the owner alone. 0x7755 is Qt's form of rwxr-xr-x,
        // so the other user can pass through it to the tree below.
        QFile::setPermissions(tmp.path(), QFileDevice::Permissions(0x7755));
        const QString root = tmp.filePath(u"cache"_s);
        const QString outside = tmp.filePath(u"outside"_s);
        // 1048576 bytes, far more than the tree itself holds: if a link were followed, the
        // expected 10 would become 1048586.
        writeSettingBytes(outside + u"/large.bin"_s, 1 << 20);
        QString locked;
        if (tree != u"missing"_s)
            QVERIFY(QDir().mkpath(root));
        if (tree == u"nested"_s) {
            writeSettingBytes(root + u"/a.bin"_s, 100);
            writeSettingBytes(root + u"/d/b.bin"_s, 250);
            writeSettingBytes(root + u"/d/e/f/.hidden"_s, 1);
            writeSettingBytes(root + u"/d/e/g.bin"_s, 4096);
        } else if (tree == u"fileLink"_s) {
            writeSettingBytes(root + u"/own.bin"_s, 10);
            QVERIFY(QFile::link(outside + u"/large.bin"_s, root + u"/large.bin"_s));
        } else if (tree == u"dirLink"_s) {
            writeSettingBytes(root + u"/own.bin"_s, 10);
            QVERIFY(QFile::link(outside, root + u"/linked"_s));
        } else if (tree == u"unreadable"_s) {
            // Listed, but its entries cannot be looked at: a folder readable without search right.
            writeSettingBytes(root + u"/ok.bin"_s, 20);
            locked = root + u"/locked"_s;
            writeSettingBytes(locked + u"/hidden.bin"_s, 500);
            // Read permission on a folder lets its names be listed, but looking at an entry needs
            // the execute permission too. The 500 bytes therefore stay unknown, and the expected
            // sum is the 20 of ok.bin.
            QVERIFY(QFile::setPermissions(locked,
                                          QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        } else if (tree == u"unlistable"_s) {
            writeSettingBytes(root + u"/ok.bin"_s, 20);
            locked = root + u"/locked"_s;
            writeSettingBytes(locked + u"/hidden.bin"_s, 500);
            // With no permission at all the folder cannot even be listed. An unknown part of the
            // tree is then missing, so the whole count has to fail and not report 20.
            QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
        }
        // The folders were created under the process's umask, which may shut others out. Opening
        // them leaves the locked folder as the one obstacle; rows without some of these folders
        // skip them.
        for (const QString &d : {root, root + u"/d"_s, root + u"/d/e"_s, root + u"/d/e/f"_s, outside}) {
            if (QFileInfo(d).isDir() && d != locked)
                QFile::setPermissions(d, QFileDevice::Permissions(0x7755));
        }

        DirectorySize size;
        if (asOtherUser) {
            OtherUserFs user;
            // Tries a plain file as the other user first. If a folder above the temporary one
            // blocks that user, the result would say nothing about the locked folder, so the row
            // is skipped.
            if (!user.usable() || !QFileInfo(root + u"/ok.bin"_s).isFile()) {
                QFile::setPermissions(locked, QFileDevice::Permissions(0x7700));
                QSKIP("this folder cannot be reached as another user");
            }
            // Measured directly on this thread, because the switched ids hold for this thread
            // alone; work done on another thread would still run as root.
            size = SettingCtr::measureDirectory(root);
        } else {
            size = QCoro::waitFor(SettingCtr::getDirectorySize(root));
        }
        // Runs after the OtherUserFs scope has ended, so the owner acts again. It gets full access
        // back so that QTemporaryDir can delete the tree, and this comes before the checks, which
        // may leave the function early.
        if (!locked.isEmpty())
            QFile::setPermissions(locked, QFileDevice::Permissions(0x7700));
        QCOMPARE(!size.ok(), fails);
        // The error must name the folder that could not be listed.
        if (fails)
            QVERIFY(size.error.contains(u"locked"_s));
        else
            QCOMPARE(size.bytes, bytes);
    }

    void resetDirectoryEmptiesOrCreates()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(u"a/b/cache"_s);
        // The first call finds neither the folder nor its parents and has to create them; the
        // second finds a nested file and must leave the folder in place but empty.
        QCOMPARE(QCoro::waitFor(SettingCtr::resetDirectory(dir)), QString());
        QVERIFY(QFileInfo(dir).isDir());
        writeSettingBytes(dir + u"/x/y.bin"_s, 10);
        QCOMPARE(QCoro::waitFor(SettingCtr::resetDirectory(dir)), QString());
        QVERIFY(QDir(dir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }
};

// The teen-mode lock through its dialog's state.
class TeenModeTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // An empty toast means that the dialog closes; any other text means that it refuses with that
    // toast and stays open. "opens" and "refused" list passwords that must match, or must not
    // match, the value stored afterwards.
    void confirm_data()
    {
        QTest::addColumn<QString>("stored"); // "hash:<password>" stores that password hashed
        QTest::addColumn<bool>("teenBefore");
        QTest::addColumn<bool>("changeMode");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("teenAfter");
        QTest::addColumn<QStringList>("opens");
        QTest::addColumn<QStringList>("refused");
        QTest::newRow("first use stores a hash and turns the mode on")
            << QString() << false << false << u"2468"_s << QString() << QString() << true << QStringList{u"2468"_s}
            << QStringList{u"1357"_s};
        QTest::newRow("blanks around the password are accepted")
            << u"hash:2468"_s << false << false << u"  2468 \t"_s << QString() << QString() << true
            << QStringList{u"2468"_s} << QStringList{};
        QTest::newRow("switching off takes the password too")
            << u"hash:2468"_s << true << false << u"2468"_s << QString() << QString() << false << QStringList{u"2468"_s}
            << QStringList{};
        QTest::newRow("a wrong one changes nothing")
            << u"hash:2468"_s << false << false << u"1357"_s << QString() << u"密码不对"_s << false
            << QStringList{u"2468"_s} << QStringList{u"1357"_s};
        QTest::newRow("an empty entry changes nothing")
            << u"hash:2468"_s << true << false << u"   "_s << QString() << u"请输入密码"_s << true
            << QStringList{u"2468"_s} << QStringList{};
        // The old password is checked against the stored hash, then "9999" is stored without its
        // blanks. The confirmation also flips the mode, so teen mode goes from on to off.
        QTest::newRow("change mode stores the new password, the old one is refused")
            << u"hash:2468"_s << true << true << u"2468"_s << u" 9999 "_s << QString() << false
            << QStringList{u"9999"_s} << QStringList{u"2468"_s};
        QTest::newRow("change mode needs the old password")
            << u"hash:2468"_s << false << true << u"1111"_s << u"9999"_s << u"密码不对"_s << false
            << QStringList{u"2468"_s} << QStringList{u"9999"_s};
        // The first password is stored although the dialog still refuses and asks for a new one.
        // The mode stays off, and "1111" has to match from then on.
        QTest::newRow("change mode, nothing stored, no new password: the first is kept")
            << QString() << false << true << u"1111"_s << QString() << u"输入新密码"_s << false
            << QStringList{u"1111"_s} << QStringList{};
        QTest::newRow("a plain value of an older version is accepted and rewritten")
            << u"1234"_s << false << false << u"1234"_s << QString() << QString() << true << QStringList{u"1234"_s}
            << QStringList{u"4321"_s};
        // The refused attempt leaves the plain "1234" in place, and PasswordHash::matches has to
        // accept it in that form too.
        QTest::newRow("a plain value refuses a wrong one")
            << u"1234"_s << false << false << u"4321"_s << QString() << u"密码不对"_s << false << QStringList{u"1234"_s}
            << QStringList{u"4321"_s};
    }
    void confirm()
    {
        QFETCH(QString, stored);
        QFETCH(bool, teenBefore);
        QFETCH(bool, changeMode);
        QFETCH(QString, password);
        QFETCH(QString, newPassword);
        QFETCH(QString, toast);
        QFETCH(bool, teenAfter);
        QFETCH(QStringList, opens);
        QFETCH(QStringList, refused);
        SettingRig rig;
        QVERIFY(rig.startUp());
        SettingService *s = rig.settings();
        // mid(5) cuts off the "hash:" mark, so "hash:2468" stores a hash of "2468". Any other text
        // is stored as it stands, the empty one included.
        const QString before = stored.startsWith(u"hash:"_s) ? PasswordHash::make(stored.mid(5), 1000) : stored;
        s->saveTeenagerPwd(before);
        s->saveTeenMode(teenBefore);
        auto ctr = rig.makeCtr();
        QVERIFY(ctr);
        // Attached after the initial mode has been saved, so the count below holds nothing from
        // the preparation.
        QSignalSpy refreshed(rig.registry.lookup<LibraryStore>(), &LibraryStore::librariesChanged);

        std::unique_ptr<TeenModePasswordDialogState> state(ctr->createTeenModeDialogState());
        QCOMPARE(state->noPassword(), before.isEmpty());
        QVERIFY(!state->changeMode());
        if (changeMode)
            state->toggleChangeMode();
        QCOMPARE(state->changeMode(), changeMode);
        state->setPassword(password);
        state->setNewPassword(newPassword);
        QSignalSpy closed(state.get(), &TeenModePasswordDialogState::closeRequested);
        QSignalSpy refusedSpy(state.get(), &TeenModePasswordDialogState::refused);
        state->confirm();
        // Exactly one of the two signals has to arrive, so a confirmation that both closes and
        // refuses fails as well. Which one it was is decided on the next line.
        QTRY_COMPARE(closed.count() + refusedSpy.count(), 1);
        QCOMPARE(closed.count(), toast.isEmpty() ? 1 : 0);
        QCOMPARE(rig.toasts, toast.isEmpty() ? QStringList{} : QStringList{toast});
        QCOMPARE(ctr->teenMode(), teenAfter);
        QCOMPARE(s->getTeenMode(), teenAfter);
        // The libraries are announced as changed once when the mode flips and not at all when it
        // stays the same, even if a new password was stored.
        QCOMPARE(refreshed.count(), teenAfter != teenBefore ? 1 : 0);

        const QString after = s->getTeenagerPwd();
        // These two toasts mean that nothing was stored. The request for a new password is left
        // out, because that row does store the first one.
        if (toast == u"密码不对"_s || toast == u"请输入密码"_s)
            QCOMPARE(after, before);
        // The passwords are matched and not compared as text, since a hash does not show which
        // password it was made from.
        for (const QString &p : opens)
            QVERIFY2(PasswordHash::matches(p, after), qPrintable(p));
        for (const QString &p : refused)
            QVERIFY2(!PasswordHash::matches(p, after), qPrintable(p));
        // Whatever was typed never reaches the settings file as it was typed.
        if (PasswordHash::isHashed(after)) {
            const QByteArray file = rig.settingsFile();
            for (const QString &typed : {password.trimmed(), newPassword.trimmed()}) {
                // An empty text is contained in any content, so checking it would always fail; the
                // rows that leave a field blank need this guard.
                if (!typed.isEmpty())
                    QVERIFY2(!file.contains(typed.toUtf8()), qPrintable(typed));
            }
        } else {
            // A value that is still plain must be the very one put in before the dialog opened.
            QCOMPARE(after, before);
        }
    }

    // Adult libraries leave the library page while teen mode is on and come back after it.
    void adultLibrariesLeaveTheLibraryPageAndReturn()
    {
        SettingRig rig;
        QVERIFY(rig.startUp());
        LibraryRepository repository(*rig.registry.lookup<DatabaseService>(), rig.settings());
        // One library for each adult value. They go into the rig's database before the page opens,
        // with ports 5000 to 5002 so that their addresses differ.
        for (const int adult : {0, 1, 2}) {
            LibraryBean l;
            l.type = 5;
            l.name = u"库 %1"_s.arg(adult);
            l.url = u"http://127.0.0.1:%1/dav"_s.arg(5000 + adult);
            l.isAdult = adult;
            QVERIFY(QCoro::waitFor(repository.insertLibrary(l)).ok());
        }
        QVERIFY(rig.router()->push(u"/library"_s));
        QQuickItem *page = rig.waitForPage(u"libraryPage"_s);
        QVERIFY(page);
        auto *libraries = qobject_cast<LibraryCtr *>(page->property("controller").value<QObject *>());
        QVERIFY(libraries);
        // All three must be listed before teen mode is touched; otherwise the count of 1 below
        // could come from a list that is still loading.
        QTRY_COMPARE(libraries->libraries()->rowCount(), 3);

        auto ctr = rig.makeCtr();
        QVERIFY(ctr);
        // The first round finds no stored password, stores this one and turns the mode on, which
        // leaves 1 of 3 libraries. The second round gives the same password, turns the mode off
        // and brings back 3.
        for (const int expected : {1, 3}) {
            std::unique_ptr<TeenModePasswordDialogState> state(ctr->createTeenModeDialogState());
            state->setPassword(u"2468"_s);
            QSignalSpy closed(state.get(), &TeenModePasswordDialogState::closeRequested);
            state->confirm();
            QTRY_COMPARE(closed.count(), 1);
            // The library page stays open all the time, so its list has to follow the mode without
            // being opened again.
            QTRY_COMPARE(libraries->libraries()->rowCount(), expected);
        }
    }
};

TEST_CLASS(SettingCtrTest);
TEST_CLASS(DirectorySizeTest);
TEST_CLASS(TeenModeTest);
#include "tst_settingpage.moc"
