// The music side of the Emby and Jellyfin drivers: list builders, the music operations, details,
// stream addresses and lyrics.

#include "drivers/media_server/mediabrowser/mediabrowserdriver.h"
#include "drivers/media_server/mediabrowser/mediabrowsermusicitems.h"

#include "core/json/jsonutil.h"
#include "core/log/applogger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace MediaBrowserMusic {
namespace {

// Shared by the artist, album, song and playlist queries, so a change here alters all four
// requests.
const QString kImageTypes = u"Primary,Backdrop,Thumb"_s;
const QString kShortFields = u"BasicSyncInfo,CanDelete,CanDownload,PrimaryImageAspectRatio"_s;
// "MediaSources" matters beyond display: readSong takes a song's lyrics from the streams inside
// it, so without this field the listed songs may come without lyrics. Used for Emby song lists and
// for the playlists of both servers; Jellyfin song lists ask only for "ParentId".
const QString kSongFields = u"BasicSyncInfo,CanDelete,CanDownload,PrimaryImageAspectRatio,ProductionYear,Status,"
                            "EndDate,CommunityRating,OfficialRating,CriticRating,MediaSources"_s;
// Leaves out the item's own "MediaStreams"; getMusicDetail sends this for Emby and still finds the
// subtitle streams, because it reads them from inside "MediaSources".
const QString kDetailExcludes = u"VideoChapters,VideoMediaSources,MediaStreams"_s;

// Appends the pair even when the value is unset, so callers can pass optional arguments straight
// through. An unset value and an empty text stay different things here: the first is stored as no
// value, the second as a value of length zero.
void addQuery(QueryItems &q, const QString &key, const std::optional<QString> &value)
{
    q.append({key, value});
}

// Pages count from 1: page 1 starts at 0, and page 3 of 50 starts at 100. The product is taken in
// 64 bits, so a large page number does not overflow int before it becomes text.
QString startIndexOf(int page, int pageSize)
{
    return QString::number(qint64(pageSize) * (page - 1));
}

// The decoded body of an answer; an empty body is the empty object, anything but an object none.
std::optional<QJsonObject> musicBodyObject(const QByteArray &body)
{
    // Tested before parsing because QJsonDocument gives no object for an empty text, which would
    // make an empty answer look like a broken one. Callers that must tell an empty body from "{}"
    // have to look at the body again, as both come out as an empty object.
    if (body.trimmed().isEmpty())
        return QJsonObject();
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

// The item request of a detail: its share level, without the heavy video fields when asked.
HttpRequest detailRequest(const QString &path, bool withoutVideoFields)
{
    // Only builds the request; the sign-in check and the sending are left to getMusicItem. The
    // artist and album details leave the video fields out, the playlist detail keeps them.
    HttpRequest request;
    request.url = path;
    addQuery(request.query, u"Fields"_s, u"ShareLevel"_s);
    if (withoutVideoFields)
        addQuery(request.query, u"ExcludeFields"_s, kDetailExcludes);
    return request;
}

// Up to 200 songs of an artist or album, the most played first.
QCoro::Task<DriverResult<QList<MusicBean>>> topSongs(MediaBrowserDriver &driver, MusicQuery query)
{
    // One request for page 1, with no paging beyond it: song 201 is not fetched. The query's
    // parent id selects an album's songs and its artist ids an artist's, and getMusicList passes
    // on both.
    return driver.getMusicList(u""_s, 1, 200, u"PlayCount,SortName"_s, u"Descending,Ascending"_s, std::move(query));
}

// Encodes a value for use inside a query string. Reserved characters are escaped too, so "a&b"
// becomes "a%26b" and cannot start a new parameter. The encoded bytes are plain ASCII, which is
// why reading them as Latin-1 loses nothing.
QString uriPart(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace
} // namespace MediaBrowserMusic

// Short for the music readers of this file.
namespace mbmusic = MediaBrowserMusic;

// Gathers what the record readers need from the driver into one value, so the readers are free
// functions that never touch the driver. The initialisers go by position: their order has to match
// the fields of Context.
MediaBrowserMusic::Context MediaBrowserDriver::musicContext() const
{
    return mbmusic::Context{library().urlText(), library().idValue(), library().nameText(), isEmby(),
                            posterQuery,         wideQuery,           squareQuery};
}

// Base of the list requests for albums, songs and playlists, and, with an id appended, of the
// detail requests. It can be built before sign-in; namesMissingUser then stops the request before
// it is sent.
QString MediaBrowserDriver::musicItemsPath() const
{
    return pathPrefix() + u"/Users/"_s + userId() + u"/Items"_s;
}

// Looks at the address rather than at the operation, so a request is refused only if its path runs
// through the user. "/Artists" and the subtitle path don't, so they pass without a user id.
bool MediaBrowserDriver::namesMissingUser(const HttpRequest &request) const
{
    // Before the first sign-in the user's place would read "null".
    return request.url.startsWith(pathPrefix() + u"/Users/"_s) && !hasUserId();
}

// Common path of the list operations: check the user, send, check the answer, then let the reader
// turn the entries of "Items" into records in the server's order. The arguments are taken by value
// because they must live in the coroutine's frame after the calling builder, a plain function, has
// returned. Only the logging of a request without a valid response depends on logEarly.
template<typename T, typename Reader>
QCoro::Task<DriverResult<QList<T>>> MediaBrowserDriver::queryMusicList(QString operation, HttpRequest request,
                                                                       bool logEarly, Reader reader)
{
    using R = DriverResult<QList<T>>;
    // A local of the coroutine, so it is held across the suspension at co_await and released when
    // the coroutine ends. It has to come before the first co_await to cover the wait.
    const auto guard = keepAlive();
    if (namesMissingUser(request))
        co_return R::fail(notSignedIn(operation));
    const Sent s = co_await send(std::move(request));
    if (!s.response.valid) {
        if (logEarly)
            AppLogger::error(driverName() + u' ' + operation + u" => "_s + errorText(s.response));
        co_return failed<QList<T>>(httpFailure(operation, s, FailureStyle::HttpMapping));
    }
    // Only 200 counts as success; another status, 204 included, becomes a failure built from the
    // answer.
    if (s.response.status != 200)
        co_return failed<QList<T>>(fromAnswer(s.response));
    const std::optional<QJsonObject> body = mbmusic::musicBodyObject(s.response.body);
    // A missing "Items" is a failure, an empty list is not: {"Items":[]} succeeds with no records,
    // while an empty body, read as an empty object, fails here.
    if (!body || !body->contains(u"Items"_s))
        co_return R::fail();
    QList<T> out;
    const mbmusic::Context context = musicContext();
    for (const QJsonValue &entry : JsonUtil::getList(*body, u"Items"_s)) {
        // Declared inside the loop so that the reason of one skipped entry cannot be reported
        // again for the next.
        QString error;
        std::optional<T> record = reader(entry, context, &error);
        // A reader has three outcomes: a record, no record with a reason, which is logged, and no
        // record without a reason, which is dropped silently, as for views that are not music. One
        // bad entry doesn't fail the list, so 50 entries sent may give 49 records.
        if (record)
            out.append(std::move(*record));
        else if (!error.isEmpty())
            AppLogger::warning(driverName() + u' ' + operation + u" => skipped an entry: "_s + error);
    }
    co_return R::ok(out);
}

// Fetches a single item for the detail operations. The result is set on success; otherwise it is
// unset and *failure says why. The pointer is written after the coroutine resumes, so the caller's
// Failure must outlive the await; the detail operations keep it as a local and await at once.
QCoro::Task<std::optional<QJsonObject>> MediaBrowserDriver::getMusicItem(QString operation, HttpRequest request,
                                                                         bool logEarly, EmptyAnswer empty,
                                                                         Failure *failure)
{
    const auto guard = keepAlive();
    if (namesMissingUser(request)) {
        *failure = Failure{-1, notSignedIn(operation), FailureCause::Unknown};
        co_return std::nullopt;
    }
    const Sent s = co_await send(std::move(request));
    if (!s.response.valid) {
        if (logEarly)
            AppLogger::error(driverName() + u' ' + operation + u" => "_s + errorText(s.response));
        *failure = httpFailure(operation, s, FailureStyle::HttpMapping);
        co_return std::nullopt;
    }
    if (s.response.status != 200) {
        *failure = fromAnswer(s.response);
        co_return std::nullopt;
    }
    // A page of a proxy or a sign-in form is no item; an empty answer is left to the caller.
    const std::optional<QJsonObject> body = mbmusic::musicBodyObject(s.response.body);
    if (!body) {
        *failure = otherFailure(operation, u"the answer is not a JSON object"_s);
        co_return std::nullopt;
    }
    // The raw body is examined again because musicBodyObject has already turned an empty one into
    // an empty object. A server that really sends "{}" is not caught here and passes as an item
    // whatever the value of `empty`.
    if (s.response.body.trimmed().isEmpty()) {
        switch (empty) {
        // The caller receives an empty object and must cope with every key missing.
        case EmptyAnswer::GoesOn:
            break;
        case EmptyAnswer::FromAnswer:
            *failure = fromAnswer(s.response);
            co_return std::nullopt;
        case EmptyAnswer::Fails:
            *failure = otherFailure(operation, u"the answer is empty"_s);
            co_return std::nullopt;
        }
    }
    co_return body;
}

// --- list builders -----------------------------------------------------------------------------------

QCoro::Task<DriverResult<QList<ArtistBean>>> MediaBrowserDriver::queryArtists(int page, int pageSize,
                                                                              mbmusic::ListQuery query)
{
    // The search, sort and paging all come from the arguments; query.artistIds is not read here.
    // The path has no user part, so this list is requested even without a user id.
    HttpRequest request;
    request.url = pathPrefix() + u"/Artists"_s;
    request.cancel = query.cancel;
    QueryItems &q = request.query;
    mbmusic::addQuery(q, u"ParentId"_s, query.parentId);
    mbmusic::addQuery(q, u"IncludeItemTypes"_s, u"MusicAlbum"_s);
    mbmusic::addQuery(q, u"EnableImageTypes"_s, mbmusic::kImageTypes);
    mbmusic::addQuery(q, u"Fields"_s, mbmusic::kShortFields);
    // The default applies only to an unset sort. A sort field that is set but empty is sent as it
    // is.
    mbmusic::addQuery(q, u"SortBy"_s, query.sortBy.value_or(u"SortName"_s));
    mbmusic::addQuery(q, u"SortOrder"_s, query.sortOrder.value_or(u"Ascending"_s));
    mbmusic::addQuery(q, u"Recursive"_s, u"true"_s);
    mbmusic::addQuery(q, u"ArtistType"_s, u"Artist,AlbumArtist"_s);
    mbmusic::addQuery(q, u"StartIndex"_s, mbmusic::startIndexOf(page, pageSize));
    mbmusic::addQuery(q, u"Limit"_s, QString::number(pageSize));
    mbmusic::addQuery(q, u"SearchTerm"_s, query.searchTerm);
    // The request is moved into the coroutine and this function returns its task directly, so no
    // reference to a local is left behind.
    return queryMusicList<ArtistBean>(u"queryArtists"_s, std::move(request), true, &mbmusic::readArtist);
}

QCoro::Task<DriverResult<QList<AlbumBean>>> MediaBrowserDriver::queryAlbums(int page, int pageSize,
                                                                            mbmusic::ListQuery query)
{
    // Unlike the artist list, this goes through the user's items and so needs a user id. It also
    // passes on query.artistIds, which narrows the list to the albums of those artists.
    HttpRequest request;
    request.url = musicItemsPath();
    request.cancel = query.cancel;
    QueryItems &q = request.query;
    mbmusic::addQuery(q, u"ParentId"_s, query.parentId);
    mbmusic::addQuery(q, u"IncludeItemTypes"_s, u"MusicAlbum"_s);
    mbmusic::addQuery(q, u"EnableImageTypes"_s, mbmusic::kImageTypes);
    mbmusic::addQuery(q, u"Fields"_s, mbmusic::kShortFields);
    mbmusic::addQuery(q, u"SortBy"_s, query.sortBy.value_or(u"SortName"_s));
    mbmusic::addQuery(q, u"SortOrder"_s, query.sortOrder.value_or(u"Ascending"_s));
    mbmusic::addQuery(q, u"Recursive"_s, u"true"_s);
    mbmusic::addQuery(q, u"ArtistIds"_s, query.artistIds);
    mbmusic::addQuery(q, u"StartIndex"_s, mbmusic::startIndexOf(page, pageSize));
    mbmusic::addQuery(q, u"Limit"_s, QString::number(pageSize));
    mbmusic::addQuery(q, u"SearchTerm"_s, query.searchTerm);
    return queryMusicList<AlbumBean>(u"queryAlbums"_s, std::move(request), true, &mbmusic::readAlbum);
}

// Sort and filter come as separate arguments: query.sortBy and query.sortOrder are not read, and
// no default replaces an unset sort. A caller that fills only the ListQuery gets no sort at all.
QCoro::Task<DriverResult<QList<MusicBean>>> MediaBrowserDriver::querySongs(std::optional<QString> filters, int page,
                                                                           int pageSize, std::optional<QString> sortBy,
                                                                           std::optional<QString> sortOrder,
                                                                           mbmusic::ListQuery query)
{
    HttpRequest request;
    request.url = musicItemsPath();
    request.cancel = query.cancel;
    QueryItems &q = request.query;
    mbmusic::addQuery(q, u"ParentId"_s, query.parentId);
    mbmusic::addQuery(q, u"IncludeItemTypes"_s, u"Audio"_s);
    mbmusic::addQuery(q, u"CollectionTypes"_s, u"music"_s);
    if (!isEmby())
        mbmusic::addQuery(q, u"ImageTypeLimit"_s, u"1"_s);
    mbmusic::addQuery(q, u"EnableImageTypes"_s, mbmusic::kImageTypes);
    // The field list and the cover rule below differ by server: Emby songs are asked for with
    // their media sources and show their own picture, Jellyfin songs ask for little and show the
    // album's.
    mbmusic::addQuery(q, u"Fields"_s, isEmby() ? mbmusic::kSongFields : u"ParentId"_s);
    mbmusic::addQuery(q, u"SortBy"_s, sortBy);
    mbmusic::addQuery(q, u"SortOrder"_s, sortOrder);
    mbmusic::addQuery(q, u"Filters"_s, filters);
    mbmusic::addQuery(q, u"Recursive"_s, u"true"_s);
    mbmusic::addQuery(q, u"ArtistIds"_s, query.artistIds);
    mbmusic::addQuery(q, u"StartIndex"_s, mbmusic::startIndexOf(page, pageSize));
    mbmusic::addQuery(q, u"Limit"_s, QString::number(pageSize));
    mbmusic::addQuery(q, u"SearchTerm"_s, query.searchTerm);
    const mbmusic::SongCover cover = isEmby() ? mbmusic::SongCover::Own : mbmusic::SongCover::Album;
    // The reader needs one more argument than queryMusicList hands over, so a lambda adds it.
    // `cover` is captured by value because the lambda runs after this function has returned.
    return queryMusicList<MusicBean>(u"querySongs"_s, std::move(request), false,
                                     [cover](const QJsonValue &entry, const mbmusic::Context &context, QString *error) {
                                         return mbmusic::readSong(entry, context, cover, error);
                                     });
}

// --- list operations ---------------------------------------------------------------------------------

QCoro::Task<DriverResult<QList<CategoryBean>>> MediaBrowserDriver::getMusicLibraries()
{
    // The answer lists the user's views of whatever kind; readMusicView keeps those whose
    // collection type is "music" and passes over the rest without a warning.
    HttpRequest request;
    request.url = pathPrefix() + u"/Users/"_s + userId() + u"/Views"_s;
    return queryMusicList<CategoryBean>(u"getMusicLibraries"_s, std::move(request), true, &mbmusic::readMusicView);
}

// The page and page size are ignored: each call asks for the first 50 playlists, so a second page
// would repeat the first.
QCoro::Task<DriverResult<QList<PlaylistBean>>> MediaBrowserDriver::getPlaylists(int, int)
{
    HttpRequest request;
    request.url = musicItemsPath();
    QueryItems &q = request.query;
    mbmusic::addQuery(q, u"ParentId"_s, std::nullopt);
    mbmusic::addQuery(q, u"IncludeItemTypes"_s, u"Playlist"_s);
    mbmusic::addQuery(q, u"EnableImageTypes"_s, mbmusic::kImageTypes);
    mbmusic::addQuery(q, u"Fields"_s, mbmusic::kSongFields);
    mbmusic::addQuery(q, u"SortBy"_s, u"IsFolder,Filename"_s);
    mbmusic::addQuery(q, u"SortOrder"_s, u"Ascending"_s);
    mbmusic::addQuery(q, u"Recursive"_s, u"true"_s);
    mbmusic::addQuery(q, u"StartIndex"_s, u"0"_s);
    mbmusic::addQuery(q, u"Limit"_s, u"50"_s);
    return queryMusicList<PlaylistBean>(u"getPlaylists"_s, std::move(request), false,
                                        [](const QJsonValue &entry, const mbmusic::Context &context, QString *error) {
                                            // The overview is left out of the list;
                                            // getPlaylistDetail reads it, and only for Emby.
                                            return mbmusic::readPlaylist(entry, context, false, error);
                                        });
}

QCoro::Task<DriverResult<QList<ArtistBean>>>
MediaBrowserDriver::getArtistList(std::optional<QString> parentId, int page, int pageSize, MusicQuery musicQuery)
{
    // Only the sort is taken from musicQuery; its parent id and artist ids have no effect, as the
    // parent comes in its own argument. An unset sort becomes name order in queryArtists.
    mbmusic::ListQuery query;
    query.parentId = std::move(parentId);
    query.sortBy = std::move(musicQuery.sortField);
    query.sortOrder = std::move(musicQuery.sortOrder);
    return queryArtists(page, pageSize, std::move(query));
}

QCoro::Task<DriverResult<QList<ArtistBean>>> MediaBrowserDriver::getRandomArtists(std::optional<QString> parentId, int,
                                                                                  int)
{
    // Page and page size are ignored. Each call asks for the first 50 of a random order, since
    // paging through an order that may change between calls could repeat or miss artists.
    mbmusic::ListQuery query;
    query.parentId = std::move(parentId);
    query.sortBy = u"Random"_s;
    query.sortOrder = u"Ascending"_s;
    return queryArtists(1, 50, std::move(query));
}

QCoro::Task<DriverResult<QList<AlbumBean>>> MediaBrowserDriver::getAlbumList(int page, int pageSize,
                                                                             MusicQuery musicQuery)
{
    // The list is always in name order: sort arguments are not passed on.
    mbmusic::ListQuery query;
    query.parentId = musicQuery.parentId;
    // Several ids go into one parameter: the list 12, 7 becomes "12,7". With no list the parameter
    // stays unset; an empty list gives an empty text instead.
    if (musicQuery.artistIds)
        query.artistIds = musicQuery.artistIds->join(u',');
    return queryAlbums(page, pageSize, std::move(query));
}

QCoro::Task<DriverResult<QList<AlbumBean>>> MediaBrowserDriver::getRandomAlbums(std::optional<QString> parentId, int,
                                                                                int)
{
    // As for random artists, the page arguments have no effect and 50 albums are asked for.
    mbmusic::ListQuery query;
    query.parentId = std::move(parentId);
    query.sortBy = u"Random"_s;
    query.sortOrder = u"Ascending"_s;
    return queryAlbums(1, 50, std::move(query));
}

QCoro::Task<DriverResult<QList<MusicBean>>> MediaBrowserDriver::getMusicList(QString filters, int page, int pageSize,
                                                                             QString sortField, QString sortOrder,
                                                                             MusicQuery musicQuery)
{
    // An album's songs are asked by parent id; the album id is not used.
    mbmusic::ListQuery query;
    // Filters and sort are plain strings here, so they reach querySongs as set values even when
    // empty; only the parent and the artists can be unset.
    query.parentId = musicQuery.parentId;
    if (musicQuery.artistIds)
        query.artistIds = musicQuery.artistIds->join(u',');
    return querySongs(std::move(filters), page, pageSize, std::move(sortField), std::move(sortOrder), std::move(query));
}

QCoro::Task<DriverResult<QList<MusicBean>>> MediaBrowserDriver::getMusicListByDate(std::optional<QString> parentId, int,
                                                                                   int)
{
    // Shown as the latest music: the newest first.
    MusicQuery query;
    query.parentId = std::move(parentId);
    // Fixed to one page of 50 whatever page the caller asked for.
    return getMusicList(u""_s, 1, 50, u"DateCreated,SortName"_s, u"Descending"_s, std::move(query));
}

QCoro::Task<DriverResult<QList<MusicBean>>> MediaBrowserDriver::getRecentlyPlayed(std::optional<QString> parentId,
                                                                                  int page, int pageSize)
{
    mbmusic::ListQuery query;
    query.parentId = std::move(parentId);
    // The filter keeps unplayed songs out of the list. Here the page arguments are used, so the
    // caller can go on to older plays.
    return querySongs(u"IsPlayed"_s, page, pageSize, u"DatePlayed"_s, u"Descending"_s, std::move(query));
}

QCoro::Task<DriverResult<QList<MusicBean>>> MediaBrowserDriver::getRandomPlayList()
{
    // The query is left at its default, so the songs are drawn from no particular parent.
    return querySongs(u""_s, 1, 100, u"Random"_s, u"Ascending"_s);
}

// Runs the artist, album and song queries for one keyword and joins their answers. It succeeds as
// soon as one list holds something. Three failures and three empty answers end in the same plain
// failure, so the caller cannot tell "nothing found" from "server not reached".
QCoro::Task<DriverResult<MusicSearchResultBean>> MediaBrowserDriver::search(CancelTokenPtr cancel, QString keyword)
{
    const auto guard = keepAlive();
    mbmusic::ListQuery query;
    // The same query, with its keyword and cancel token, is copied into the three calls, so one
    // token covers the whole search. It must not be moved before the last of them.
    query.searchTerm = keyword;
    query.cancel = cancel;
    // One query at a time: the three are not sent side by side. A failed one leaves its list unset
    // and its error goes no further.
    MusicSearchResultBean result;
    DriverResult<QList<ArtistBean>> artists = co_await queryArtists(1, 100, query);
    // Keeps two cases apart in the result: an unset list means the query failed, an empty one that
    // it found nothing.
    if (artists.success)
        result.artists = std::move(artists.data).value_or(QList<ArtistBean>());
    DriverResult<QList<AlbumBean>> albums = co_await queryAlbums(1, 100, query);
    if (albums.success)
        result.albums = std::move(albums.data).value_or(QList<AlbumBean>());
    DriverResult<QList<MusicBean>> songs = co_await querySongs(u""_s, 1, 100, u"SortName"_s, u"Ascending"_s, query);
    if (songs.success)
        result.songs = std::move(songs.data).value_or(QList<MusicBean>());
    // The list may be unset, so that is tested before looking inside.
    const auto found = [](const auto &list) { return list && !list->isEmpty(); };
    if (!found(result.artists) && !found(result.albums) && !found(result.songs))
        co_return DriverResult<MusicSearchResultBean>::fail();
    co_return DriverResult<MusicSearchResultBean>::ok(std::move(result));
}

// --- details ------------------------------------------------------------------------------------------

QCoro::Task<DriverResult<ArtistBean>> MediaBrowserDriver::getArtistDetail(QString artistId)
{
    // Three requests in turn: the artist, the top songs, then up to 300 albums. Only the first one
    // is essential; if songs or albums fail, that list stays unset and the artist is still
    // returned.
    const auto guard = keepAlive();
    HttpRequest request = mbmusic::detailRequest(musicItemsPath() + u'/' + artistId, true);
    Failure failure;
    const std::optional<QJsonObject> item = co_await getMusicItem(u"getArtistDetail"_s, std::move(request), true,
                                                                  EmptyAnswer::Fails, &failure);
    if (!item)
        co_return failed<ArtistBean>(failure);
    // Cannot fail at this point, because getMusicItem has already made sure the item is an object.
    ArtistBean artist = mbmusic::readArtistDetail(*item, musicContext());

    // Passed by copy to both calls, as each takes its query by value.
    MusicQuery byArtist;
    byArtist.artistIds = QStringList{artistId};
    const DriverResult<QList<MusicBean>> songs = co_await mbmusic::topSongs(*this, byArtist);
    if (songs.success)
        artist.songs = *songs.data;
    const DriverResult<QList<AlbumBean>> albums = co_await getAlbumList(1, 300, byArtist);
    if (albums.success)
        artist.albums = *albums.data;
    co_return DriverResult<ArtistBean>::ok(artist);
}

QCoro::Task<DriverResult<AlbumBean>> MediaBrowserDriver::getAlbumDetail(QString albumId)
{
    // The album comes first and must be readable; its songs are an extra whose failure leaves the
    // list unset.
    const auto guard = keepAlive();
    HttpRequest request = mbmusic::detailRequest(musicItemsPath() + u'/' + albumId, true);
    Failure failure;
    const std::optional<QJsonObject> item = co_await getMusicItem(u"getAlbumDetail"_s, std::move(request), true,
                                                                  EmptyAnswer::Fails, &failure);
    if (!item)
        co_return failed<AlbumBean>(failure);
    QString error;
    // Can fail on a valid object, when its "ArtistItems" is not a list; the reader's text then
    // becomes the reason of the failure.
    std::optional<AlbumBean> album = mbmusic::readAlbum(*item, musicContext(), &error);
    if (!album)
        co_return failed<AlbumBean>(otherFailure(u"getAlbumDetail"_s, error));

    MusicQuery inAlbum;
    // The album's id goes in as the parent, since getMusicList does not look at an album id. The
    // songs therefore arrive by play count and then name, not in track order.
    inAlbum.parentId = albumId;
    const DriverResult<QList<MusicBean>> songs = co_await mbmusic::topSongs(*this, inAlbum);
    if (songs.success)
        album->songs = *songs.data;
    co_return DriverResult<AlbumBean>::ok(*album);
}

QCoro::Task<DriverResult<PlaylistBean>> MediaBrowserDriver::getPlaylistDetail(QString playlistId)
{
    // Stricter than the artist and album details: a playlist whose songs cannot be fetched fails
    // as a whole.
    const auto guard = keepAlive();
    HttpRequest request = mbmusic::detailRequest(musicItemsPath() + u'/' + playlistId, false);
    Failure failure;
    const std::optional<QJsonObject> item = co_await getMusicItem(u"getPlaylistDetail"_s, std::move(request), false,
                                                                  EmptyAnswer::Fails, &failure);
    if (!item)
        co_return failed<PlaylistBean>(failure);
    QString error;
    std::optional<PlaylistBean> playlist = mbmusic::readPlaylist(*item, musicContext(), isEmby(), &error);
    if (!playlist)
        co_return failed<PlaylistBean>(otherFailure(u"getPlaylistDetail"_s, error));

    // Sent without sort or limit, so the order and number of songs are left to the server. The
    // songs use their own pictures on both servers, unlike a Jellyfin song list.
    HttpRequest songsRequest;
    songsRequest.url = musicItemsPath();
    mbmusic::addQuery(songsRequest.query, u"ParentId"_s, playlistId);
    mbmusic::addQuery(songsRequest.query, u"Fields"_s, u"ShareLevel"_s);
    const DriverResult<QList<MusicBean>> songs =
        co_await queryMusicList<MusicBean>(u"getPlaylistDetail"_s, std::move(songsRequest), false,
                                           [](const QJsonValue &entry, const mbmusic::Context &context, QString *e) {
                                               return mbmusic::readSong(entry, context, mbmusic::SongCover::Own, e);
                                           });
    // Passes on the failure of the song query, so the caller sees its cause and not a general one.
    if (!songs.success)
        co_return DriverResult<PlaylistBean>::failedAs(songs);
    playlist->songs = *songs.data;
    co_return DriverResult<PlaylistBean>::ok(*playlist);
}

// Completes a song the caller already holds: the record comes in by value, gets its lyrics and
// stream address, and is returned with its other fields as they were. The item fetched here is
// used only for its media sources.
QCoro::Task<DriverResult<MusicBean>> MediaBrowserDriver::getMusicDetail(MusicBean music)
{
    const auto guard = keepAlive();
    const QString songId = music.idText();
    HttpRequest request;
    request.url = musicItemsPath() + u'/' + songId;
    if (isEmby())
        mbmusic::addQuery(request.query, u"ExcludeFields"_s, mbmusic::kDetailExcludes);
    Failure failure;
    // Emby reads a song answered with nothing as a song without sources; Jellyfin fails it.
    const EmptyAnswer empty = isEmby() ? EmptyAnswer::GoesOn : EmptyAnswer::FromAnswer;
    const std::optional<QJsonObject> item = co_await getMusicItem(u"getMusicDetail"_s, std::move(request), true, empty,
                                                                  &failure);
    if (!item)
        co_return failed<MusicBean>(failure);
    const QJsonValue sources = item->value(u"MediaSources"_s);
    // Without sources the song is returned as it came and counts as a success, its address
    // untouched. An empty Emby answer ends here, having been read as an empty object.
    if (sources.isUndefined() || sources.isNull())
        co_return DriverResult<MusicBean>::ok(music);
    // Stricter than the case above: sources that are present but unusable are a failure. The
    // emptiness test must stand before first(), which needs an element. Later sources are not
    // looked at.
    if (!sources.isArray() || sources.toArray().isEmpty() || !sources.toArray().first().isObject())
        co_return failed<MusicBean>(otherFailure(u"getMusicDetail"_s, u"\"MediaSources\" holds no source"_s));
    const QJsonObject source = sources.toArray().first().toObject();
    const QString sourceId = JsonUtil::toStr(source.value(u"Id"_s));

    // The last subtitle stream decides; a failed fetch leaves no lyrics.
    for (const QJsonValue &stream : JsonUtil::getList(source, u"MediaStreams"_s)) {
        if (JsonUtil::getString(stream, u"Type"_s) != u"Subtitle"_s)
            continue;
        const int index = JsonUtil::getInt(stream, u"Index"_s);
        // Awaited one after another, and the result is written for each subtitle stream: if stream
        // 2 gives lyrics and stream 3 then fails, the song ends up with none.
        const DriverResult<QString> lyrics = co_await getLyrics(sourceId, music, index);
        music.lyrics = lyrics.success ? lyrics.data : std::nullopt;
    }

    // For song 42 the address ends in "/Audio/42/stream", followed for Emby by the extension, such
    // as ".mp3", and then by the query. The extension has to be added before the "?".
    QString address = library().urlText() + pathPrefix() + u"/Audio/"_s + songId + u"/stream"_s;
    if (isEmby()) {
        const QString extension = mbmusic::streamExtension(source.value(u"Container"_s));
        AppLogger::debug(u"音频文件格式=> "_s + extension);
        address += extension;
    }
    // The token is part of the address, so the address must be treated as a secret, for instance
    // when logging. Both values are encoded so that a "&" or "=" in them cannot break the query. A
    // missing token leaves an empty value.
    address += u"?static=true&MediaSourceId="_s + mbmusic::uriPart(sourceId) + u'&' + tokenQueryKey() + u'='
               + mbmusic::uriPart(accessToken().value_or(QString()));
    music.url = address;
    co_return DriverResult<MusicBean>::ok(music);
}

// Fetches one subtitle stream as JSON and turns it into LRC text. The song supplies the id for the
// path and the title, artists and album for the head of the text. Success with an empty text means
// there are no timed events to read; failure means the answer could not be used.
QCoro::Task<DriverResult<QString>> MediaBrowserDriver::getLyrics(QString mediaSourceId, MusicBean song, int streamIndex)
{
    using R = DriverResult<QString>;
    const auto guard = keepAlive();
    const QString operation = u"getLyrics"_s;
    HttpRequest request;
    request.url = pathPrefix() + u"/Items/"_s + song.idText() + u'/' + mediaSourceId + u"/Subtitles/"_s
                  + QString::number(streamIndex) + u"/Stream.js"_s;
    const Sent s = co_await send(std::move(request));
    if (!s.response.valid) {
        AppLogger::error(driverName() + u' ' + operation + u" => "_s + errorText(s.response));
        co_return failed<QString>(httpFailure(operation, s, FailureStyle::HttpMapping));
    }
    const bool emptyBody = s.response.body.trimmed().isEmpty();
    // An empty body is a failure only for Emby. For Jellyfin it goes on as an empty object, has no
    // "TrackEvents" and ends as a success with empty lyrics.
    if (s.response.status != 200 || (isEmby() && emptyBody))
        co_return failed<QString>(fromAnswer(s.response));
    const std::optional<QJsonObject> body = mbmusic::musicBodyObject(s.response.body);
    if (!body)
        co_return failed<QString>(otherFailure(operation, u"the answer is not a JSON object"_s));
    const QJsonValue events = body->value(u"TrackEvents"_s);
    if (events.isUndefined() || events.isNull())
        co_return R::ok(QString());
    if (!events.isArray())
        co_return failed<QString>(otherFailure(operation, u"\"TrackEvents\" is not a list"_s));
    QString error;
    // One event without a start time spoils the whole text, so no partial lyrics are returned.
    const std::optional<QString> text = mbmusic::lrcText(song, events.toArray(), &error);
    if (!text)
        co_return failed<QString>(otherFailure(operation, error));
    co_return R::ok(*text);
}
