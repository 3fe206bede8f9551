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

// The decoded-image cache: its directory and the limits the image cache applies.
constexpr qint64 kImageCacheMaxBytes = 104857600; // 100 MiB
constexpr int kImageCacheMaxEntries = 200;
QString getImageCacheDir();
