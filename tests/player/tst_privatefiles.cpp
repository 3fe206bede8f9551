#include "support/tempxdg.h"
#include "support/testregistry.h"
#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/platform/appdirs.h"
#include "core/settings/settingservice.h"
#include "player/cache/mediacacheservice.h"
#include "player/cache/streamcache.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// The mode bits of `path` in octal ("600"); empty when it is missing.
QString modeOf(const QString &path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QString::number(st.st_mode & 07777, 8);
}

struct Kept
{
    QStringList files;
    QStringList folders;
};

// One start of the services that keep files: the settings with a value saved, the database with
// its key in a file (no credential store), and the video and audio stream caches.
Kept startServices(double volume)
{
    Kept kept;
    SettingService settings;
    QCoro::waitFor(settings.init());
    settings.saveVolume(volume);
    DatabaseService::Options options;
    options.useCredentialStore = false;
    DatabaseService database(options);
    QCoro::waitFor(database.init());
    HttpClientFactory http(&settings);
    VideoCacheService video(&settings, &http);
    AudioCacheService audio(&settings, &http);
    const StreamCacheManager *videoCache = QCoro::waitFor(video.getCacheManager());
    const StreamCacheManager *audioCache = QCoro::waitFor(audio.getCacheManager());
    kept.files << QDir(AppDirs::configDir()).filePath(u"tavolen.ini"_s) << database.path() << database.keyFilePath();
    kept.folders << QStandardPaths::writableLocation(QStandardPaths::CacheLocation) << videoCache->cacheDir()
                 << audioCache->cacheDir();
    database.onClose();
    return kept;
}

} // namespace

// What the services keep on disk only its owner may read: the settings file, the database and its
// key are 0600 and the cache folders 0700 under the usual umask, also where an earlier version
// left them open to others.
class PrivateFilesTest : public QObject
{
    Q_OBJECT

    mode_t m_umask = 0;

private Q_SLOTS:
    void initTestCase()
    {
        m_umask = ::umask(022); // which leaves files 0644 and folders 0755 unless told otherwise
    }
    void cleanupTestCase() { ::umask(m_umask); }

    void startLeavesThemPrivate_data()
    {
        QTest::addColumn<bool>("openBefore");
        QTest::newRow("first start") << false;
        QTest::newRow("left open by an earlier version") << true;
    }
    void startLeavesThemPrivate()
    {
        QFETCH(bool, openBefore);
        TempXdg xdg;
        if (openBefore) {
            const Kept before = startServices(40);
            for (const QString &file : before.files)
                QVERIFY2(::chmod(QFile::encodeName(file).constData(), 0644) == 0, qPrintable(file));
            for (const QString &folder : before.folders)
                QVERIFY2(::chmod(QFile::encodeName(folder).constData(), 0755) == 0, qPrintable(folder));
        }
        const Kept kept = startServices(openBefore ? 60 : 40);
        QCOMPARE(kept.files.size(), 3);
        QStringList open;
        for (const auto &[paths, wanted] : {std::pair{kept.files, u"600"_s}, std::pair{kept.folders, u"700"_s}})
            for (const QString &path : paths)
                if (modeOf(path) != wanted)
                    open << path + u" has mode "_s + modeOf(path);
        QVERIFY2(open.isEmpty(), qPrintable(open.join(u"; "_s)));

        // The files still hold what was saved in them.
        SettingService settings;
        QCoro::waitFor(settings.init());
        QCOMPARE(settings.volume(), openBefore ? 60.0 : 40.0);
        DatabaseService::Options options;
        options.useCredentialStore = false;
        DatabaseService database(options);
        QCoro::waitFor(database.init());
        QVERIFY2(database.isOpen(), qPrintable(database.error()));
        database.onClose();
    }
};

TEST_CLASS(PrivateFilesTest);

#include "tst_privatefiles.moc"
