#pragma once

#include "library/driver/basedriver.h"
#include "library/driver/operationsets.h"

#include <QFileInfo>

#include <memory>

// The driver of local folders: no HTTP client, no headers. Listings stay inside the library's
// folder by text: "../" cannot leave it, while links the user made inside it are listed as
// "Folder" entries (never followed by the listing itself).
class LocalDriver : public BaseDriver, public FileDriver, public std::enable_shared_from_this<LocalDriver>
{
public:
    using BaseDriver::BaseDriver;
    QString driverName() const override { return QStringLiteral("LocalDriver"); }

    // The folder's members in the file system's order, read on a worker thread.
    QCoro::Task<DriverResult<QList<FileItemBean>>> getFileList(int page, QString path) override;
    QCoro::Task<DriverResult<MusicBean>> getMusicDetail(MusicBean music) override;

    // The playable files among `entries` (members of one library folder) in their given order.
    VideoGroupBean buildDirectLinkGroup(const QList<QFileInfo> &entries, const QString &groupName) const;

    // A member's path inside the library: everything below the library folder, with one leading "/".
    QString relativePathOf(const QFileInfo &member) const;
};
