/*
 * Turns the video library records into JSON and back. Both directions walk the same tree: a page
 * holds videos, a video its groups, a group its entries, an entry its links, and a link its
 * subtitles and streams. On the way in, a value that asObject does not accept gives nullopt for
 * that record, while each field is read on its own through a helper, so fields do not make a
 * record fail. The key texts are the stored form, so a key has to change in toJson and fromJson
 * together.
 */
#include "library/records/videobean.h"

#include "core/json/jsonutil.h"
#include "library/records/beanjson.h"

#include <cmath>

using namespace Qt::StringLiterals;
using namespace BeanJson;

OrderedJson GenreBean::toJson() const
{
    return OrderedJson::object().insert(u"name"_s, name);
}

std::optional<GenreBean> GenreBean::fromJson(const QJsonValue &value)
{
    const std::optional<QJsonObject> o = asObject(value);
    if (!o)
        return std::nullopt;
    return GenreBean{string(*o, u"name"_s)};
}

OrderedJson PersonBean::toJson() const
{
    return OrderedJson::object().insert(u"name"_s, name).insert(u"avatar"_s, avatar);
}

// Serves the cast and the crew alike, because ActorBean and DirectorBean are aliases of this one
// type.
std::optional<PersonBean> PersonBean::fromJson(const QJsonValue &value)
{
    const std::optional<QJsonObject> o = asObject(value);
    if (!o)
        return std::nullopt;
    // The braces fill the members by position, name first and avatar second. Both have the same
    // type, so swapping them in the struct would still compile and would exchange the two values
    // here.
    return PersonBean{optString(*o, u"name"_s), optString(*o, u"avatar"_s)};
}

OrderedJson ExternalSubtitleBean::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.insert(u"title"_s, title);
    o.insert(u"format"_s, format);
    o.insert(u"url"_s, url);
    o.insert(u"index"_s, index);
    o.insert(u"language"_s, language);
    return o;
}

std::optional<ExternalSubtitleBean> ExternalSubtitleBean::fromJson(const QJsonValue &value)
{
    const std::optional<QJsonObject> o = asObject(value);
    if (!o)
        return std::nullopt;
    ExternalSubtitleBean b;
    b.title = optString(*o, u"title"_s);
    b.format = optString(*o, u"format"_s);
    b.url = string(*o, u"url"_s);
    // The index stays optional because 0 can be a real stream index and must not stand for "not
    // given".
    b.index = optInt32(*o, u"index"_s);
    b.language = optString(*o, u"language"_s);
    return b;
}

OrderedJson VideoStreamBean::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.insert(u"codec"_s, codec);
    o.insert(u"language"_s, language);
    o.insert(u"width"_s, width);
    o.insert(u"height"_s, height);
    o.insert(u"videoRange"_s, videoRange);
    o.insert(u"bitDepth"_s, bitDepth);
    o.insert(u"frameRate"_s, frameRate);
    o.insert(u"bitRate"_s, bitRate);
    return o;
}

std::optional<VideoStreamBean> VideoStreamBean::fromJson(const QJsonValue &value)
{
    const std::optional<QJsonObject> o = asObject(value);
    if (!o)
        return std::nullopt;
    VideoStreamBean b;
    b.codec = optString(*o, u"codec"_s);
    b.language = optString(*o, u"language"_s);
    b.width = optInt32(*o, u"width"_s);
    b.height = optInt32(*o, u"height"_s);
    b.videoRange = optString(*o, u"videoRange"_s);
    b.bitDepth = optInt32(*o, u"bitDepth"_s);
    // Frame rate is the one plain number among optional fields, so a missing key falls back to
    // 0.0, the record's value for unknown, instead of staying unset.
    b.frameRate = JsonUtil::getDouble(*o, u"frameRate"_s, 0.0);
    // NaN and infinity also become 0.0. JSON has no number for them, and a NaN would make the
    // defaulted operator== call a record different from its own copy, since NaN is not equal to
    // itself.
    if (!std::isfinite(b.frameRate))
        b.frameRate = 0.0;
    b.bitRate = optInt(*o, u"bitRate"_s);
    return b;
}

OrderedJson PlayLinkBean::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.insert(u"name"_s, name);
    o.insert(u"id"_s, id);
    o.insert(u"url"_s, url);
    o.insert(u"path"_s, path);
    o.insert(u"size"_s, size);
    o.insert(u"container"_s, container);
    o.insert(u"subtitles"_s, toJsonArray(subtitles));
    o.insert(u"videoStreams"_s, toJsonArray(videoStreams));
    return o;
}

std::optional<PlayLinkBean> PlayLinkBean::fromJson(const QJsonValue &value)
{
    const std::optional<QJsonObject> o = asObject(value);
    if (!o)
        return std::nullopt;
    PlayLinkBean b;
    b.name = optString(*o, u"name"_s);
    b.id = optString(*o, u"id"_s);
    b.url = string(*o, u"url"_s);
    b.path = string(*o, u"path"_s);
    // Byte counts need the 64-bit field: a file of 5,000,000,000 bytes is beyond the 2,147,483,647
    // that a 32-bit int can hold.
    b.size = optInt(*o, u"size"_s);
    b.container = optString(*o, u"container"_s);
    // QJsonObject::value answers Undefined for a missing key, so the presence of either list is
    // not tested here; listOf receives whatever comes.
    b.subtitles = listOf<ExternalSubtitleBean>(o->value(u"subtitles"_s));
    b.videoStreams = listOf<VideoStreamBean>(o->value(u"videoStreams"_s));
    return b;
}

OrderedJson VideoPlayBean::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.insert(u"name"_s, name);
    o.insert(u"id"_s, id);
    // The optional itself is passed on, not a list made from it, because unset (playback not
    // prepared yet) and empty (prepared, no link) are different states. The reading side uses
    // optListOf for the same reason.
    o.insert(u"links"_s, toJsonArray(links));
    o.insert(u"overview"_s, overview);
    o.insert(u"cover"_s, cover);
    // The key is written only when a value is set, so its mere presence carries meaning for
    // fromJson.
    if (extraId)
        o.insert(u"extraId"_s, *extraId);
    o.insert(u"playSessionId"_s, playSessionId);
    o.insert(u"premiereDate"_s, premiereDate);
    o.insert(u"position"_s, position);
    o.insert(u"episodeNumber"_s, episodeNumber);
    o.insert(u"seasonNumber"_s, seasonNumber);
    return o;
}

// The members played and playedRatio are not read and keep their defaults. An entry with played
// true therefore comes back with false, and operator== calls the two different, so such a
// comparison does not prove a bad round trip.
std::optional<VideoPlayBean> VideoPlayBean::fromJson(const QJsonValue &value)
{
    const std::optional<QJsonObject> o = asObject(value);
    if (!o)
        return std::nullopt;
    VideoPlayBean b;
    b.name = string(*o, u"name"_s);
    b.id = string(*o, u"id"_s);
    b.links = optListOf<PlayLinkBean>(*o, u"links"_s);
    b.overview = string(*o, u"overview"_s);
    b.cover = string(*o, u"cover"_s);
    // Presence is tested first because assigning a text to the optional sets it, even when the
    // text is empty. Without the test an entry that had no extraId would come back with an empty
    // one and would no longer equal the entry that was written.
    if (o->contains(u"extraId"_s))
        b.extraId = string(*o, u"extraId"_s);
    b.playSessionId = string(*o, u"playSessionId"_s);
    b.premiereDate = string(*o, u"premiereDate"_s);
    b.position = JsonUtil::getInt64(*o, u"position"_s, 0);
    b.episodeNumber = JsonUtil::getInt(*o, u"episodeNumber"_s, 0);
    b.seasonNumber = JsonUtil::getInt(*o, u"seasonNumber"_s, 0);
    return b;
}

OrderedJson VideoGroupBean::toJson() const
{
    return OrderedJson::object().insert(u"name"_s, name).insert(u"episodes"_s, toJsonArray(episodes));
}

std::optional<VideoGroupBean> VideoGroupBean::fromJson(const QJsonValue &value)
{
    const std::optional<QJsonObject> o = asObject(value);
    if (!o)
        return std::nullopt;
    // Filled by position: the name, then the episodes.
    return VideoGroupBean{string(*o, u"name"_s), listOf<VideoPlayBean>(o->value(u"episodes"_s))};
}

OrderedJson VideoBean::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.insert(u"libraryId"_s, libraryId);
    o.insert(u"name"_s, name);
    o.insert(u"id"_s, id);
    o.insert(u"cover"_s, cover);
    o.insert(u"logo"_s, logo);
    o.insert(u"thumb"_s, thumb);
    o.insert(u"overview"_s, overview);
    o.insert(u"date"_s, date);
    o.insert(u"area"_s, area);
    o.insert(u"language"_s, language);
    o.insert(u"year"_s, year);
    o.insert(u"rating"_s, rating);
    o.insert(u"criticRating"_s, criticRating);
    o.insert(u"type"_s, type);
    o.insert(u"genres"_s, toJsonArray(genres));
    o.insert(u"groups"_s, toJsonArray(groups));
    o.insert(u"directors"_s, toJsonArray(directors));
    o.insert(u"actors"_s, toJsonArray(actors));
    // The two indexes work as a pair: groupIndex 1 with playIndex 4 means the fifth episode of the
    // second group. They are written as they are, without a comparison with the sizes of the lists
    // above.
    o.insert(u"groupIndex"_s, groupIndex);
    o.insert(u"playIndex"_s, playIndex);
    o.insert(u"unplayedCount"_s, unplayedCount);
    return o;
}

std::optional<VideoBean> VideoBean::fromJson(const QJsonValue &value)
{
    const std::optional<QJsonObject> o = asObject(value);
    if (!o)
        return std::nullopt;
    VideoBean b;
    b.libraryId = JsonUtil::getInt64(*o, u"libraryId"_s, 0);
    b.name = string(*o, u"name"_s);
    b.id = string(*o, u"id"_s);
    b.cover = string(*o, u"cover"_s);
    b.logo = string(*o, u"logo"_s);
    b.thumb = string(*o, u"thumb"_s);
    b.overview = string(*o, u"overview"_s);
    b.date = string(*o, u"date"_s);
    b.area = string(*o, u"area"_s);
    b.language = string(*o, u"language"_s);
    b.year = string(*o, u"year"_s);
    b.rating = string(*o, u"rating"_s);
    b.criticRating = string(*o, u"criticRating"_s);
    b.type = string(*o, u"type"_s);
    // These four lists go through optListOf, not listOf, so that a list the source did not give
    // can be told from one that is empty.
    b.genres = optListOf<GenreBean>(*o, u"genres"_s);
    b.groups = optListOf<VideoGroupBean>(*o, u"groups"_s);
    b.directors = optListOf<DirectorBean>(*o, u"directors"_s);
    b.actors = optListOf<ActorBean>(*o, u"actors"_s);
    // The struct's initial 0 is no fallback for these three: each assignment replaces it with what
    // optInt32 answers, unset included. Code that needs a number has to supply its own, as
    // unplayedCountValue does.
    b.groupIndex = optInt32(*o, u"groupIndex"_s);
    b.playIndex = optInt32(*o, u"playIndex"_s);
    b.unplayedCount = optInt32(*o, u"unplayedCount"_s);
    return b;
}

OrderedJson VideoPageBean::toJson() const
{
    return OrderedJson::object().insert(u"total"_s, total).insert(u"items"_s, toJsonArray(items));
}

// nextStartIndex stays unset in a page read from JSON, so such a page cannot tell where the
// following one starts.
std::optional<VideoPageBean> VideoPageBean::fromJson(const QJsonValue &value)
{
    const std::optional<QJsonObject> o = asObject(value);
    if (!o)
        return std::nullopt;
    VideoPageBean page;
    // The total counts the whole list and is not compared with the items: 250 with only 20 items
    // is an ordinary page.
    page.total = JsonUtil::getInt64(*o, u"total"_s, 0);
    page.items = listOf<VideoBean>(o->value(u"items"_s));
    return page;
}
