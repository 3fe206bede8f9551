#pragma once

#include "drivers/files/drive115cipher.h"
#include "drivers/files/common/filedetailbuilder.h"
#include "drivers/files/common/drivecookies.h"
#include "library/driver/httpdriver.h"
#include "library/driver/operationsets.h"

#include <QJsonObject>

#include <memory>
#include <optional>

// Why a 115 step failed: the error text and, for a refused HTTP answer, its status and body.
struct Drive115Failure
{
    QString error;
    std::optional<int> status;
    QByteArray body;
    FailureCause cause = FailureCause::Unknown;
};

// One answer of the drive's file-list or download-URL service: the decoded body, or the failure.
struct Drive115Answer
{
    HttpResponse response;
    QJsonObject body;
    std::optional<Drive115Failure> failure;
};

// A download address (empty when the drive gives none), or why it could not be asked for.
struct Drive115Url
{
    QString url;
    std::optional<Drive115Failure> failure;
};

// The driver of 115 cloud drives; the whole cookie text of a signed-in web session is kept in the
// library's account. Folder ids and pick codes learned from listings are kept in two maps of the
// library's extend ("drive115_id_map", "drive115_pick_code_map", path -> id).
class Drive115Driver : public HttpDriver,
                       public FileDriver,
                       public PlayLinkDriver,
                       public std::enable_shared_from_this<Drive115Driver>
{
public:
    // The version the user agent names until the drive's version service or the library tells another.
    static constexpr auto kDefaultAppVersion = "35.6.0.3";

    Drive115Driver(DriverContext context, DriverServices services);
    ~Drive115Driver() override;
    QString driverName() const override { return QStringLiteral("Drive115Driver"); }

    // Once per driver: the version stored as "app_ver", else the one the version service answers
    // (stored as "app_ver"); a failed lookup keeps the current one and logs a warning.
    QCoro::Task<> loadAppVersion();
    QString appVersion() const { return m_appVersion; }
    // "Mozilla/5.0 115Browser/" + the app version.
    QString userAgent() const;
    // User-Agent and, when there is a cookie text, Cookie; after the app version lookup.
    QCoro::Task<HeaderMap> buildHeaders() override;

    // The error when the cookie text lacks UID, CID or SEID (names in any case, empty values missing).
    static std::optional<QString> checkCookie(const QString &cookie);
    // The passport service's sign-in check; the failure unless it names a user id above 0.
    QCoro::Task<std::optional<Drive115Failure>> checkLogin();
    // The error of a failed file-list or download-URL answer.
    static std::optional<QString> checkResponse(const QJsonObject &body);

    QCoro::Task<DriverResult<QVariant>> checkAvailable() override;
    // Checks the cookie and the sign-in; answers the library with the trimmed cookie, no password,
    // the app version and the root id.
    QCoro::Task<DriverResult<LibraryBean>> login() override;

    // Takes the cookies an answer of one of the drive's hosts set (each honouring its Domain) into
    // the cookie text; when it changed, the library's account, password, app version and maps are
    // stored (its other keys kept) and the headers are rebuilt. Answers whether anything changed.
    bool saveSetCookies(const HttpResponse &response);
    // The drive's hosts and download domains, from the settings: where the cookie may go.
    DriveCookies cookieScope() const;
    // The cookie only inside the drive's hosts and download domains.
    HeaderMap headersFor(const QUrl &url) const override { return cookieScope().headersFor(url, headers()); }
    // Play links are followed through their redirects and keep every header headersFor lets go there.
    bool followsRedirects() const override { return true; }
    HeaderMap playerHeaders(const QUrl &link) const override { return headersFor(link); }
    // A song keeps every header on any host, the cookie only where headersFor lets it go.
    HeaderMap songPlayerHeaders(const QUrl &link, const HeaderMap &headers) const override
    {
        return cookieScope().headersFor(link, headers);
    }

    // Records a listed entry: its id (and pick code when given) under the path's key. In memory;
    // the library's extend is written once per listing (storeMaps).
    void saveIds(const QString &id, const QString &path, const QString &pickCode);
    // The id of a path; "0" for the root, empty when unknown.
    QString getId(const QString &path);
    // The pick code of a file path; empty when unknown.
    QString getPickCode(const QString &path);
    // Writes the in-memory maps into the library's extend.
    void storeMaps();

    // GET of the file-list service; the answer checked.
    QCoro::Task<Drive115Answer> requestFiles(QueryItems query);
    // 100 entries a page, in the drive's order; folders carry their cid, files their pick code.
    QCoro::Task<DriverResult<QList<FileItemBean>>> getFileList(int page, QString path) override;

    // The download address of a pick code; an empty pick code asks nothing and answers "".
    QCoro::Task<Drive115Url> getDownloadUrl(QString pickCode);
    // The download address of a file path by its recorded pick code; "" when it has none.
    QCoro::Task<Drive115Url> getDownloadUrlOfPath(QString path);
    // One link "原画" at the download address of the entry's pick code (its extraId, else the one
    // recorded for its path). A failed lookup answers the entry without links.
    QCoro::Task<VideoPlayBean> getPlayLinks(VideoBean item, VideoPlayBean entry) override;

    QCoro::Task<DriverResult<LiveListBean>> getLiveList(QString filePath) override;
    // NFO facts, pictures and the folder's seasons from the listing (page 1 of each folder).
    QCoro::Task<DriverResult<VideoBean>> getVideoDetail(VideoBean video) override;
    // The text of a listed NFO file from its download address (15 s of silence and 1 MiB at most);
    // an entry without an address is skipped.
    QCoro::Task<FileDetailNfoRead> readNfo(FileItemBean entry);
    // A song without url gets the download address of its path.
    QCoro::Task<DriverResult<MusicBean>> getMusicDetail(MusicBean music) override;

    // The playable entries of a listing as one play source, sorted by name; each episode and link
    // carries the file's pick code.
    static VideoGroupBean buildDirectLinkGroup(const QList<FileItemBean> &entries, const QString &groupName);
    // A listing entry of a file; none when the name is of no kind.
    static std::optional<FileItemBean> makeFileItem(const QString &name, const QString &path, const QString &fileId,
                                                    qint64 size, const QString &thumb);

    // The cipher of the download-URL service with the configured parameters and random source.
    QByteArray deriveKey(const QByteArray &source, int length) const;
    QString encodeRequest(const QByteArray &payload, const QByteArray &key) const;
    std::optional<QByteArray> decodeResponse(const QString &data, const QByteArray &key, QString *error) const;
    // Tests draw the request keys and padding from a source of their own.
    void setRandomFill(Drive115RandomFill fill) { m_random = std::move(fill); }
    // The NFO and channel-list reads' inactivity limit.
    void setReadTimeoutMs(int ms) { m_readTimeoutMs = ms; }

private:
    std::shared_ptr<Drive115Driver> keepAlive() { return weak_from_this().lock(); }
    HeaderMap currentHeaders() const;
    void loadMaps();
    // The address of `path` on the host of `hostKey`; nullopt with `error` naming a malformed setting.
    std::optional<QString> serviceUrl(const QString &hostKey, const QString &path, QString *error) const;
    // The cipher parameters, or the error naming a malformed setting.
    std::optional<Drive115CipherKeys> cipherKeys(QString *error) const;
    // Sends with the driver's headers, merges the answer's cookies and checks the answer.
    QCoro::Task<Drive115Answer> callService(HttpRequest request);

    bool m_appVersionLoaded = false;
    QString m_appVersion = QString::fromLatin1(kDefaultAppVersion);
    Drive115RandomFill m_random = Drive115Cipher::systemRandom();
    bool m_mapsLoaded = false;
    QJsonObject m_idMap;
    QJsonObject m_pickCodeMap;
    int m_readTimeoutMs = 15000;
    // Lives exactly as long as the driver: the deferred first header build checks it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
