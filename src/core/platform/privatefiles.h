#pragma once

#include <QString>

// Files and folders that only their owner may read: the settings, the database, its key and the
// caches. Each call also tightens what an earlier version left open to the group or others; a
// mode that cannot be changed is logged and the entry used as it is.
namespace PrivateFiles {

// `path` as a folder with mode 0700 (its missing parents created as usual). False when there is
// no folder at `path` afterwards.
bool makeFolder(const QString &path);

// `path` created empty with mode 0600 when missing, group and other bits taken off when present.
void restrictFile(const QString &path);

// Group and other bits taken off `path` if it exists; nothing is created.
void restrictIfPresent(const QString &path);

} // namespace PrivateFiles
