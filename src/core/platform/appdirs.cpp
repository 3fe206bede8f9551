/*
 * Looks up the writable locations Qt reports and creates them on each call. Data and settings go
 * through ensured(), the cache and its subfolders through PrivateFiles::makeFolder.
 */
#include "core/platform/appdirs.h"

#include "core/platform/privatefiles.h"

#include <QDir>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {
QString ensured(QStandardPaths::StandardLocation location)
{
    const QString path = QStandardPaths::writableLocation(location);
    // Without a known location nothing is created and the caller gets the empty path.
    if (!path.isEmpty())
        QDir().mkpath(path);
    return path;
}
} // namespace

QString AppDirs::dataDir()
{
    return ensured(QStandardPaths::AppDataLocation);
}

QString AppDirs::configDir()
{
    return ensured(QStandardPaths::AppConfigLocation);
}

QString AppDirs::cacheDir()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!path.isEmpty())
        PrivateFiles::makeFolder(path);
    return path;
}

QString AppDirs::cacheSubdir(const QString &name)
{
    const QString path = QDir(cacheDir()).filePath(name);
    // Failure shows as an empty path here, whereas cacheDir() ignores the result of makeFolder.
    return PrivateFiles::makeFolder(path) ? path : QString();
}

QString getImageCacheDir()
{
    return AppDirs::cacheSubdir(u"image"_s);
}
