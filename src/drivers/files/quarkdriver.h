#pragma once

#include "drivers/files/common/drivecookies.h"
#include "library/driver/httpdriver.h"
#include "library/driver/operationsets.h"
#include "drivers/files/common/filedetailbuilder.h"

#include <QJsonObject>

#include <memory>
#include <optional>

// One answer of the drive's API through the request envelope: the HTTP answer, its body read as
// a JSON object, and the error when the call failed (a refused status, a failed transfer, or a
// body whose "status" is 400 or more or whose "code" is not 0).
struct QuarkAnswer
{
    HttpResponse response;
    QJsonObject body;
    QString error;
    FailureCause cause = FailureCause::Unknown;

    bool ok() const { return error.isEmpty(); }
    // An HTTP answer came (with a refused status among them), not a failed transfer.
    bool hasHttpAnswer() const { return response.status.has_value() && response.error.isEmpty(); }
};

// The driver of Quark cloud drives. The whole cookie text of a signed-in web session is the
// library's account; the cookie goes only to the drive's API and web hosts and to its download
// domains. The driver keeps a map from every path it listed to the drive's file id in the
// library's extend ("quark_fid_map"); the map lives in memory and is encoded into the record once
// per listing or save.
class QuarkDriver : public HttpDriver, public FileDriver, public std::enable_shared_from_this<QuarkDriver>
{
public:
    static QString desktopUserAgent();
    static constexpr int kPageSize = 100;

    QuarkDriver(DriverContext context, DriverServices services);
    QString driverName() const override { return QStringLiteral("QuarkDriver"); }

    // Accept, Referer (the drive's web address), the drive client's desktop User-Agent and, when
    // the cookie text is not empty, Cookie. Also the driver's headers from now on.
    QCoro::Task<HeaderMap> buildHeaders() override;
    // The API call at `path` (relative to the API base): "pr" and "fr" first in the query, then
    // `query` over them; the driver's headers with `headers` over them. Cookies the answer sets are
    // merged (saveSetCookies).
    QCoro::Task<QuarkAnswer> request(QString path, QByteArray method, HeaderMap headers = {}, QueryItems query = {},
                                     QByteArray data = {});
    // Takes "__puus" and "__pus" from the answer's Set-Cookie values (answers of the drive's own
    // hosts only, Domain honoured); a changed cookie text is stored with the id map and the headers
    // are rebuilt. Answers whether the cookie changed.
    bool saveSetCookies(const HttpResponse &response);

    // GET "/config" with the cookie; success answers the record with the trimmed cookie, no
    // password and the root in the id map.
    QCoro::Task<DriverResult<LibraryBean>> login() override;
    QCoro::Task<DriverResult<QVariant>> checkAvailable() override;
    // One page (100 entries) of a folder, in the drive's order; files carry their download address.
    QCoro::Task<DriverResult<QList<FileItemBean>>> getFileList(int page, QString path) override;
    QCoro::Task<DriverResult<LiveListBean>> getLiveList(QString filePath) override;
    QCoro::Task<DriverResult<VideoBean>> getVideoDetail(VideoBean video) override;
    QCoro::Task<DriverResult<MusicBean>> getMusicDetail(MusicBean music) override;

    // The download addresses of `fids` in one request, in the answer's order; none asked, none sent.
    QCoro::Task<DriverResult<QStringList>> getDownloadUrls(QStringList fids);
    // The download address of a listed file; empty when the path has no id or the drive gives none.
    QCoro::Task<DriverResult<QString>> getDownloadUrl(QString path);
    // The text of a listed NFO file, fetched from its download address (15 s without data ends it,
    // at most 1 MiB). A body that is too long, not UTF-8, or a status 201 to 299 gives no text and
    // the reason; a failed transfer or a refused status ends the detail.
    QCoro::Task<FileDetailNfoRead> readNfo(FileItemBean entry);

    // The file id of a path ("0" for the root); empty when the path was never listed.
    QString getFid(const QString &path);
    // Records a path's id in memory (the record's extend is encoded at the end of the listing).
    void saveFid(const QString &path, const QString &fid);
    // The map key of a path: a folder form for a path ending in "/", else the file form.
    static QString fidKey(const QString &path);
    // The entry of a listed file, or none when its name has no kind. No play address yet.
    static std::optional<FileItemBean> makeFileItem(const QString &name, const QString &path, const QString &fid,
                                                    qint64 size, const QString &thumb);
    // The playable entries as one play source, sorted by name.
    static VideoGroupBean buildDirectLinkGroup(const QList<FileItemBean> &entries, const QString &groupName);
    // The drive's names come HTML-escaped ("&amp;" first, so "a&amp;lt;b" reads "a<b").
    static QString unescapeName(const QString &name);

    const DriveCookies &cookieScope() const { return m_cookies; }
    // The cookie only inside the drive's hosts and download domains.
    HeaderMap headersFor(const QUrl &url) const override { return m_cookies.headersFor(url, headers()); }
    // Play links are followed through their redirects and keep every header headersFor lets go there.
    bool followsRedirects() const override { return true; }
    HeaderMap playerHeaders(const QUrl &link) const override { return headersFor(link); }
    // A song keeps every header on any host, the cookie only where headersFor lets it go.
    HeaderMap songPlayerHeaders(const QUrl &link, const HeaderMap &headers) const override
    {
        return m_cookies.headersFor(link, headers);
    }
    // The number of entries in the id map.
    qsizetype fidCount();
    // How many times the record's extend was encoded (once per listing that changed the map).
    int extendEncodeCount() const { return m_encodeCount; }
    // Inactivity limit of NFO and channel-list reads.
    void setFileTimeoutMs(int ms) { m_fileTimeoutMs = ms; }

private:
    std::shared_ptr<QuarkDriver> keepAlive() { return weak_from_this().lock(); }
    void loadFidMap();
    void encodeExtend();
    // A GET of a download address with the driver's headers, the cookie only where it may go.
    QCoro::Task<HttpResponse> fetchFile(QString url, std::optional<qint64> maxBytes);

    DriveCookies m_cookies;
    QString m_referer;
    bool m_mapLoaded = false;
    bool m_mapDirty = false;
    QJsonObject m_fidMap;
    QJsonObject m_extendOthers; // the record's extend without the map
    int m_encodeCount = 0;
    int m_fileTimeoutMs = 15000;
};
