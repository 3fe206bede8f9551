#pragma once

#include "drivers/media_server/common/mediabrowseritems.h"
#include "drivers/media_server/mediabrowser/mediabrowsermusicitems.h"
#include "library/driver/httpdriver.h"
#include "library/driver/libraryhomedriver.h"
#include "library/driver/loginflight.h"
#include "library/driver/operationsets.h"
#include "library/driver/playbackreports.h"
#include "library/records/resumeitembean.h"

#include <QJsonObject>

#include <functional>
#include <memory>
#include <optional>

class HttpClientFactory;

// The common base of the Emby and Jellyfin drivers: one family of REST interfaces. The login state
// ("userId", "accessToken") lives in the library's extend; headers are built for every request and
// attached to that request only.
//
// Operations hold a strong reference to the driver while they run when it is shared-owned (as the
// driver cache does), so a dropped cache entry never ends a request halfway.
class MediaBrowserDriver : public HttpDriver,
                           public VideoDriver,
                           public LibraryHomeDriver,
                           public MusicDriver,
                           public PlaybackReports,
                           public PlayLinkDriver,
                           public std::enable_shared_from_this<MediaBrowserDriver>
{
public:
    // How an operation turns an error into its result. HttpMapping answers an HTTP error with the
    // answer's status and status text and logs 400 and 401 answers; Plain logs every failure and
    // answers its text with code -1. Either way a 401 has already been answered by one sign-in and
    // one repeat of the request (see send()).
    enum class FailureStyle { HttpMapping, Plain };

    // What the authorisation header says about this machine.
    struct DeviceInfo
    {
        QString name;     // the machine's model identifier
        QString idSource; // model identifier, computer name and model name joined
        QString version;  // the application's version
    };
    // Answers none with `error` set when the platform does not tell.
    using DeviceInfoReader = std::function<std::optional<DeviceInfo>(QString *error)>;

    MediaBrowserDriver(DriverContext context, DriverServices services);

    // Image queries: posters and covers, wide images, people, small squares.
    const QString posterQuery = QStringLiteral("maxWidth=840&maxHeight=1260&quality=90");
    const QString wideQuery = QStringLiteral("maxWidth=854&maxHeight=480&quality=90");
    const QString peopleQuery = QStringLiteral("maxWidth=400&maxHeight=600&quality=90");
    const QString squareQuery = QStringLiteral("maxHeight=200&maxWidth=200&quality=90");

    virtual bool isEmby() const = 0;
    // "/emby" on Emby, empty on Jellyfin.
    QString pathPrefix() const;
    // The query key that carries the token in stream addresses: "api_key" (Emby), "ApiKey" (Jellyfin).
    QString tokenQueryKey() const;

    // The server reads its ".strm" files itself; its stream addresses may redirect to the media.
    bool readsStrm() const override { return false; }
    bool followsRedirects() const override { return true; }
    // The token travels in the stream address: the player sends only "User-Agent", even to the server.
    HeaderMap playerHeaders(const QUrl &link) const override { return userAgentOnly(headersFor(link)); }

    // Builds, stores and answers the headers. The Token part (and Emby's X-Emby-Token) is written
    // only when a token is stored and `withoutToken` is false.
    QCoro::Task<HeaderMap> buildHeaders() override;
    QCoro::Task<HeaderMap> buildHeaders(bool withoutToken);
    HeaderMap makeHeaders(bool withoutToken);
    void setDeviceInfoReader(DeviceInfoReader reader) { m_deviceInfo = std::move(reader); }
    static std::optional<DeviceInfo> platformDeviceInfo(QString *error);
    // The device id: a name-based UUID (Emby) or URL-safe Base64 (Jellyfin) of the id source.
    QString deviceId(const QString &idSource) const;

    QCoro::Task<DriverResult<QVariant>> checkAvailable() override;
    QCoro::Task<DriverResult<LibraryBean>> login() override;
    QCoro::Task<DriverResult<ServerInfoBean>> getServerSummary() override;

    // Browsing.
    QCoro::Task<DriverResult<QList<CategoryBean>>> getVideoLibraries() override;
    QCoro::Task<DriverResult<QList<FilterGroupBean>>> getFilters(CategoryBean category) override;
    // `page` is the number of items the caller already holds (the start index).
    QCoro::Task<DriverResult<VideoPageBean>> getVideoList(CategoryBean category, int page,
                                                          FilterMap filter = {}) override;
    QCoro::Task<DriverResult<QList<VideoBean>>> getLatestVideos(CategoryBean category) override;
    QCoro::Task<DriverResult<QList<VideoBean>>> searchVideo(CancelTokenPtr cancel, QString keyword) override;
    QCoro::Task<DriverResult<QList<OptionBean>>> getGenreOptions(QString categoryId);
    QCoro::Task<DriverResult<QList<OptionBean>>> getTagOptions(QString categoryId);
    QCoro::Task<DriverResult<QList<OptionBean>>> getYearOptions(QString categoryId);

    // Detail of `video.id`: a movie is one group with one entry, a series one group per season with
    // the next-up episode as resume point, a folder or box set one group of its children.
    QCoro::Task<DriverResult<VideoBean>> getVideoDetail(VideoBean video) override;
    QCoro::Task<QList<VideoGroupBean>> getSeasons(QString seriesId);
    QCoro::Task<QList<VideoPlayBean>> getEpisodes(QString seriesId, QString seasonId);
    QCoro::Task<VideoBean> applyNextUp(VideoBean video);
    QCoro::Task<QList<VideoPlayBean>> getFolderItems(QString parentId);

    // Home rows: up to 10 random movies and series; up to 50 partly watched videos.
    QCoro::Task<DriverResult<QList<VideoBean>>> getRandomVideos() override;
    QCoro::Task<DriverResult<QList<ResumeItemBean>>> getResumeList() override;

    // Asks the server for the entry's playback information and answers the entry with its play
    // session id and one link per media source. Never fails: on an error the entry keeps what it had.
    QCoro::Task<VideoPlayBean> getPlayLinks(VideoPlayBean entry);
    QCoro::Task<VideoPlayBean> getPlayLinks(VideoBean item, VideoPlayBean entry) override;
    // One link of a media source: the server's address (Emby), a remote path that answers, or a
    // stream address built here with the token.
    QCoro::Task<PlayLinkBean> buildPlayLink(QString token, bool transcoding, QJsonObject source, QString itemId);
    // The PlaybackInfo request body, keys in the order the servers are sent them.
    QByteArray playbackInfoBody(bool transcoding) const;

    // Videos and songs: a start, progress or stopped report of the playing session. An entry or
    // link that is not there goes out as "null".
    QCoro::Task<> report(PlaybackEvent event) override;
    // The playing-session reports, one POST each; positions go out as ticks of 100 ns. The server
    // is told a start and a stop are paused.
    QCoro::Task<void> reportPlaying(std::chrono::microseconds position, QString itemId, QString playSessionId,
                                    QString mediaSourceId);
    // `eventName` is "timeupdate", "pause" or "unpause".
    QCoro::Task<void> reportProgress(std::chrono::microseconds position, QString itemId, QString playSessionId,
                                     QString mediaSourceId, QString eventName, bool paused);
    QCoro::Task<void> reportStopped(std::chrono::microseconds position, QString itemId, QString playSessionId,
                                    QString mediaSourceId);

    // Music (mediabrowsermusic.cpp). The builders send one list request each; `page` is 1-based.
    QCoro::Task<DriverResult<QList<ArtistBean>>> queryArtists(int page, int pageSize,
                                                              MediaBrowserMusic::ListQuery query = {});
    QCoro::Task<DriverResult<QList<AlbumBean>>> queryAlbums(int page, int pageSize,
                                                            MediaBrowserMusic::ListQuery query = {});
    // Absent texts go out as bare keys.
    QCoro::Task<DriverResult<QList<MusicBean>>> querySongs(std::optional<QString> filters, int page, int pageSize,
                                                           std::optional<QString> sortBy,
                                                           std::optional<QString> sortOrder,
                                                           MediaBrowserMusic::ListQuery query = {});
    QCoro::Task<DriverResult<QList<CategoryBean>>> getMusicLibraries() override;
    // The first 50 playlists, whatever page is asked for.
    QCoro::Task<DriverResult<QList<PlaylistBean>>> getPlaylists(int page, int pageSize) override;
    // Artists by name, ascending.
    QCoro::Task<DriverResult<QList<ArtistBean>>> getArtistList(std::optional<QString> parentId, int page, int pageSize,
                                                               MusicQuery query = {}) override;
    QCoro::Task<DriverResult<QList<ArtistBean>>> getRandomArtists(std::optional<QString> parentId, int page,
                                                                  int pageSize) override;
    // The played songs of the view, the last played first: always page 1 of 50.
    QCoro::Task<DriverResult<QList<MusicBean>>> getRecentlyPlayed(std::optional<QString> parentId, int page,
                                                                  int pageSize) override;
    // 100 songs of the whole server in random order.
    QCoro::Task<DriverResult<QList<MusicBean>>> getRandomPlayList() override;
    // Artists, albums and songs (100 each) asked one after another; a failed query leaves its list
    // unset. Fails with the default failure when no list has an entry.
    QCoro::Task<DriverResult<MusicSearchResultBean>> search(CancelTokenPtr cancel, QString keyword) override;
    // Always by name, ascending.
    QCoro::Task<DriverResult<QList<AlbumBean>>> getAlbumList(int page, int pageSize, MusicQuery query = {}) override;
    QCoro::Task<DriverResult<QList<AlbumBean>>> getRandomAlbums(std::optional<QString> parentId, int page,
                                                                int pageSize) override;
    QCoro::Task<DriverResult<QList<MusicBean>>> getMusicList(QString filters, int page, int pageSize, QString sortField,
                                                             QString sortOrder, MusicQuery query = {}) override;
    // The 50 newest songs.
    QCoro::Task<DriverResult<QList<MusicBean>>> getMusicListByDate(std::optional<QString> parentId, int page,
                                                                   int pageSize) override;
    // The details succeed without their song and album lists when those lists fail.
    QCoro::Task<DriverResult<ArtistBean>> getArtistDetail(QString artistId) override;
    QCoro::Task<DriverResult<AlbumBean>> getAlbumDetail(QString albumId) override;
    QCoro::Task<DriverResult<PlaylistBean>> getPlaylistDetail(QString playlistId) override;
    // The song with its stream address and the lyrics of its subtitle streams.
    QCoro::Task<DriverResult<MusicBean>> getMusicDetail(MusicBean music) override;
    // One subtitle stream of a song as LRC text; the empty text when it has no timed events.
    QCoro::Task<DriverResult<QString>> getLyrics(QString mediaSourceId, MusicBean song, int streamIndex);
    MediaBrowserMusic::Context musicContext() const;
    // "/emby/Users/<userId>/Items" or "/Users/<userId>/Items".
    // A request under "/Users/<id>" while no user id is stored (it would name "null").
    bool namesMissingUser(const HttpRequest &request) const;
    QString musicItemsPath() const;

    // A video item as a VideoBean; none (with `error`) for an item of the wrong shape.
    virtual std::optional<VideoBean> parseVideoItem(const QJsonObject &item, QString *error) const = 0;
    ItemContext itemContext() const;

    // The stored login state; "null" stands for an absent user id in paths and queries.
    QString userId() const;
    // Whether a user id is stored: before the first sign-in (or after the server ended the
    // login) nothing that names the user is sent.
    bool hasUserId() const;
    std::optional<QString> accessToken() const;
    bool isLoginRunning() const { return m_loginFlight.running(); }

protected:
    struct Sent
    {
        HttpResponse response;
        quint64 loginGeneration = 0; // the sign-ins finished when the request was prepared
        bool renewed = false;        // a 401 was answered by a sign-in: no further one starts for it
        bool refusalLogged = false;  // the 401 in `response` has been logged
    };
    struct Failure
    {
        int code = -1;
        QString message;
        FailureCause cause = FailureCause::Unknown;
    };

    // The request preparation: headers with the stored token, attached to this request only.
    // A 401 (the server ended the session: a restart, a sign-out elsewhere) is answered by one
    // sign-in, shared with every request refused meanwhile, and the request is sent once more with
    // the new token; a second 401, or a failed sign-in, is the answer.
    QCoro::Task<Sent> send(HttpRequest request);
    // An answer that is not an error but not 200 either: its status and status text.
    static Failure fromAnswer(const HttpResponse &response);
    // An error of the HTTP client, logged and mapped by `style`.
    Failure httpFailure(const QString &operation, const Sent &sent, FailureStyle style);
    // Any other failure: logged, its text the message.
    Failure otherFailure(const QString &operation, const QString &error);
    template<typename T>
    static DriverResult<T> failed(const Failure &f)
    {
        return DriverResult<T>::fail(f.message, f.code).because(f.cause);
    }
    // The failure text of a request that names the user while no user id is stored; logged.
    QString notSignedIn(const QString &operation) const;
    // The text an HTTP error is logged and reported with, with secrets masked.
    static QString errorText(const HttpResponse &response);

    // A 401 starts one sign-in; answers arriving while it runs join it, and one whose request was
    // prepared before the last sign-in finished starts none.
    void onUnauthorized(quint64 loginGeneration);
    // Signs in again for a request prepared at `preparedAt` that got a 401: joins the sign-in that
    // runs, takes the one that ended since the request was prepared, or runs one. True when the
    // login state is fresh from a sign-in that worked.
    QCoro::Task<bool> renewLogin(quint64 preparedAt);
    std::shared_ptr<MediaBrowserDriver> keepAlive();

    virtual QString loginPath() const = 0;
    virtual QString viewsPath() const = 0;
    virtual QString availabilityLogText() const = 0;

private:
    QCoro::Task<Sent> sendOnce(HttpRequest request);
    QCoro::Task<DriverResult<LibraryBean>> signIn();
    template<typename Mapper>
    QCoro::Task<DriverResult<QList<OptionBean>>> getOptions(QString operation, QString path, QString categoryId,
                                                            Mapper mapper);
    QCoro::Task<DriverResult<VideoPageBean>> queryVideoList(CategoryBean category, int startIndex, FilterMap filter,
                                                            FailureStyle style);
    QCoro::Task<void> sendReport(QString path, QByteArray body, bool logAnswer);
    // One music list request: its "Items" read one by one, an entry of the wrong shape left out.
    template<typename T, typename Reader>
    QCoro::Task<DriverResult<QList<T>>> queryMusicList(QString operation, HttpRequest request, bool logEarly,
                                                       Reader reader);
    // The item answer of a music detail: none with `failure` set when it failed; an answer that is
    // not a JSON object fails, an empty one is read as `empty` says.
    enum class EmptyAnswer { GoesOn, FromAnswer, Fails };
    QCoro::Task<std::optional<QJsonObject>> getMusicItem(QString operation, HttpRequest request, bool logEarly,
                                                         EmptyAnswer empty, Failure *failure);

    FailureStyle detailStyle() const { return isEmby() ? FailureStyle::HttpMapping : FailureStyle::Plain; }
    VideoPlayBean entryFromItem(const QJsonObject &item, const QString &name) const;
    QCoro::Task<void> attachSourceLinks(VideoPlayBean &entry, QJsonObject item);

    DeviceInfoReader m_deviceInfo;
    LoginFlight m_loginFlight;
};

class EmbyDriver : public MediaBrowserDriver
{
public:
    EmbyDriver(DriverContext context, DriverServices services);
    QString driverName() const override { return QStringLiteral("EmbyDriver"); }
    bool isEmby() const override { return true; }
    std::optional<VideoBean> parseVideoItem(const QJsonObject &item, QString *error) const override;
    // base + "/emby/Items/<id>/Images/<type>?tag=<tag>&<preset>"; none without id or tag.
    std::optional<QString> buildImageUrl(const QString &itemId, const QString &preset, const QString &tag,
                                         const QString &imageType = QStringLiteral("Primary")) const;

protected:
    QString loginPath() const override { return QStringLiteral("/emby/Users/AuthenticateByName"); }
    QString viewsPath() const override;
    QString availabilityLogText() const override { return QStringLiteral("emby 检测失败 => "); }
};

class JellyfinDriver : public MediaBrowserDriver
{
public:
    JellyfinDriver(DriverContext context, DriverServices services);
    QString driverName() const override { return QStringLiteral("JellyfinDriver"); }
    bool isEmby() const override { return false; }
    std::optional<VideoBean> parseVideoItem(const QJsonObject &item, QString *error) const override;

protected:
    QString loginPath() const override { return QStringLiteral("/Users/AuthenticateByName"); }
    QString viewsPath() const override;
    QString availabilityLogText() const override { return QStringLiteral("Jellyfin 检测失败 => "); }
};

// False for an empty path or one that is not an http(s) address; otherwise whether it answers a
// HEAD request within 5 seconds (no library headers are sent).
QCoro::Task<bool> verifyRemotePath(HttpClientFactory *factory, QString path);
QCoro::Task<bool> probeRemotePath(HttpClientFactory *factory, QString address);
// How long the HEAD request waits (5000 ms; 0 or less restores that). For tests of silent hosts.
void setRemotePathProbeTimeout(int ms);
