#pragma once

#include "drivers/files/webdavclient.h"
#include "library/driver/basedriver.h"
#include "library/driver/driverservices.h"
#include "library/driver/operationsets.h"

#include <memory>

// The driver of WebDAV shares. It holds a WebDAV client of its own instead of a cached HTTP client.
class WedavDriver : public BaseDriver, public FileDriver, public std::enable_shared_from_this<WedavDriver>
{
public:
    WedavDriver(DriverContext context, DriverServices services);
    QString driverName() const override { return QStringLiteral("WedavDriver"); }
    // A share may answer a file's address with a redirect to where it is stored.
    bool followsRedirects() const override { return true; }
    // "authorization" = "Basic " + base64 of "account:password" (none when both are empty), and
    // User-Agent; also the WebDAV client's headers from now on.
    QCoro::Task<HeaderMap> buildHeaders() override;
    // Reads the share's root; a refused sign-in keeps the library's extend as it was.
    QCoro::Task<DriverResult<LibraryBean>> login() override;
    QCoro::Task<DriverResult<QVariant>> checkAvailable() override;
    // The whole folder comes with page 1; later pages are empty. Entries in the server's order.
    QCoro::Task<DriverResult<QList<FileItemBean>>> getFileList(int page, QString path) override;
    bool listsWholeFolders() const override { return true; }
    QCoro::Task<DriverResult<MusicBean>> getMusicDetail(MusicBean music) override;
    // The detail of a folder or single file from its members, NFO files and pictures; groups
    // sorted by name.
    QCoro::Task<DriverResult<VideoBean>> getVideoDetail(VideoBean video) override;
    // The channel list in the file at `filePath` of the share.
    QCoro::Task<DriverResult<LiveListBean>> getLiveList(QString filePath) override;

    // The text of a small file of the share (an NFO, a channel list); none on any failure, a body
    // over `maxBytes` included.
    QCoro::Task<std::optional<QString>> readFileStr(QString path, qint64 maxBytes = WebDavClient::kMaxAnswerBytes);
    // The playable members as one play source, sorted by name.
    VideoGroupBean buildDirectLinkGroup(const QList<WebDavEntry> &entries, const QString &groupName) const;

    // The share's own client; none when it could not be built.
    WebDavClient *webDavClient() const { return m_dav.get(); }
    // Inactivity limit of every request of this driver.
    void setTimeoutMs(int ms);
    static constexpr int kTimeoutMs = WebDavClient::kTimeoutMs;

private:
    void initClient();
    // The caller holds a strong reference to the driver while this runs.
    QCoro::Task<WebDavListing> readFolder(QString path, bool rebuildHeaders);
    std::optional<QString> libraryUrlError() const;
    DriverServices m_services;
    std::unique_ptr<WebDavClient> m_dav;
    int m_timeoutMs = kTimeoutMs;
};
