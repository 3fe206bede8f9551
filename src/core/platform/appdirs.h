#pragma once

#include <QString>

// The program's own directories (created on demand).
namespace AppDirs {
QString dataDir();   // databases and keys
QString configDir(); // the settings file
QString cacheDir();  // image, video and audio caches (mode 0700)
// cacheDir()/name, created with missing parents and mode 0700; empty when it cannot be created.
QString cacheSubdir(const QString &name);
} // namespace AppDirs

// The decoded-image cache: its directory and the limits the image cache applies. The bytes bound
// is the default of the "image_memory_cache_mib" setting.
constexpr int kImageCacheDefaultMib = 100;
constexpr qint64 kImageCacheMaxBytes = qint64{kImageCacheDefaultMib} * 1024 * 1024;
constexpr int kImageCacheMaxEntries = 200;
QString getImageCacheDir();
