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

// The decoded-image cache: its directory and the default bound of the decoded pictures held in
// memory, in MiB. Two screens of covers: a 1280 x 720 window of poster cells 160 wide shows about
// 24 covers, each decoded at 480 x 720 (1.3 MiB).
constexpr int kImageCacheDefaultMib = 64;
QString getImageCacheDir();
