#pragma once

#include "library/driver/httpdriver.h"
#include "library/driver/operationsets.h"
#include "library/driver/playbackreports.h"

#include <QJsonObject>
#include <QList>
#include <QPair>

#include <functional>
#include <memory>
#include <optional>

// The driver of Subsonic servers; authentication travels in the query of every request (the
// token is md5 of password and salt, the salt fresh at each login). Secrets never reach a log or
// a failure text.
class SubsonicDriver : public HttpDriver,
                       public MusicDriver,
                       public PlaybackReports,
                       public std::enable_shared_from_this<SubsonicDriver>
{
public:
    SubsonicDriver(DriverContext context, DriverServices services);
    QString driverName() const override { return QStringLiteral("SubsonicDriver"); }
    // Only the User-Agent, not stored.
    QCoro::Task<HeaderMap> buildHeaders() override;

    // Pings with a new auth query and stores the record; nothing goes into extend.
    QCoro::Task<DriverResult<LibraryBean>> login() override;
    // A GET of the library address itself.
    QCoro::Task<DriverResult<QVariant>> checkAvailable() override;

    // The slice [(page - 1) * size, page * size) of every index entry's artists, in order.
    QCoro::Task<DriverResult<QList<ArtistBean>>> getArtistList(std::optional<QString> parentId, int page, int pageSize,
                                                               MusicQuery query = {}) override;
    // The first 50 of the artist list.
    QCoro::Task<DriverResult<QList<ArtistBean>>> getRandomArtists(std::optional<QString> parentId, int page,
                                                                  int pageSize) override;
    // Every page is a random choice of the server's albums.
    QCoro::Task<DriverResult<QList<AlbumBean>>> getAlbumList(int page, int pageSize, MusicQuery query = {}) override;
    QCoro::Task<DriverResult<QList<AlbumBean>>> getRandomAlbums(std::optional<QString> parentId, int page,
                                                                int pageSize) override;
    // 100 random songs.
    QCoro::Task<DriverResult<QList<MusicBean>>> getRandomPlayList() override;
    QCoro::Task<DriverResult<MusicSearchResultBean>> search(CancelTokenPtr cancel, QString keyword) override;
    // The artist with its top songs (when they come) and albums.
    QCoro::Task<DriverResult<ArtistBean>> getArtistDetail(QString artistId) override;
    QCoro::Task<DriverResult<AlbumBean>> getAlbumDetail(QString albumId) override;
    // Always succeeds with the same song; lyrics filled when the server has them.
    QCoro::Task<DriverResult<MusicBean>> getMusicDetail(MusicBean music) override;
    // Up to 200 songs of the artist.
    QCoro::Task<DriverResult<QList<MusicBean>>> getArtistTopMusic(QString artistName);
    // The lyrics text as the server gives it; fails for a song without an artist.
    QCoro::Task<DriverResult<QString>> getMusicLyrics(MusicBean music);
    // A song that starts is scrobbled; nothing else is told.
    QCoro::Task<> report(PlaybackEvent event) override;
    // Sent without waiting; the request lives on until it is answered or times out.
    QCoro::Task<> scrobble(QString songId);

    // Six characters of a-z and 1-0, from the system's random source.
    static QString makeSalt();
    // u, t (md5 of password + salt), s, v, c, f, _ in this order; replaces the whole query.
    void initAuthQuery();
    const QueryItems &authQuery() const { return m_authQuery; }

    // The "subsonic-response" member of an answer body; empty when it is missing.
    static QJsonObject getSubsonicResponse(const QByteArray &body);
    static bool isResponseOk(const QJsonObject &response);

    // Addresses the image cache and the players open; every value percent-encoded.
    virtual QString buildCoverUrl(const QString &id) const;
    QString buildStreamUrl(const QString &id) const;

    ArtistBean parseArtist(const QJsonObject &artist) const;
    AlbumBean parseAlbum(const QJsonObject &album) const;
    MusicBean parseSong(const QJsonObject &song) const;

    // Inactivity limit of this driver's requests; the client's own when unset.
    void setRequestTimeout(std::optional<int> ms) { m_timeoutMs = ms; }

protected:
    // One call of the REST API, before its member is mapped.
    struct RestAnswer
    {
        HttpResponse http;
        QJsonValue decoded;   // the whole body
        QJsonObject response; // its "subsonic-response"
        // Set when the call failed: the message (empty for the default one) and the code.
        std::optional<QString> failure;
        int code = -1;
        bool raised = false; // a transport error or an unreadable answer, not an answer of the server
        FailureCause cause = FailureCause::Unknown;
    };
    enum class Check { OkOnly, KeepNotOk };

    // The headers of this driver's next request.
    virtual HeaderMap makeHeaders();
    // A song of a "/rest" answer (top songs).
    virtual MusicBean mapRestSong(const QJsonObject &song) const { return parseSong(song); }
    // Secrets of this driver besides the auth query and password (masked in texts).
    virtual QStringList extraSecrets() const { return {}; }

    // A GET of library URL + path; the query is the auth query followed by `own` unless
    // `withAuth` is false.
    QCoro::Task<HttpResponse> send(QByteArray method, QString path, QueryItems own, bool withAuth,
                                   CancelTokenPtr cancel = {}, QByteArray body = {});
    // A REST call with the answer rules of every list and detail operation; a raised error is
    // logged as "<driver> <operation> => <error>".
    QCoro::Task<RestAnswer> callRest(QString operation, QString path, QueryItems own, Check check = Check::OkOnly,
                                     CancelTokenPtr cancel = {});
    // The address of a REST resource with the auth query appended, values encoded.
    QString restAddress(const QString &path, const QueryItems &own) const;

    // Text with the password, the token, the salt and any secret query value masked.
    QString secretFree(const QString &text) const;
    // Why a request failed, without secrets.
    QString errorText(const HttpResponse &response) const;
    // The decoded body written as text, without secrets.
    QString bodyText(const QByteArray &body) const;

    // An artist of this library: name, id and the cover address of "ar-" + id.
    ArtistBean makeArtist(const QString &name, const QString &id) const;
    // The objects of a JSON list (other elements give empty objects).
    static QList<QJsonObject> objectsOf(const QJsonArray &list);
    // The search2 keys: the keyword, 30 artists, 30 albums and 100 songs from offset 0.
    static QueryItems searchQuery(const QString &keyword);
    // A failed sign-in: logged with `logText`; the body as text and the status when the server
    // refused, else the error.
    DriverResult<LibraryBean> failedLogin(const HttpResponse &answer, const QString &logText) const;
    // The availability test with its log text; `unreachable` runs when no answer came.
    QCoro::Task<DriverResult<QVariant>> checkAddress(QString logText, std::function<void()> unreachable);

    // Keeps the driver alive in a coroutine; null when the driver is not shared-owned.
    std::shared_ptr<SubsonicDriver> keepAlive() { return weak_from_this().lock(); }

    template<typename T>
    static DriverResult<T> failure(const std::optional<QString> &message, int code = -1,
                                   FailureCause cause = FailureCause::Unknown)
    {
        if (!message || message->isEmpty())
            return DriverResult<T>::fail(std::nullopt, code).because(cause);
        return DriverResult<T>::fail(*message, code).because(cause);
    }
    // The failure of a REST call, with its cause.
    template<typename T>
    static DriverResult<T> failure(const RestAnswer &answer)
    {
        return failure<T>(answer.failure, -1, answer.cause);
    }
    // Why a "subsonic-response" that is not ok failed: its error codes 40 (wrong account or
    // password), 41 (token sign-in refused) and 50 (not allowed) are refusals of the account;
    // any other is the server's own error.
    static FailureCause causeOfRefusal(const QJsonObject &response);

    QueryItems m_authQuery;
    QString m_authText; // the auth query as "&key=value" entries, encoded
    std::optional<int> m_timeoutMs;
};
