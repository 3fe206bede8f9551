// The music side of the fake Emby and Jellyfin servers, after their public REST documents:
// "/Artists", the user's items filtered by IncludeItemTypes ("MusicAlbum", "Audio", "Playlist"),
// ParentId and ArtistIds and paged by StartIndex and Limit, single items, and the subtitle
// streams ("/Items/<id>/<source>/Subtitles/<index>/Stream.js") whose TrackEvents carry lyrics, and
// the audio stream ("/Audio/<id>/stream[.ext]").

#include "support/fakemediabrowserserver.h"

#include "support/mediastreams.h"

#include <QJsonDocument>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace fakemusic {

// Shared by the plain answer and the file route, so both accept the same paths. It expects the
// path without the server prefix; the extension may be missing and is lower case:
// "/Audio/so1/stream" and "/Audio/so1/stream.mp3" match, "/Audio/so1/stream.MP3" does not.
const QRegularExpression &streamPath()
{
    static const QRegularExpression stream(u"^/Audio/[^/]+/stream(\\.[a-z0-9]+)?$"_s);
    return stream;
}

FixtureResponse answer(const QJsonObject &o)
{
    return FixtureResponse::json(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QJsonObject artistRef(const QString &id, const QString &name)
{
    return QJsonObject{{u"Id"_s, id}, {u"Name"_s, name}};
}

// The page StartIndex / Limit of `items` with the total count.
FixtureResponse page(const FixtureRequest &r, const QJsonArray &items)
{
    // A missing StartIndex converts to 0, the first entry.
    const int start = r.queryValue(u"StartIndex"_s).toInt();
    // A missing or empty Limit means 100. Text that is not a number converts to 0 and gives an
    // empty page.
    const int limit = r.query.hasQueryItem(u"Limit"_s) && !r.queryValue(u"Limit"_s).isEmpty()
                          ? r.queryValue(u"Limit"_s).toInt()
                          : 100;
    QJsonArray out;
    // The sum is made in qsizetype so that a large start plus limit cannot overflow int. With
    // three songs, StartIndex=2 and Limit=5 the end is min(3, 7) = 3, so one song is sent; a start
    // past the end gives an empty page.
    for (qsizetype n = start; n < std::min<qsizetype>(items.size(), qsizetype(start) + limit); ++n)
        out.append(items.at(n));
    // The total counts the entries before paging, so a client can tell whether more pages follow.
    return answer(QJsonObject{{u"Items"_s, out}, {u"TotalRecordCount"_s, items.size()}});
}

// True when at least one artist of the item is in the comma-separated ids: "ar1,ar3" accepts songs
// of either. An empty list matches nothing, so callers must test for "no filter" before calling.
bool hasArtist(const QJsonObject &item, const QString &artistIds)
{
    const QStringList wanted = artistIds.split(u',', Qt::SkipEmptyParts);
    for (const QJsonValue &a : item.value(u"ArtistItems"_s).toArray())
        if (wanted.contains(a.toObject().value(u"Id"_s).toString()))
            return true;
    return false;
}

// Builds a song whose image tags and source id derive from its ids: "so1" on "al1" gets "st-so1",
// "src-so1" and "pt-al1". Ticks are 100 nanoseconds, so 2'230'000'000 is 223 seconds.
QJsonObject song(const QString &id, const QString &name, qint64 ticks, const QJsonArray &artists, const QString &album,
                 const QString &albumId, const QString &container, const QJsonArray &streams)
{
    return QJsonObject{{u"Id"_s, id},
                       {u"Name"_s, name},
                       {u"Type"_s, u"Audio"_s},
                       {u"RunTimeTicks"_s, ticks},
                       {u"ArtistItems"_s, artists},
                       {u"Album"_s, album},
                       {u"AlbumId"_s, albumId},
                       {u"AlbumPrimaryImageTag"_s, u"pt-"_s + albumId},
                       {u"ImageTags"_s, QJsonObject{{u"Primary"_s, u"st-"_s + id}}},
                       {u"MediaSources"_s, QJsonArray{QJsonObject{{u"Id"_s, u"src-"_s + id},
                                                                  {u"Container"_s, container},
                                                                  {u"MediaStreams"_s, streams}}}}};
}

} // namespace fakemusic

// Fills the lists that musicAnswer and musicUserItems read. The ids must agree across them: a
// song's AlbumId and ArtistItems are what the filters compare, and a lyrics key is made of a song
// id and a stream index.
void FakeMediaBrowserServer::addMusicDefaults()
{
    // The second artist has no ImageTags, which gives clients the case of an artist without a
    // picture.
    m_artists = QJsonArray{QJsonObject{{u"Id"_s, u"ar1"_s},
                                       {u"Name"_s, u"Adele"_s},
                                       {u"ImageTags"_s, QJsonObject{{u"Primary"_s, u"at1"_s}}}},
                           QJsonObject{{u"Id"_s, u"ar2"_s}, {u"Name"_s, u"Nameless"_s}},
                           QJsonObject{{u"Id"_s, u"ar3"_s},
                                       {u"Name"_s, u"Sade"_s},
                                       {u"ImageTags"_s, QJsonObject{{u"Primary"_s, u"at3"_s}}}}};
    // The first album carries two different tags, "pt-al1" and "it-al1", so the image address a
    // client builds shows which one it took. The second has an empty tag and no ImageTags, so it
    // has no cover to offer.
    m_albums = QJsonArray{QJsonObject{{u"Id"_s, u"al1"_s},
                                      {u"Name"_s, u"25"_s},
                                      {u"Type"_s, u"MusicAlbum"_s},
                                      {u"ArtistItems"_s, QJsonArray{fakemusic::artistRef(u"ar1"_s, u"Adele"_s)}},
                                      {u"PrimaryImageItemId"_s, u"al1"_s},
                                      {u"PrimaryImageTag"_s, u"pt-al1"_s},
                                      {u"ImageTags"_s, QJsonObject{{u"Primary"_s, u"it-al1"_s}}}},
                          QJsonObject{{u"Id"_s, u"al2"_s},
                                      {u"Name"_s, u"Diamond Life"_s},
                                      {u"Type"_s, u"MusicAlbum"_s},
                                      {u"ArtistItems"_s, QJsonArray{fakemusic::artistRef(u"ar3"_s, u"Sade"_s)}},
                                      {u"PrimaryImageItemId"_s, u"al2"_s},
                                      {u"PrimaryImageTag"_s, u""_s}}};
    // The subtitle stream's Index 2 is the number a client puts in the lyrics path, and it must
    // match the "so1/2" key below. Its Extradata text differs from the track events, so a test can
    // see which of the two was used.
    const QJsonArray lyricStreams{QJsonObject{{u"Type"_s, u"Audio"_s}, {u"Index"_s, 0}, {u"Codec"_s, u"flac"_s}},
                                  QJsonObject{{u"Type"_s, u"Subtitle"_s},
                                              {u"Index"_s, 2},
                                              {u"Title"_s, u"Lyrics"_s},
                                              {u"Extradata"_s, u"[00:01.00]Hello from the list"_s}}};
    // The three songs differ in their sources: one has a two-name container and a lyrics stream,
    // one a single audio stream without a codec, and one a "strm" container with no streams.
    m_songs = QJsonArray{// 245.9999999 seconds.
                         fakemusic::song(u"so1"_s, u"Hello"_s, 2'459'999'999LL,
                                         QJsonArray{fakemusic::artistRef(u"ar1"_s, u"Adele"_s)}, u"25"_s, u"al1"_s,
                                         u"flac,ogg"_s, lyricStreams),
                         fakemusic::song(u"so2"_s, u"Send My Love"_s, 2'230'000'000LL,
                                         QJsonArray{fakemusic::artistRef(u"ar1"_s, u"Adele"_s)}, u"25"_s, u"al1"_s,
                                         u"mp3"_s, QJsonArray{QJsonObject{{u"Type"_s, u"Audio"_s}, {u"Index"_s, 0}}}),
                         fakemusic::song(u"so3"_s, u"Smooth Operator"_s, 2'980'000'000LL,
                                         QJsonArray{fakemusic::artistRef(u"ar3"_s, u"Sade"_s)}, u"Diamond Life"_s,
                                         u"al2"_s, u"strm"_s, QJsonArray())};
    // The playlists name no songs of their own; musicUserItems answers the whole song list for
    // either of them.
    m_playlists = QJsonArray{QJsonObject{{u"Id"_s, u"pl1"_s},
                                         {u"Name"_s, u"Evening"_s},
                                         {u"ImageTags"_s, QJsonObject{{u"Primary"_s, u"pt-pl1"_s}}}},
                             QJsonObject{{u"Id"_s, u"pl2"_s}, {u"Name"_s, u"Unnamed cover"_s}}};
    // These entries answer single-item requests. Songs need none, because the lookup goes on to
    // the song list when this map has no match.
    m_musicItems.insert(u"ar1"_s, QJsonObject{{u"Id"_s, u"ar1"_s},
                                              {u"Name"_s, u"Adele"_s},
                                              {u"Type"_s, u"MusicArtist"_s},
                                              {u"ChildCount"_s, 2},
                                              {u"ImageTags"_s, QJsonObject{{u"Primary"_s, u"at1"_s}}}});
    m_musicItems.insert(u"al1"_s, m_albums.at(0).toObject());
    m_musicItems.insert(u"pl1"_s, QJsonObject{{u"Id"_s, u"pl1"_s},
                                              {u"Name"_s, u"Evening"_s},
                                              {u"Type"_s, u"Playlist"_s},
                                              {u"Overview"_s, u"Calm songs"_s},
                                              {u"ImageTags"_s, QJsonObject{{u"Primary"_s, u"pt-pl1"_s}}}});
    // The key is "<item id>/<stream index>", as musicAnswer builds it from the request path. The
    // second line starts at 754'300'000 ticks, which is 75.43 seconds.
    m_tracks.insert(u"so1/2"_s,
                    QJsonObject{{u"TrackEvents"_s, QJsonArray{QJsonObject{{u"Id"_s, u"1"_s},
                                                                          {u"StartPositionTicks"_s, 0},
                                                                          {u"Text"_s, u"Hello, it's me"_s}},
                                                              QJsonObject{{u"Id"_s, u"2"_s},
                                                                          {u"StartPositionTicks"_s, 754'300'000LL},
                                                                          {u"Text"_s, u"I was wondering"_s}}}}});
}

// Serves a real file for the audio paths. This handler does not pass through handle(), so it makes
// the token and path checks itself.
void FakeMediaBrowserServer::setStreamFile(const QString &path)
{
    const FixtureServer::StreamHandler file = MediaStreams::file(path, 1.0, "audio/mpeg");
    m_server.streamRoute("GET", prefix() + u"/Audio/*"_s, [this, file](const FixtureRequest &r, QTcpSocket *socket) {
        const QString token = tokenOf(r);
        // The token list is read at each request, so tokens expired after this route was set are
        // refused here too.
        if (token.isEmpty() || !m_validTokens.contains(token))
            return MediaStreams::answerWhole(socket, 401, "text/plain", "Unauthorized");
        // The pattern was written for paths without the prefix, so the prefix is cut off before
        // matching.
        if (!fakemusic::streamPath().match(r.path.mid(prefix().size())).hasMatch())
            return MediaStreams::answerWhole(socket, 404, "text/plain", "not found");
        file(r, socket);
    });
}

// Answers the music requests among those handle() has already checked for a token; `path` has no
// prefix. An empty optional means "not a music request" and lets handle() go on to its other
// answers, while a 404 returned from here is final.
std::optional<FixtureResponse> FakeMediaBrowserServer::musicAnswer(const FixtureRequest &r, const QString &path)
{
    // Artists are paged but not filtered, so other query values have no effect.
    if (path == u"/Artists"_s)
        return fakemusic::page(r, m_artists);
    // The song's file: a few bytes of a FLAC header, only with a valid token (checked before).
    if (fakemusic::streamPath().match(path).hasMatch())
        return FixtureResponse{200, {{"Content-Type", "audio/flac"}}, QByteArray("fLaC\0\0\0\x22", 8)};
    static const QRegularExpression subtitle(u"^/Items/([^/]+)/([^/]+)/Subtitles/(\\d+)/Stream\\.js$"_s);
    if (const QRegularExpressionMatch m = subtitle.match(path); m.hasMatch()) {
        // The middle capture, the source id, is not compared:
        // "/Items/so1/src-so1/Subtitles/2/Stream.js" and the same path with another source both
        // look up "so1/2".
        const auto track = m_tracks.constFind(m.captured(1) + u'/' + m.captured(3));
        if (track == m_tracks.constEnd())
            return FixtureResponse::text("not found", 404);
        return fakemusic::answer(*track);
    }
    // The user id in the path is not compared with the token's user, so all users share one music
    // library.
    static const QRegularExpression users(u"^/Users/[^/]+/(.+)$"_s);
    if (const QRegularExpressionMatch m = users.match(path); m.hasMatch())
        return musicUserItems(r, m.captured(1));
    return std::nullopt;
}

// Answers the part of the path after the user id. It runs before userItems, so whatever it answers
// never reaches the general item code, and an empty optional passes the request on.
std::optional<FixtureResponse> FakeMediaBrowserServer::musicUserItems(const FixtureRequest &r, const QString &rest)
{
    // Both servers answer the views under "Views".
    if (rest == u"Views"_s)
        return fakemusic::answer(QJsonObject{{u"Items"_s, viewItems()}});
    // "Items/Resume" and "Items/Latest" also pass here, read as the ids "Resume" and "Latest".
    // Without entries of those names they yield the empty optional and userItems answers them.
    if (rest.startsWith(u"Items/"_s)) {
        const QString id = rest.mid(6);
        // The map is searched first, so an entry in it wins over a song with the same id.
        if (const auto found = m_musicItems.constFind(id); found != m_musicItems.constEnd())
            return fakemusic::answer(*found);
        // A single song keeps its MediaSources whatever Fields says, unlike the song list below.
        for (const QJsonValue &s : m_songs)
            if (s.toObject().value(u"Id"_s).toString() == id)
                return fakemusic::answer(s.toObject());
        return std::nullopt;
    }
    if (rest != u"Items"_s)
        return std::nullopt;
    // The value is compared as a whole, so a list such as "MusicAlbum,Audio" matches none of the
    // music cases and goes to the general page.
    const QString types = r.queryValue(u"IncludeItemTypes"_s);
    // The music view holds everything; another parent is an album or a playlist.
    QString parentId = r.queryValue(u"ParentId"_s);
    // An empty parent switches the album filter off; left as it is, the view's id would match no
    // song's AlbumId.
    if (parentId == u"v-music"_s)
        parentId.clear();
    const QString artistIds = r.queryValue(u"ArtistIds"_s);
    // Set when no type is asked for and the parent is a known playlist. "ParentId=pl1" alone
    // therefore lists songs, while the same parent with type "Audio" is compared with album ids
    // and finds none of the built-in songs.
    bool playlistSongs = false;
    for (const QJsonValue &p : m_playlists)
        playlistSongs = playlistSongs || (types.isEmpty() && p.toObject().value(u"Id"_s).toString() == parentId);
    // Albums are filtered by artist alone; the parent is not looked at.
    if (types == u"MusicAlbum"_s) {
        QJsonArray out;
        for (const QJsonValue &a : m_albums)
            if (artistIds.isEmpty() || fakemusic::hasArtist(a.toObject(), artistIds))
                out.append(a);
        return fakemusic::page(r, out);
    }
    if (types == u"Playlist"_s)
        return fakemusic::page(r, m_playlists);
    // Film and series queries leave here and get the general page from userItems.
    if (types != u"Audio"_s && !playlistSongs)
        return std::nullopt;
    // Media sources come only when asked for by Fields.
    const bool withSources = r.queryValue(u"Fields"_s).split(u',').contains(u"MediaSources"_s);
    QJsonArray out;
    // Each song is changed in a copy, so leaving out its sources does not touch the stored list.
    for (const QJsonValue &value : m_songs) {
        QJsonObject s = value.toObject();
        // ParentId=al1 keeps "so1" and "so2". Playlist songs skip this test, because their parent
        // is a playlist and not an album.
        if (!playlistSongs && !parentId.isEmpty() && s.value(u"AlbumId"_s).toString() != parentId)
            continue;
        // A song must pass both filters when both are given, and this one holds for playlist songs
        // too.
        if (!artistIds.isEmpty() && !fakemusic::hasArtist(s, artistIds))
            continue;
        if (!withSources)
            s.remove(u"MediaSources"_s);
        // An entry that is not an object is sent unchanged when no filter is on, so a test can
        // feed the client a malformed list. Sending `s` would turn it into "{}".
        out.append(value.isObject() ? QJsonValue(s) : value);
    }
    // Paging comes after the filters, so the total counts matching songs and not the whole
    // library.
    return fakemusic::page(r, out);
}
