#pragma once

#include "drivers/files/alistbeans.h"
#include "library/driver/httpdriver.h"
#include "library/driver/loginflight.h"
#include "library/driver/operationsets.h"
#include "drivers/files/common/filedetailbuilder.h"

#include <QObject>

#include <memory>
#include <optional>

// Tells the callers that wait for a running AList sign-in that it ended.
class AlistLoginWaiter : public QObject
{
    Q_OBJECT
public:
    void finish() { Q_EMIT finished(); }
Q_SIGNALS:
    void finished();
};

// The driver of AList / OpenList servers: signs in with the library's account and password, keeps
// the token under "token" in the library's extend and lists folders through "/api/fs/list". Every
// request carries this driver's own headers: the HTTP client is shared by every library of the
// same address, so no header is ever left on it.
class AlistDriver : public HttpDriver, public FileDriver, public std::enable_shared_from_this<AlistDriver>
{
public:
    AlistDriver(DriverContext context, DriverServices services);
    QString driverName() const override { return QStringLiteral("AlistDriver"); }
    // File addresses redirect to the storage behind the list.
    bool followsRedirects() const override { return true; }

    // "authorization" = the bare stored token (only when extend holds one), and User-Agent.
    QCoro::Task<HeaderMap> buildHeaders() override;
    // POST "/api/auth/login"; on success the token is in extend and the headers, and the user's
    // base path is asked for. A failure removes only "token" from extend. One sign-in runs at a
    // time: a call while one runs waits for it and answers its result.
    QCoro::Task<DriverResult<LibraryBean>> login() override;
    // GET "/api/me": sets basePath() when the server names one; any failure leaves it, logged.
    QCoro::Task<> getMe();
    // GET of the library's address; a failed transfer removes "token" from extend.
    QCoro::Task<DriverResult<QVariant>> checkAvailable() override;
    // Up to 500 entries per page, in the server's order; a folder path without its closing "/" is
    // taken as if it had one. A reply code 401 answers a failure with code 200 and starts one
    // sign-in in the background.
    QCoro::Task<DriverResult<QList<FileItemBean>>> getFileList(int page, QString path) override;
    // The channel list in the file at `filePath`, read through its signed link with the headers.
    QCoro::Task<DriverResult<LiveListBean>> getLiveList(QString filePath) override;
    // The detail of a folder or a single file from the first listing page of the folder and its
    // subfolders, the NFO files and the pictures; groups sorted by name, a folder's type unset.
    QCoro::Task<DriverResult<VideoBean>> getVideoDetail(VideoBean video) override;
    QCoro::Task<DriverResult<MusicBean>> getMusicDetail(MusicBean music) override;

    // Library url + "/d" + base path + entry path (percent-encoded segment by segment, so a "?",
    // "#" or "%" in a name stays part of it) + "?sign=" + sign when there is a sign.
    QString buildSignedUrl(const QString &path, const std::optional<QString> &sign) const;
    // The entries of one listing page of `folder` (ending with "/"), in reply order; files of no
    // kind are left out.
    QList<FileItemBean> mapFileItems(const QString &folder, const QList<AlistFsItemBean> &content) const;
    // The signed link of one file: its sign from "/api/fs/get" (none when the server names none
    // or the request fails, logged).
    QCoro::Task<QString> getFileLink(QString path);
    // The playable entries as one play source, sorted by name.
    VideoGroupBean buildDirectLinkGroup(const QList<FileItemBean> &items, const QString &groupName) const;

    // The signed-in user's base path; none until the server named one.
    const std::optional<QString> &basePath() const { return m_basePath; }
    bool isLoginRunning() const { return m_loginFlight.running(); }
    // Inactivity limit of the NFO reads of a detail (tests shorten it).
    void setNfoTimeoutMs(int ms) { m_nfoTimeoutMs = ms; }
    int nfoTimeoutMs() const { return m_nfoTimeoutMs; }
    HttpClientFactory *httpFactory() const { return services().http; }

private:
    std::shared_ptr<AlistDriver> keepAlive() { return weak_from_this().lock(); }
    QCoro::Task<DriverResult<LibraryBean>> runLogin();
    // Drops "token" from extend (the rest stays) and rebuilds the headers without it.
    void forgetToken();
    // The headers every request carries, from the library's token as it stands now.
    HeaderMap refreshHeaders();
    // Sends with this driver's current headers.
    QCoro::Task<HttpResponse> sendOwn(HttpRequest request);
    QString libraryUrl() const { return library().urlText(); }

    std::optional<QString> m_basePath;
    LoginFlight m_loginFlight;
    // Wakes the callers that wait for the running sign-in; they read its result here.
    std::shared_ptr<AlistLoginWaiter> m_loginWaiter = std::make_shared<AlistLoginWaiter>();
    std::optional<DriverResult<LibraryBean>> m_lastLogin;
    int m_nfoTimeoutMs = kNfoReadTimeoutMs;
};
