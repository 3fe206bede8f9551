#pragma once

#include "drivers/music/subsonicdriver.h"

// The driver of Navidrome servers: the native JSON API under "/api" with the bearer token of
// "/auth/login" (kept in extend as "id" and "token"), and the Subsonic endpoints under "/rest"
// with the auth query. A song list answered 401 signs in again in the background, once for all
// the 401s that arrive while that sign-in runs.
class NavidromDriver : public SubsonicDriver
{
public:
    NavidromDriver(DriverContext context, DriverServices services);
    QString driverName() const override { return QStringLiteral("NavidromDriver"); }
    // User-Agent and, with a stored token, x-nd-authorization and x-nd-client-unique-id; stored.
    QCoro::Task<HeaderMap> buildHeaders() override;

    // Stores "id" and "token" in extend (other keys kept); an answer without them fails.
    QCoro::Task<DriverResult<LibraryBean>> login() override;
    QCoro::Task<DriverResult<QVariant>> checkAvailable() override;
    // The song count of the scan status; zeros and no name when the server gives none.
    QCoro::Task<DriverResult<ServerInfoBean>> getServerSummary() override;

    // Sorted by the given field and direction, "name" and "ASC" when none.
    QCoro::Task<DriverResult<QList<ArtistBean>>> getArtistList(std::optional<QString> parentId, int page, int pageSize,
                                                               MusicQuery query = {}) override;
    QCoro::Task<DriverResult<QList<ArtistBean>>> getRandomArtists(std::optional<QString> parentId, int page,
                                                                  int pageSize) override;
    // Filtered by the first artist id of the query when it has one.
    QCoro::Task<DriverResult<QList<AlbumBean>>> getAlbumList(int page, int pageSize, MusicQuery query = {}) override;
    QCoro::Task<DriverResult<QList<AlbumBean>>> getRandomAlbums(std::optional<QString> parentId, int page,
                                                                int pageSize) override;
    // Filtered by the query's album id when it has one. Emby's sort names ("SortName", "Ascending")
    // become the native ones ("title", "ASC"); native names pass unchanged.
    QCoro::Task<DriverResult<QList<MusicBean>>> getMusicList(QString filters, int page, int pageSize, QString sortField,
                                                             QString sortOrder, MusicQuery query = {}) override;
    // The first 50 songs by "createdAt".
    QCoro::Task<DriverResult<QList<MusicBean>>> getMusicListByDate(std::optional<QString> parentId, int page,
                                                                   int pageSize) override;
    // Songs by "play_date", newest first.
    QCoro::Task<DriverResult<QList<MusicBean>>> getRecentlyPlayed(std::optional<QString> parentId, int page,
                                                                  int pageSize) override;
    // 100 songs sorted "random".
    QCoro::Task<DriverResult<QList<MusicBean>>> getRandomPlayList() override;
    QCoro::Task<DriverResult<MusicSearchResultBean>> search(CancelTokenPtr cancel, QString keyword) override;
    // Every playlist; the server does not page them.
    QCoro::Task<DriverResult<QList<PlaylistBean>>> getPlaylists(int page, int pageSize) override;
    QCoro::Task<DriverResult<PlaylistBean>> getPlaylistDetail(QString playlistId) override;
    QCoro::Task<DriverResult<ArtistBean>> getArtistDetail(QString artistId) override;
    QCoro::Task<DriverResult<AlbumBean>> getAlbumDetail(QString albumId) override;
    // The song with its structured lyrics as LRC of whole seconds.
    QCoro::Task<DriverResult<MusicBean>> getMusicDetail(MusicBean music) override;

    // "&size=200&square=true" and the auth query.
    QString buildCoverUrl(const QString &id) const override;
    // The stream with the file suffix the server reports as format.
    QString buildStreamUrl(const QString &id, const QString &suffix) const;

    ArtistBean parseArtist(const QJsonObject &artist) const;
    AlbumBean parseAlbum(const QJsonObject &album) const;
    // A song of the native API.
    MusicBean parseSong(const QJsonObject &song) const;
    // A song of a Subsonic endpoint: always one artist, always album and album id.
    MusicBean parseSubsonicSong(const QJsonObject &song) const;

    // Whether a sign-in started by a 401 is still running.
    bool isRenewingLogin() const { return m_renewing; }

protected:
    HeaderMap makeHeaders() override;
    MusicBean mapRestSong(const QJsonObject &song) const override;
    QStringList extraSecrets() const override;

private:
    // A GET of the native API; a raised error or an answer other than 200 with a body fails.
    QCoro::Task<RestAnswer> callNative(QString operation, QString path, QueryItems own);
    // Starts one background sign-in unless one runs.
    void renewLogin();
    // Removes the sign-in state from extend (in memory).
    void forgetLogin();

    bool m_renewing = false;
};
