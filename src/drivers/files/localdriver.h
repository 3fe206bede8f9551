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
    // The library's folder: its ".strm" files are read from the disk.
    std::optional<QString> localRoot() const override { return library().urlText(); }

    // Whether the library's folder exists (an existence test on a worker thread): a missing one
    // fails with the "dir_not_exist" message naming it, so such a library is not added.
    QCoro::Task<DriverResult<QVariant>> checkAvailable() override;
    // The folder's members in the file system's order, read on a worker thread.
    QCoro::Task<DriverResult<QList<FileItemBean>>> getFileList(int page, QString path) override;
    bool listsWholeFolders() const override { return true; }
    QCoro::Task<DriverResult<MusicBean>> getMusicDetail(MusicBean music) override;
    // The detail of a folder or single file from its members (links followed), NFO files (any
    // ".nfo") and pictures; groups in listing order. A folder that does not exist fails with the
    // "dir_not_exist" message.
    QCoro::Task<DriverResult<VideoBean>> getVideoDetail(VideoBean video) override;
    // The channel list in the file at `filePath` below the library folder, read on a worker thread.
    QCoro::Task<DriverResult<LiveListBean>> getLiveList(QString filePath) override;

    // The playable files among `entries` (members of one library folder) in their given order.
    VideoGroupBean buildDirectLinkGroup(const QList<QFileInfo> &entries, const QString &groupName) const;

    // A member's path inside the library: everything below the library folder, with one leading "/".
    QString relativePathOf(const QFileInfo &member) const;
    static QString relativePathIn(const QString &root, const QFileInfo &member);
    // buildDirectLinkGroup for the library folder `root`; safe on any thread.
    static VideoGroupBean directLinkGroupIn(const QString &root, const QList<QFileInfo> &entries,
                                            const QString &groupName);

    // The full file-system path of a library path; none when it climbs out of the library folder
    // (`error` says why) or the library has no folder.
    std::optional<QString> fullPathOf(const QString &path, bool folder, QString *error) const;
};
