#include "library/records/musicbean.h"

#include "core/json/jsonutil.h"
#include "library/records/beanjson.h"

#include <QStringList>

using namespace Qt::StringLiterals;
using namespace BeanJson;

OrderedJson ArtistBean::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.insert(u"libraryId"_s, libraryId);
    o.insert(u"name"_s, name);
    o.insert(u"id"_s, id);
    o.insert(u"cover"_s, cover);
    o.insert(u"content"_s, content);
    o.insert(u"musicSize"_s, musicSize);
    return o;
}

std::optional<ArtistBean> ArtistBean::fromJson(const QJsonValue &value)
{
    const std::optional<QJsonObject> o = asObject(value);
    if (!o)
        return std::nullopt;
    const std::optional<qint64> libraryId = strictInt(*o, u"libraryId"_s);
    if (!libraryId)
        return std::nullopt;
    ArtistBean b;
    b.libraryId = *libraryId;
    b.name = optString(*o, u"name"_s);
    b.id = optString(*o, u"id"_s);
    b.cover = optString(*o, u"cover"_s);
    b.content = optString(*o, u"content"_s);
    b.musicSize = optInt(*o, u"musicSize"_s);
    return b;
}

bool ArtistBean::operator==(const ArtistBean &) const = default;

QString joinArtistNames(const QList<ArtistBean> &artists)
{
    QStringList names;
    for (const ArtistBean &a : artists)
        if (a.name && !a.name->isEmpty())
            names << *a.name;
    return names.join(u'/');
}

QString MusicBean::artistNames() const
{
    return artist ? joinArtistNames(*artist) : QString();
}

OrderedJson MusicBean::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.insert(u"libraryId"_s, libraryId);
    o.insert(u"libraryName"_s, libraryName);
    o.insert(u"name"_s, name);
    o.insert(u"id"_s, id);
    o.insert(u"cover"_s, cover);
    o.insert(u"coverId"_s, coverId);
    o.insert(u"duration"_s, duration);
    o.insert(u"type"_s, type);
    o.insert(u"artist"_s, toJsonArray(artist));
    o.insert(u"album"_s, album);
    o.insert(u"albumId"_s, albumId);
    o.insert(u"url"_s, url);
    o.insert(u"urlId"_s, urlId);
    o.insert(u"lyrics"_s, lyrics);
    o.insert(u"lyricsId"_s, lyricsId);
    o.insert(u"year"_s, year);
    o.insert(u"playSessionId"_s, playSessionId);
    return o;
}

std::optional<MusicBean> MusicBean::fromJson(const QJsonValue &value)
{
    const std::optional<QJsonObject> o = asObject(value);
    if (!o)
        return std::nullopt;
    const std::optional<qint64> libraryId = strictInt(*o, u"libraryId"_s);
    const QJsonValue libraryName = o->value(u"libraryName"_s);
    if (!libraryId || !libraryName.isString())
        return std::nullopt;
    MusicBean b;
    b.libraryId = *libraryId;
    b.libraryName = libraryName.toString();
    b.name = optString(*o, u"name"_s);
    b.id = optString(*o, u"id"_s);
    b.cover = optString(*o, u"cover"_s);
    b.coverId = optString(*o, u"coverId"_s);
    b.duration = optInt(*o, u"duration"_s);
    b.type = optString(*o, u"type"_s);
    b.artist = optListOf<ArtistBean>(*o, u"artist"_s);
    b.album = optString(*o, u"album"_s);
    b.albumId = optString(*o, u"albumId"_s);
    b.url = optString(*o, u"url"_s);
    b.urlId = optString(*o, u"urlId"_s);
    b.lyrics = optString(*o, u"lyrics"_s);
    b.lyricsId = optString(*o, u"lyricsId"_s);
    b.year = optString(*o, u"year"_s);
    b.playSessionId = optString(*o, u"playSessionId"_s);
    return b;
}

OrderedJson AlbumBean::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.insert(u"name"_s, name);
    o.insert(u"id"_s, id);
    o.insert(u"description"_s, description);
    o.insert(u"cover"_s, cover);
    o.insert(u"libraryId"_s, libraryId);
    o.insert(u"artists"_s, toJsonArray(artists));
    o.insert(u"songs"_s, toJsonArray(songs));
    return o;
}

std::optional<AlbumBean> AlbumBean::fromJson(const QJsonValue &value)
{
    const std::optional<QJsonObject> o = asObject(value);
    if (!o)
        return std::nullopt;
    AlbumBean b;
    b.name = optString(*o, u"name"_s);
    b.id = optString(*o, u"id"_s);
    b.description = optString(*o, u"description"_s);
    b.cover = optString(*o, u"cover"_s);
    b.libraryId = JsonUtil::getInt64(*o, u"libraryId"_s, 0);
    b.artists = listOf<ArtistBean>(o->value(u"artists"_s));
    b.songs = listOf<MusicBean>(o->value(u"songs"_s));
    return b;
}

OrderedJson PlaylistBean::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.insert(u"name"_s, name);
    o.insert(u"id"_s, id);
    o.insert(u"overview"_s, overview);
    o.insert(u"cover"_s, cover);
    o.insert(u"libraryId"_s, libraryId);
    o.insert(u"songs"_s, toJsonArray(songs));
    return o;
}

std::optional<PlaylistBean> PlaylistBean::fromJson(const QJsonValue &value)
{
    const std::optional<QJsonObject> o = asObject(value);
    if (!o)
        return std::nullopt;
    PlaylistBean b;
    b.name = optString(*o, u"name"_s);
    b.id = optString(*o, u"id"_s);
    b.overview = optString(*o, u"overview"_s);
    b.cover = optString(*o, u"cover"_s);
    b.libraryId = JsonUtil::getInt64(*o, u"libraryId"_s, 0);
    b.songs = listOf<MusicBean>(o->value(u"songs"_s));
    return b;
}

OrderedJson MusicSearchResultBean::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.insert(u"songs"_s, toJsonArray(songs));
    o.insert(u"artists"_s, toJsonArray(artists));
    o.insert(u"albums"_s, toJsonArray(albums));
    return o;
}

std::optional<MusicSearchResultBean> MusicSearchResultBean::fromJson(const QJsonValue &value)
{
    const std::optional<QJsonObject> o = asObject(value);
    if (!o)
        return std::nullopt;
    return MusicSearchResultBean{optListOf<MusicBean>(*o, u"songs"_s), optListOf<ArtistBean>(*o, u"artists"_s),
                                 optListOf<AlbumBean>(*o, u"albums"_s)};
}
