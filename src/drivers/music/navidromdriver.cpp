/*
 * Signs in to a Navidrome server and reads its music through two APIs: the native lists under
 * "/api", which use the stored token, and the Subsonic calls under "/rest". login() puts the user
 * id and token into the library's extend and makeHeaders() turns them into request headers, so
 * both login() and forgetLogin() rebuild the headers after changing them. Native answers mostly
 * pass through callNative(), then the parse methods make beans with ready cover and stream
 * addresses. The detail methods combine several such calls, and only the first of them decides
 * whether the whole fails. A 401 on the song list starts a new sign-in in the background.
 */
#include "drivers/music/navidromdriver.h"

#include "core/json/jsonutil.h"
#include "core/json/orderedjson.h"
#include "core/log/applogger.h"
#include "core/async/background.h"
#include "core/util/queryparam.h"
#include "core/util/textformat.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace navidrome_detail {

// Pages count from 1 and "_end" is the first row after the page: page 2 of 50 gives "_start" = 50
// and "_end" = 100. Page 0 would give a negative start. The product is taken in 64 bits, so a
// large page number does not overflow int.
QueryItems nativePage(int page, int pageSize)
{
    return {{u"_start"_s, QString::number(qint64(pageSize) * (page - 1))},
            {u"_end"_s, QString::number(qint64(pageSize) * page)}};
}

// Encodes an id for use inside an address, so that characters such as "/", "?" or "&" stay part of
// the id: "a/b" becomes "a%2Fb".
QString pathPart(const QString &id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// Tells the sort translation which list is asked for; only Songs is treated differently, because
// its name field is "title".
enum class NativeList { Artists, Albums, Songs };

// The field names of the native lists for the sort names the app's pages use (those of the Emby
// API); a name the lists already know passes unchanged. The server takes camel or snake case.
QString nativeSortField(NativeList list, const QString &field)
{
    // For Songs even the plain "name" has to be translated: it becomes "title", while for Albums
    // and Artists it stays "name".
    const bool songs = list == NativeList::Songs;
    if (field == u"SortName"_s || field == u"Name"_s || (songs && field == u"name"_s))
        return songs ? u"title"_s : u"name"_s;
    if (field == u"DatePlayed"_s)
        return u"play_date"_s;
    if (field == u"DateCreated"_s)
        return u"created_at"_s;
    if (field == u"PlayCount"_s)
        return u"play_count"_s;
    if (field == u"Random"_s)
        return u"random"_s;
    // These two differ from the native names only in case: "Album" becomes "album".
    if (field == u"Album"_s || field == u"Artist"_s)
        return field.toLower();
    return field;
}

// "ASC" or "DESC" for the Emby directions; anything else passes unchanged.
QString nativeSortOrder(const QString &order)
{
    if (order == u"Ascending"_s)
        return u"ASC"_s;
    if (order == u"Descending"_s)
        return u"DESC"_s;
    return order;
}

// Adds the translated sort to the page range. Page 1 of 50 songs by "name" and "ASC" gives
// "_start" = 0, "_end" = 50, "_sort" = "title" and "_order" = "ASC".
QueryItems sortedNativePage(NativeList list, int page, int pageSize, const QString &field, const QString &order)
{
    QueryItems q = nativePage(page, pageSize);
    q << QPair<QString, std::optional<QString>>(u"_sort"_s, nativeSortField(list, field))
      << QPair<QString, std::optional<QString>>(u"_order"_s, nativeSortOrder(order));
    return q;
}

// A page sorted by the query's field and direction, "name" and "ASC" when none.
QueryItems sortedNativePage(NativeList list, int page, int pageSize, const MusicQuery &query)
{
    return sortedNativePage(list, page, pageSize, query.sortField.value_or(u"name"_s),
                            query.sortOrder.value_or(u"ASC"_s));
}

} // namespace navidrome_detail

using namespace navidrome_detail;

NavidromDriver::NavidromDriver(DriverContext context, DriverServices services)
    : SubsonicDriver(std::move(context), services)
{
    // Built here, not by the base constructor: a stored token is sent with the first request.
    makeHeaders();
}

// An ordinary function and no coroutine, so the constructor, login() and forgetLogin() have the
// new headers in place as soon as it returns. buildHeaders() wraps it for callers that await.
HeaderMap NavidromDriver::makeHeaders()
{
    HeaderMap h{{u"User-Agent"_s, userAgent()}};
    const QJsonObject extend = library().extendMap();
    // The presence of the key decides, not its value. That is why forgetLogin() removes the key:
    // with an empty token left behind, a bare "Bearer " would still be sent.
    if (extend.contains(u"token"_s)) {
        h.insert(u"x-nd-authorization"_s, u"Bearer "_s + JsonUtil::getString(extend, u"token"_s));
        h.insert(u"x-nd-client-unique-id"_s, JsonUtil::getString(extend, u"id"_s));
    }
    setHeaders(h);
    return h;
}

QCoro::Task<HeaderMap> NavidromDriver::buildHeaders()
{
    co_return makeHeaders();
}

QStringList NavidromDriver::extraSecrets() const
{
    // Reads the token at the time of the call, so after a new sign-in the current token is the one
    // returned.
    return {JsonUtil::getString(library().extendMap(), u"token"_s)};
}

// Drops the user id and token together, since makeHeaders() sends them as a pair. `extend` is a
// local copy, so it must be written back before the headers are rebuilt. Unlike login(), this does
// not call saveLibrary.
void NavidromDriver::forgetLogin()
{
    QJsonObject extend = library().extendMap();
    extend.remove(u"id"_s);
    extend.remove(u"token"_s);
    library().setExtendMap(extend);
    makeHeaders();
}

QString NavidromDriver::buildCoverUrl(const QString &id) const
{
    // The id is encoded by hand because it is written straight into the path text. An album "7"
    // arrives here as "al-7" and gives "/rest/getCoverArt?id=al-7&size=200&square=true".
    return restAddress(u"/rest/getCoverArt?id="_s + pathPart(id) + u"&size=200&square=true"_s, {});
}

// parseSong() passes the song's own "suffix" as the format, so a song listed as "flac" is
// requested as "flac".
QString NavidromDriver::buildStreamUrl(const QString &id, const QString &suffix) const
{
    return restAddress(u"/rest/stream?id="_s + pathPart(id), {{u"format"_s, suffix}});
}

ArtistBean NavidromDriver::parseArtist(const QJsonObject &artist) const
{
    ArtistBean a = makeArtist(JsonUtil::getString(artist, u"name"_s), JsonUtil::getString(artist, u"id"_s));
    a.content = QString();
    return a;
}

AlbumBean NavidromDriver::parseAlbum(const QJsonObject &album) const
{
    AlbumBean b;
    b.name = JsonUtil::getString(album, u"name"_s);
    b.id = JsonUtil::getString(album, u"id"_s);
    b.description = JsonUtil::getString(album, u"comment"_s);
    // Covers of albums are asked for with the prefix "al-", those of songs and playlists with the
    // bare id. The id has to be assigned before this line, which reads it back.
    b.cover = buildCoverUrl(u"al-"_s + *b.id);
    b.libraryId = library().idValue();
    b.artists << makeArtist(JsonUtil::getString(album, u"albumArtist"_s),
                            JsonUtil::getString(album, u"albumArtistId"_s));
    return b;
}

// Maps a song of the native list. The cover and stream addresses are built from the id here, so no
// further request is needed to get them.
MusicBean NavidromDriver::parseSong(const QJsonObject &song) const
{
    MusicBean m;
    m.libraryId = library().idValue();
    m.libraryName = library().nameText();
    m.id = JsonUtil::getString(song, u"id"_s);
    m.name = JsonUtil::getString(song, u"title"_s);
    m.duration = JsonUtil::toInt(song.value(u"duration"_s));
    m.cover = buildCoverUrl(*m.id);
    m.url = buildStreamUrl(*m.id, JsonUtil::getString(song, u"suffix"_s));
    m.type = u"Audio"_s;
    // Artist and album stay unset when their key is missing, which keeps "not given" apart from an
    // empty name.
    if (song.contains(u"artist"_s))
        m.artist = QList<ArtistBean>{
            makeArtist(JsonUtil::getString(song, u"artist"_s), JsonUtil::getString(song, u"artistId"_s))};
    if (song.contains(u"album"_s)) {
        m.album = JsonUtil::getString(song, u"album"_s);
        m.albumId = JsonUtil::getString(song, u"albumId"_s);
    }
    return m;
}

// Maps a song of a "/rest" answer. It starts from parseSong() but fills artist and album in every
// case, so they are set even when the server left the keys out.
MusicBean NavidromDriver::parseSubsonicSong(const QJsonObject &song) const
{
    MusicBean m = parseSong(song);
    m.artist = QList<ArtistBean>{
        makeArtist(JsonUtil::getString(song, u"artist"_s), JsonUtil::getString(song, u"artistId"_s))};
    m.album = JsonUtil::getString(song, u"album"_s);
    m.albumId = JsonUtil::getString(song, u"albumId"_s);
    return m;
}

// Posts account and password and accepts the answer only with both an "id" and a "token". A failed
// transfer or an answer without them drops the stored login as well, so a stale token is not sent
// again.
QCoro::Task<DriverResult<LibraryBean>> NavidromDriver::login()
{
    // Held until the coroutine ends, so the driver survives while it is suspended in the request
    // even if its last outside owner lets go. The other coroutines here do the same.
    auto self = keepAlive();
    initAuthQuery();
    OrderedJson body = OrderedJson::object();
    body.insert(u"username"_s, library().accountText());
    body.insert(u"password"_s, library().passwordText());
    auto sent = send("POST", u"/auth/login"_s, {}, false, {}, body.toJson());
    const HttpResponse answer = co_await std::move(sent);
    const QString logText = u"NavidromDriver 登录失败 => "_s;
    if (!answer.valid) {
        forgetLogin();
        co_return failedLogin(answer, logText);
    }
    // In this branch the stored id and token are kept; the failures before and after it drop them.
    if (answer.status != 200) {
        AppLogger::error(u"NavidromDriver 登录失败 => "_s + errorText(answer) + u' ' + bodyText(answer.body));
        co_return DriverResult<LibraryBean>::fromResponse(answer.status, answer.statusText);
    }
    const QJsonObject reply = JsonUtil::toMap(JsonUtil::parse(answer.body));
    if (!reply.contains(u"id"_s) || !reply.contains(u"token"_s)) {
        // The answer is const, so a copy takes the error text. failedLogin() then reports it in
        // the same way as a failed transfer.
        HttpResponse unusable = answer;
        unusable.error = u"the answer carries no user id and token"_s;
        forgetLogin();
        co_return failedLogin(unusable, logText);
    }
    QJsonObject extend = library().extendMap();
    const QString userId = JsonUtil::getString(reply, u"id"_s);
    extend.insert(u"id"_s, userId);
    extend.insert(u"token"_s, JsonUtil::getString(reply, u"token"_s));
    // The order matters: the token is stored first, then the headers are built from it, and the
    // library is saved last so that the saved copy already holds the new token.
    library().setExtendMap(extend);
    AppLogger::info(u"NavidromDriver 登录成功 => "_s + userId);
    makeHeaders();
    // The callback is optional; without it the login still succeeds but is kept only in memory by
    // this driver.
    if (context().saveLibrary)
        context().saveLibrary(library());
    co_return DriverResult<LibraryBean>::ok(library());
}

QCoro::Task<DriverResult<QVariant>> NavidromDriver::checkAvailable()
{
    // Hands over the log prefix and a way to drop the stored login; checkAddress() decides whether
    // to use it.
    return checkAddress(u"Navidrom 检测失败 => "_s, [this] { forgetLogin(); });
}

QCoro::Task<DriverResult<ServerInfoBean>> NavidromDriver::getServerSummary()
{
    auto self = keepAlive();
    auto sent = send("GET", u"/rest/getScanStatus"_s, {}, true);
    const HttpResponse answer = co_await std::move(sent);
    // Only a failed transfer makes the summary fail. Another status, an empty body or a response
    // that is not ok leads to a success with an unfilled bean, so callers must expect a missing
    // name and count.
    if (!answer.valid) {
        const QString text = errorText(answer);
        AppLogger::error(u"获取服务器数据失败，"_s + text);
        co_return DriverResult<ServerInfoBean>::fail(text);
    }
    ServerInfoBean info;
    if (answer.status == 200 && !answer.body.isEmpty()) {
        const QJsonObject response = getSubsonicResponse(answer.body);
        if (isResponseOk(response)) {
            info.serverName = library().nameText();
            // Follows the path through nested objects: {"scanStatus": {"count": 1200}} gives a
            // song count of 1200.
            info.songCount = JsonUtil::getValueByPath<qint64>(response, {u"scanStatus"_s, u"count"_s});
        }
    }
    co_return DriverResult<ServerInfoBean>::ok(info);
}

// Sends a native GET and sorts the outcome. Callers look at `failure` first and use `decoded` only
// when it is not set. `raised` marks a failed transfer or unreadable JSON, which are logged here;
// a mere status is not.
QCoro::Task<SubsonicDriver::RestAnswer> NavidromDriver::callNative(QString operation, QString path, QueryItems own)
{
    RestAnswer a;
    auto sent = send("GET", path, std::move(own), false);
    a.http = co_await std::move(sent);
    if (!a.http.valid) {
        a.raised = true;
        a.failure = errorText(a.http);
        a.cause = failureCauseOf(a.http);
        logFailure(operation, *a.failure);
        co_return a;
    }
    if (a.http.status != 200 || a.http.body.isEmpty()) {
        a.failure = a.http.statusText;
        // A 200 can only get here with an empty body, which counts as a bad answer; for other
        // statuses the cause is derived from the number.
        a.cause = a.http.status == 200 ? FailureCause::BadAnswer : DriverResult<NoData>::causeOfStatus(a.http.status);
        co_return a;
    }
    a.decoded = JsonUtil::parse(a.http.body);
    // Lists arrive as an array and single items as an object, so both pass; which of the two fits
    // is left to the caller.
    if (!a.decoded.isArray() && !a.decoded.isObject()) {
        a.raised = true;
        a.failure = u"the answer is not JSON"_s;
        a.cause = FailureCause::BadAnswer;
        logFailure(operation, *a.failure);
    }
    co_return a;
}

// The unnamed first argument is not used. Sort field and direction come from the query, with
// "name" and "ASC" as defaults.
QCoro::Task<DriverResult<QList<ArtistBean>>> NavidromDriver::getArtistList(std::optional<QString>, int page,
                                                                           int pageSize, MusicQuery query)
{
    auto self = keepAlive();
    QueryItems q = sortedNativePage(NativeList::Artists, page, pageSize, query);
    auto call = callNative(u"getArtistList"_s, u"/api/artist"_s, q);
    const RestAnswer a = co_await std::move(call);
    if (a.failure)
        co_return failure<QList<ArtistBean>>(a);
    QList<ArtistBean> artists;
    // toArray() of an object is empty, so an answer of that shape gives an empty artist list and
    // not a failure.
    for (const QJsonObject &o : objectsOf(a.decoded.toArray()))
        artists << parseArtist(o);
    co_return DriverResult<QList<ArtistBean>>::ok(artists);
}

// The arguments are ignored: each call asks for the first 50 rows in random order. The sort names
// are already native and pass through unchanged.
QCoro::Task<DriverResult<QList<ArtistBean>>> NavidromDriver::getRandomArtists(std::optional<QString>, int, int)
{
    MusicQuery q;
    q.sortField = u"random"_s;
    q.sortOrder = u"ASC"_s;
    return getArtistList(std::nullopt, 1, 50, q);
}

QCoro::Task<DriverResult<QList<AlbumBean>>> NavidromDriver::getAlbumList(int page, int pageSize, MusicQuery query)
{
    auto self = keepAlive();
    QueryItems q = sortedNativePage(NativeList::Albums, page, pageSize, query);
    // Only the first artist id of the query is used: "3" and "9" filter by "3". Without an id the
    // item carries no value, which is different from an empty text.
    std::optional<QString> artist;
    if (query.artistIds && !query.artistIds->isEmpty())
        artist = query.artistIds->first();
    q << QPair<QString, std::optional<QString>>(u"artist_id"_s, artist);
    auto call = callNative(u"getAlbumList"_s, u"/api/album"_s, q);
    const RestAnswer a = co_await std::move(call);
    if (a.failure)
        co_return failure<QList<AlbumBean>>(a);
    QList<AlbumBean> albums;
    for (const QJsonObject &o : objectsOf(a.decoded.toArray()))
        albums << parseAlbum(o);
    co_return DriverResult<QList<AlbumBean>>::ok(albums);
}

QCoro::Task<DriverResult<QList<AlbumBean>>> NavidromDriver::getRandomAlbums(std::optional<QString>, int, int)
{
    // As with the random artists, paging is ignored and the first 50 rows of a random order are
    // taken.
    MusicQuery q;
    q.sortField = u"random"_s;
    q.sortOrder = u"ASC"_s;
    return getAlbumList(1, 50, q);
}

// Starts a sign-in without making the caller wait. The flag lets one run at a time, so several
// song lists refused together lead to a single login().
void NavidromDriver::renewLogin()
{
    if (m_renewing)
        return;
    m_renewing = true;
    auto self = std::static_pointer_cast<NavidromDriver>(keepAlive());
    // With no shared owner there is no reference to keep the driver alive in the background, so
    // the sign-in is given up and the flag cleared for a later try.
    if (!self) {
        m_renewing = false;
        return;
    }
    runInBackground([self]() -> QCoro::Task<> {
        // login() reports its own failures, so its result is dropped. The flag is cleared
        // afterwards either way, and the next 401 can start another attempt.
        auto signIn = self->login();
        co_await std::move(signIn);
        self->m_renewing = false;
    });
}

// Fetches songs with send() directly and not through callNative(), because a refusal for a lapsed
// token needs its own handling. The sort comes from the arguments; of the query only the album id
// is read.
QCoro::Task<DriverResult<QList<MusicBean>>>
NavidromDriver::getMusicList(QString, int page, int pageSize, QString sortField, QString sortOrder, MusicQuery query)
{
    auto self = keepAlive();
    QueryItems q = sortedNativePage(NativeList::Songs, page, pageSize, sortField, sortOrder);
    q << QPair<QString, std::optional<QString>>(u"album_id"_s, query.albumId);
    auto sent = send("GET", u"/api/song"_s, q, false);
    const HttpResponse answer = co_await std::move(sent);
    if (!answer.valid) {
        // A status line with a whole answer behind it: the server refused the request.
        if (answer.status && answer.error.isEmpty()) {
            const QString text = errorText(answer);
            if (*answer.status == 400) {
                AppLogger::error(u"请求参数异常："_s + text);
            } else if (*answer.status == 401) {
                AppLogger::error(u"token失效："_s + text);
                // The refused request is not repeated. The caller gets the 401 at once, and
                // requests sent after the sign-in has finished carry the new token.
                renewLogin();
            }
            co_return DriverResult<QList<MusicBean>>::fromResponse(answer.status, answer.statusText);
        }
        // No status, or an error text beside it, means that the transfer itself broke; the result
        // then carries no text.
        co_return DriverResult<QList<MusicBean>>::fail();
    }
    if (answer.status != 200)
        co_return DriverResult<QList<MusicBean>>::fromResponse(answer.status, answer.statusText);
    const QJsonValue decoded = JsonUtil::parse(answer.body);
    // Stricter than callNative(): an object is a failure here, because this method only serves
    // lists.
    if (!decoded.isArray()) {
        const QString text = u"the answer is not a JSON list"_s;
        logFailure(u"getMusicList"_s, text);
        co_return DriverResult<QList<MusicBean>>::fail(text);
    }
    QList<MusicBean> songs;
    for (const QJsonObject &o : objectsOf(decoded.toArray()))
        songs << parseSong(o);
    co_return DriverResult<QList<MusicBean>>::ok(songs);
}

QCoro::Task<DriverResult<QList<MusicBean>>> NavidromDriver::getMusicListByDate(std::optional<QString>, int, int)
{
    // Shown as the latest music: the newest first.
    return getMusicList(QString(), 1, 50, u"createdAt"_s, u"DESC"_s);
}

QCoro::Task<DriverResult<QList<MusicBean>>> NavidromDriver::getRecentlyPlayed(std::optional<QString>, int page,
                                                                              int pageSize)
{
    return getMusicList(QString(), page, pageSize, u"play_date"_s, u"DESC"_s);
}

QCoro::Task<DriverResult<QList<MusicBean>>> NavidromDriver::getRandomPlayList()
{
    // One page of 100 songs, in an order the server picks anew through the "random" sort.
    return getMusicList(QString(), 1, 100, u"random"_s, u"ASC"_s);
}

// Searches artists, albums and songs in one "/rest" call. Each of the three result lists is
// created only if the answer has its key, so an unset list means that the server sent no such
// part.
QCoro::Task<DriverResult<MusicSearchResultBean>> NavidromDriver::search(CancelTokenPtr cancel, QString keyword)
{
    auto self = keepAlive();
    // KeepNotOk lets a response with a bad status through to the check below, where it is refused
    // only if it carries no result object either.
    auto call = callRest(u"search"_s, u"/rest/search2"_s, searchQuery(keyword), Check::KeepNotOk, std::move(cancel));
    const RestAnswer a = co_await std::move(call);
    if (a.failure)
        co_return failure<MusicSearchResultBean>(a);
    const QJsonObject found = JsonUtil::getMap(a.response, u"searchResult2"_s);
    if (!isResponseOk(a.response) && found.isEmpty())
        co_return failure<MusicSearchResultBean>(bodyText(a.http.body));
    MusicSearchResultBean result;
    if (found.contains(u"artist"_s)) {
        result.artists.emplace();
        for (const QJsonObject &o : objectsOf(JsonUtil::getList(found, u"artist"_s))) {
            result.artists->append(makeArtist(JsonUtil::getString(o, u"name"_s), JsonUtil::getString(o, u"id"_s)));
        }
    }
    if (found.contains(u"album"_s)) {
        result.albums.emplace();
        for (const QJsonObject &o : objectsOf(JsonUtil::getList(found, u"album"_s))) {
            AlbumBean album;
            album.name = JsonUtil::getString(o, u"name"_s);
            album.id = JsonUtil::getString(o, u"id"_s);
            // The search answer names the album's artist "artist" where the native list says
            // "albumArtist", so the album is mapped here and not by parseAlbum(); the cover rule
            // is the same.
            album.cover = buildCoverUrl(u"al-"_s + *album.id);
            album.description = QString();
            album.libraryId = library().idValue();
            album.artists << makeArtist(JsonUtil::getString(o, u"artist"_s), JsonUtil::getString(o, u"artistId"_s));
            result.albums->append(album);
        }
    }
    if (found.contains(u"song"_s)) {
        result.songs.emplace();
        for (const QJsonObject &o : objectsOf(JsonUtil::getList(found, u"song"_s)))
            result.songs->append(parseSubsonicSong(o));
    }
    // Unset and empty lists count alike. A search without a single hit ends as a failure with the
    // status text, so a success holds at least one entry.
    const bool nothing = (!result.artists || result.artists->isEmpty()) && (!result.albums || result.albums->isEmpty())
                         && (!result.songs || result.songs->isEmpty());
    if (nothing)
        co_return failure<MusicSearchResultBean>(a.http.statusText);
    co_return DriverResult<MusicSearchResultBean>::ok(result);
}

// Both paging arguments are ignored, and what the server returns is passed on as one list.
QCoro::Task<DriverResult<QList<PlaylistBean>>> NavidromDriver::getPlaylists(int, int)
{
    auto self = keepAlive();
    auto sent = send("GET", u"/rest/getPlaylists"_s, {}, true);
    const HttpResponse answer = co_await std::move(sent);
    if (!answer.valid)
        co_return DriverResult<QList<PlaylistBean>>::fail(errorText(answer));
    if (answer.status != 200 || answer.body.isEmpty())
        co_return DriverResult<QList<PlaylistBean>>::fromResponse(answer.status, answer.statusText);
    const QJsonObject response = getSubsonicResponse(answer.body);
    if (!isResponseOk(response))
        co_return DriverResult<QList<PlaylistBean>>::fail();
    QList<PlaylistBean> lists;
    // The lists sit two levels deep, as in {"playlists": {"playlist": [...]}}.
    for (const QJsonObject &o :
         objectsOf(JsonUtil::getValueByPath<QJsonArray>(response, {u"playlists"_s, u"playlist"_s}))) {
        PlaylistBean p;
        p.name = JsonUtil::getString(o, u"name"_s);
        p.id = JsonUtil::getString(o, u"id"_s);
        p.cover = buildCoverUrl(*p.id);
        p.libraryId = library().idValue();
        lists << p;
    }
    co_return DriverResult<QList<PlaylistBean>>::ok(lists);
}

// The songs come inside the playlist's own answer under "entry", so one request is enough. Unlike
// getPlaylists(), this sets no cover.
QCoro::Task<DriverResult<PlaylistBean>> NavidromDriver::getPlaylistDetail(QString playlistId)
{
    auto self = keepAlive();
    auto sent = send("GET", u"/rest/getPlaylist"_s, {{u"id"_s, playlistId}}, true);
    const HttpResponse answer = co_await std::move(sent);
    if (!answer.valid)
        co_return DriverResult<PlaylistBean>::fail(errorText(answer));
    const QJsonObject response = getSubsonicResponse(answer.body);
    if (answer.status != 200 || answer.body.isEmpty() || !isResponseOk(response))
        co_return DriverResult<PlaylistBean>::fail();
    const QJsonObject o = JsonUtil::getMap(response, u"playlist"_s);
    PlaylistBean p;
    p.name = JsonUtil::getString(o, u"name"_s);
    p.id = JsonUtil::getString(o, u"id"_s);
    p.libraryId = library().idValue();
    for (const QJsonObject &song : objectsOf(JsonUtil::getList(o, u"entry"_s)))
        p.songs << parseSubsonicSong(song);
    co_return DriverResult<PlaylistBean>::ok(p);
}

// Runs three requests one after another: the artist, the top songs and the albums. Only the first
// can make the whole fail; if one of the others does, its list is left as it was.
QCoro::Task<DriverResult<ArtistBean>> NavidromDriver::getArtistDetail(QString artistId)
{
    auto self = keepAlive();
    auto call = callNative(u"getArtistDetail"_s, u"/api/artist/"_s + pathPart(artistId), {});
    const RestAnswer a = co_await std::move(call);
    if (a.failure)
        co_return failure<ArtistBean>(a);
    const QJsonObject o = JsonUtil::toMap(a.decoded);
    ArtistBean artist = makeArtist(JsonUtil::getString(o, u"name"_s), JsonUtil::getString(o, u"id"_s));
    artist.musicSize = JsonUtil::toInt64(o.value(u"songCount"_s));
    // The top songs are looked up by the artist's name and the albums further down by id, so both
    // values must come from the first answer before these calls start.
    auto top = getArtistTopMusic(*artist.name);
    const DriverResult<QList<MusicBean>> songs = co_await std::move(top);
    if (songs.success && songs.data)
        artist.songs = *songs.data;
    MusicQuery byArtist;
    byArtist.artistIds = QStringList{*artist.id};
    // Takes up to 100 albums. The query sets no sort, so they arrive by name in ascending order.
    auto list = getAlbumList(1, 100, byArtist);
    const DriverResult<QList<AlbumBean>> albums = co_await std::move(list);
    if (albums.success && albums.data)
        artist.albums = *albums.data;
    co_return DriverResult<ArtistBean>::ok(artist);
}

// Gives songs of "/rest" answers the same mapping here as in search and playlists, with artist and
// album filled in.
MusicBean NavidromDriver::mapRestSong(const QJsonObject &song) const
{
    return parseSubsonicSong(song);
}

// Loads the album first and then its songs in a second request. If the songs fail, the album is
// still returned, without them.
QCoro::Task<DriverResult<AlbumBean>> NavidromDriver::getAlbumDetail(QString albumId)
{
    auto self = keepAlive();
    auto call = callNative(u"getAlbumDetail"_s, u"/api/album/"_s + pathPart(albumId), {});
    const RestAnswer a = co_await std::move(call);
    if (a.failure)
        co_return failure<AlbumBean>(a);
    const QJsonObject o = JsonUtil::toMap(a.decoded);
    AlbumBean album;
    album.name = JsonUtil::getString(o, u"name"_s);
    album.id = JsonUtil::getString(o, u"id"_s);
    album.cover = buildCoverUrl(u"al-"_s + *album.id);
    album.libraryId = library().idValue();
    album.artists << makeArtist(JsonUtil::getString(o, u"albumArtist"_s), JsonUtil::getString(o, u"albumArtistId"_s));
    MusicQuery inAlbum;
    // The filter uses the id from the server's answer and not the argument.
    inAlbum.albumId = *album.id;
    // At most 500 songs are taken. For songs "name" turns into "title", so the order is by title
    // and not by track number.
    auto list = getMusicList(QString(), 1, 500, u"name"_s, u"ASC"_s, inAlbum);
    const DriverResult<QList<MusicBean>> songs = co_await std::move(list);
    if (songs.success && songs.data)
        album.songs = *songs.data;
    co_return DriverResult<AlbumBean>::ok(album);
}

// Only the lyrics are taken from the answer; every other field of the given song goes back
// unchanged.
QCoro::Task<DriverResult<MusicBean>> NavidromDriver::getMusicDetail(MusicBean music)
{
    auto self = keepAlive();
    auto call = callNative(u"getMusicDetail"_s, u"/api/song/"_s + pathPart(music.idText()), {});
    const RestAnswer a = co_await std::move(call);
    if (a.failure)
        co_return failure<MusicBean>(a);
    const QJsonValue lyrics = JsonUtil::toMap(a.decoded).value(u"lyrics"_s);
    if (!lyrics.isUndefined() && !lyrics.isNull()) {
        // A list of structured lyric sets, or the JSON text of one.
        const QJsonArray sets = JsonUtil::toList(lyrics);
        // With several lyric sets the first one is used. If there is none, the lyrics that the
        // song came with are kept.
        if (!sets.isEmpty()) {
            QString text;
            for (const QJsonValue &line : JsonUtil::getList(sets.first(), u"line"_s)) {
                // The start is given in milliseconds and cut to whole seconds for the tag: 12345
                // becomes 12. Each line ends with a line feed, so the text reads as one tagged
                // line per row.
                const qint64 start = JsonUtil::getInt64(line, u"start"_s);
                text += formatLrcTimeTag(start / 1000) + JsonUtil::getString(line, u"value"_s) + u'\n';
            }
            music.lyrics = text;
        }
    }
    co_return DriverResult<MusicBean>::ok(music);
}
