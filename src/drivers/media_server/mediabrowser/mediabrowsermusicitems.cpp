/*
 * Turns single JSON entries of Emby and Jellyfin answers into artist, album, song, playlist and
 * library records, and timed subtitle events into LRC text. The functions keep no state: server
 * kind, base address, library and picture sizes come in through Context. A record reader first
 * checks that its entry is an object, then copies the fields, leaving missing names and ids unset,
 * and adds a cover. An unset result with an error text means a malformed entry; without one it
 * means there was nothing to read or the entry is not wanted. The error pointer may be null.
 */
#include "drivers/media_server/mediabrowser/mediabrowsermusicitems.h"

#include "core/json/jsonutil.h"
#include "core/util/textformat.h"
#include "drivers/media_server/common/mediabrowseritems.h"

using namespace Qt::StringLiterals;

namespace MediaBrowserMusic {

namespace {

// QJsonObject gives Undefined for a missing key and Null for a JSON null; the readers treat both
// as absent.
bool musicValueAbsent(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

// "Id" in its text form (a number in its decimal form); unset when absent.
std::optional<QString> musicIdText(const QJsonObject &item)
{
    const QJsonValue v = item.value(u"Id"_s);
    if (musicValueAbsent(v))
        return std::nullopt;
    return JsonUtil::toStr(v);
}

// A name-like value: the text itself, unset for anything else.
std::optional<QString> musicTextOrNone(const QJsonObject &item, const QString &key)
{
    const QJsonValue v = item.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

// The "Primary" tag of "ImageTags", when there is one.
std::optional<QString> musicPrimaryTag(const QJsonObject &item)
{
    const QJsonObject tags = JsonUtil::getMap(item, u"ImageTags"_s);
    // Goes by the key alone, so the tag counts as present whatever its value.
    if (!tags.contains(u"Primary"_s))
        return std::nullopt;
    return JsonUtil::toStr(tags.value(u"Primary"_s));
}

// Writes *out only on success and *error only on failure, so the caller can hand in fresh
// variables and test just the result.
bool musicEntryObject(const QJsonValue &entry, QJsonObject *out, QString *error)
{
    if (!entry.isObject()) {
        if (error)
            *error = u"an entry that is not an object"_s;
        return false;
    }
    *out = entry.toObject();
    return true;
}

// The id in quotes, for naming an entry in error texts, such as "42" with its quotes.
QString musicEntryName(const QJsonObject &item)
{
    return u"\""_s + JsonUtil::toStr(item.value(u"Id"_s)) + u'"';
}

} // namespace

// Covers the case where picture and tag belong to the same item. When they belong to another one,
// such as a song's album, the readers call the address builders directly with that item's id.
std::optional<QString> primaryImage(const Context &context, const QString &itemId, const QString &tag,
                                    const QString &preset)
{
    if (context.emby)
        return embyImageUrl(context.baseUrl, itemId, preset, tag, u"Primary");
    return jellyfinImageUrl(context.baseUrl, itemId, preset, tag, u"Primary");
}

// An unset result has two meanings: without an error text the key is absent, with one it is no
// list. A caller that needs the difference must pass `error` and test the text. Elements of a list
// are not dropped, so its length and order are the server's.
std::optional<QList<ArtistBean>> readArtistItems(const QJsonObject &item, qint64 libraryId, QString *error)
{
    const QJsonValue v = item.value(u"ArtistItems"_s);
    if (musicValueAbsent(v))
        return std::nullopt;
    if (!v.isArray()) {
        if (error)
            *error = u"\"ArtistItems\" of item "_s + musicEntryName(item) + u" is not a list"_s;
        return std::nullopt;
    }
    QList<ArtistBean> out;
    for (const QJsonValue &e : v.toArray()) {
        ArtistBean a;
        a.libraryId = libraryId;
        a.id = JsonUtil::getString(e, u"Id"_s);
        a.name = JsonUtil::getString(e, u"Name"_s);
        out.append(a);
    }
    return out;
}

// Fails only for an entry that is no object, and readArtistDetail relies on that. Without a
// "Primary" tag the cover stays unset.
std::optional<ArtistBean> readArtist(const QJsonValue &entry, const Context &context, QString *error)
{
    QJsonObject item;
    if (!musicEntryObject(entry, &item, error))
        return std::nullopt;
    ArtistBean a;
    a.libraryId = context.libraryId;
    a.name = musicTextOrNone(item, u"Name"_s);
    a.id = musicIdText(item);
    if (const std::optional<QString> tag = musicPrimaryTag(item))
        a.cover = primaryImage(context, a.id.value_or(QString()), *tag, context.posterQuery);
    return a;
}

ArtistBean readArtistDetail(const QJsonObject &item, const Context &context)
{
    // Dereferenced without a test: the item is an object, and that is the one thing readArtist can
    // reject. A new way to fail in readArtist would need a check here.
    ArtistBean a = *readArtist(item, context, nullptr);
    const QJsonValue children = item.value(u"ChildCount"_s);
    // Emby sets the count even when "ChildCount" is absent; Jellyfin then leaves it unset.
    if (context.emby)
        a.musicSize = JsonUtil::toInt64(children);
    else if (!musicValueAbsent(children))
        a.musicSize = JsonUtil::toInt64(children);
    return a;
}

std::optional<AlbumBean> readAlbum(const QJsonValue &entry, const Context &context, QString *error)
{
    QJsonObject item;
    if (!musicEntryObject(entry, &item, error))
        return std::nullopt;
    AlbumBean a;
    a.libraryId = context.libraryId;
    a.name = musicTextOrNone(item, u"Name"_s);
    a.id = musicIdText(item);
    if (context.emby) {
        // An Emby album names the item that holds its picture, which need not be the album itself,
        // so both id and tag come from these two keys, at the square size. Jellyfin uses the
        // album's own id and tag at the poster size.
        if (item.contains(u"PrimaryImageTag"_s))
            a.cover = embyImageUrl(context.baseUrl, JsonUtil::toStr(item.value(u"PrimaryImageItemId"_s)),
                                   context.squareQuery, JsonUtil::toStr(item.value(u"PrimaryImageTag"_s)), u"Primary");
    } else if (const std::optional<QString> tag = musicPrimaryTag(item)) {
        a.cover = primaryImage(context, a.id.value_or(QString()), *tag, context.posterQuery);
    }
    // A local text is needed because the caller's pointer may be null, and the unset result alone
    // does not tell a missing list from a malformed one.
    QString artistError;
    const std::optional<QList<ArtistBean>> artists = readArtistItems(item, context.libraryId, &artistError);
    if (!artistError.isEmpty()) {
        if (error)
            *error = artistError;
        return std::nullopt;
    }
    // An album without "ArtistItems" gets an empty list, whereas readSong leaves the artists
    // unset.
    a.artists = artists.value_or(QList<ArtistBean>());
    return a;
}

// Reads a song and rejects it whole if its run time, artists or sources have the wrong shape;
// absent ones are accepted. `cover` chooses between the song's own picture and its album's.
std::optional<MusicBean> readSong(const QJsonValue &entry, const Context &context, SongCover cover, QString *error)
{
    QJsonObject item;
    if (!musicEntryObject(entry, &item, error))
        return std::nullopt;
    const auto fail = [&item, error](const QString &what) {
        if (error)
            *error = u"song "_s + musicEntryName(item) + u": "_s + what;
        return std::optional<MusicBean>();
    };
    MusicBean s;
    s.libraryId = context.libraryId;
    s.libraryName = context.libraryName;
    s.name = musicTextOrNone(item, u"Name"_s);
    s.id = musicIdText(item);
    s.type = normalizeMediaType(JsonUtil::toStr(item.value(u"Type"_s)));

    const QJsonValue ticks = item.value(u"RunTimeTicks"_s);
    if (!musicValueAbsent(ticks)) {
        // A number in quotes is rejected as well. A tick is 100 nanoseconds, so 2400000000 ticks
        // are 240 seconds.
        if (!ticks.isDouble())
            return fail(u"\"RunTimeTicks\" is not a number"_s);
        s.duration = ticksToSeconds(JsonUtil::toInt64(ticks));
    }

    // With Album there is no fallback: a song whose album has no picture tag gets no cover, even
    // if it has a "Primary" tag of its own. The address follows the Jellyfin form whatever the
    // context says.
    if (cover == SongCover::Album) {
        if (item.contains(u"AlbumPrimaryImageTag"_s))
            s.cover = jellyfinImageUrl(context.baseUrl, JsonUtil::toStr(item.value(u"AlbumId"_s)), context.posterQuery,
                                       JsonUtil::toStr(item.value(u"AlbumPrimaryImageTag"_s)), u"Primary");
    } else if (const std::optional<QString> tag = musicPrimaryTag(item)) {
        s.cover = primaryImage(context, s.id.value_or(QString()), *tag, context.posterQuery);
    }

    QString artistError;
    s.artist = readArtistItems(item, context.libraryId, &artistError);
    if (!artistError.isEmpty())
        return fail(artistError);

    // The album id is taken only along with an "Album" key; an id on its own is ignored.
    if (item.contains(u"Album"_s)) {
        s.album = musicTextOrNone(item, u"Album"_s);
        s.albumId = musicTextOrNone(item, u"AlbumId"_s);
    }

    const QJsonValue sources = item.value(u"MediaSources"_s);
    if (!musicValueAbsent(sources)) {
        // Absent sources are normal for requests that did not ask for them, but an empty list
        // fails the song. The test also protects first() below.
        if (!sources.isArray() || sources.toArray().isEmpty())
            return fail(u"\"MediaSources\" holds no source"_s);
        const QJsonArray streams = JsonUtil::getList(sources.toArray().first(), u"MediaStreams"_s);
        // Only the first source is searched, and with several streams titled "Lyrics" the last one
        // stays.
        for (const QJsonValue &stream : streams)
            if (JsonUtil::getString(stream, u"Title"_s) == u"Lyrics"_s)
                s.lyrics = JsonUtil::getString(stream, u"Extradata"_s);
    }
    return s;
}

// withOverview decides whether the description is read; when it is false the field stays unset
// even if the server sent one.
std::optional<PlaylistBean> readPlaylist(const QJsonValue &entry, const Context &context, bool withOverview,
                                         QString *error)
{
    QJsonObject item;
    if (!musicEntryObject(entry, &item, error))
        return std::nullopt;
    PlaylistBean p;
    p.libraryId = context.libraryId;
    p.name = musicTextOrNone(item, u"Name"_s);
    p.id = musicIdText(item);
    if (withOverview)
        p.overview = musicTextOrNone(item, u"Overview"_s);
    if (const std::optional<QString> tag = musicPrimaryTag(item))
        p.cover = primaryImage(context, p.id.value_or(QString()), *tag, context.posterQuery);
    return p;
}

std::optional<CategoryBean> readMusicView(const QJsonValue &entry, const Context &context, QString *error)
{
    QJsonObject item;
    if (!musicEntryObject(entry, &item, error))
        return std::nullopt;
    const QJsonValue type = item.value(u"CollectionType"_s);
    // Not an error: a view of films, say, leaves `error` untouched, which lets queryMusicList drop
    // it without a warning. The comparison is case-sensitive.
    if (!type.isString() || type.toString() != u"music"_s)
        return std::nullopt;
    const QJsonValue name = item.value(u"Name"_s);
    if (!name.isString()) {
        if (error)
            *error = u"music view "_s + musicEntryName(item) + u" has no name"_s;
        return std::nullopt;
    }
    CategoryBean c;
    c.id = JsonUtil::toStr(item.value(u"Id"_s));
    c.name = name.toString();
    c.type = normalizeCollectionType(type.toString());
    const std::optional<QString> tag = musicPrimaryTag(item);
    // Without a tag an Emby view has no cover, while for Jellyfin the address is built all the
    // same, with an empty tag and the wide size.
    if (context.emby) {
        if (tag)
            c.cover = embyImageUrl(context.baseUrl, c.id, context.posterQuery, *tag, u"Primary");
    } else {
        c.cover = jellyfinImageUrl(context.baseUrl, c.id, context.wideQuery, tag.value_or(QString()), u"Primary");
    }
    return c;
}

// The container may be a list, of which the first name counts: "mp4,m4a" gives ".mp4". "strm" is
// replaced by ".flac", and a missing or empty container gives no extension at all.
QString streamExtension(const QJsonValue &container)
{
    if (!container.isString() || container.toString().isEmpty())
        return {};
    const QString first = container.toString().section(u',', 0, 0);
    if (first == u"strm"_s)
        return u".flac"_s;
    return u'.' + first;
}

// Writes the header tags and then one line per event, in the order given; nothing is sorted.
// Several artists are joined with "/", as in "[ar:A/B]".
std::optional<QString> lrcText(const MusicBean &song, const QJsonArray &events, QString *error)
{
    QStringList artists;
    for (const ArtistBean &a : song.artist.value_or(QList<ArtistBean>()))
        artists << a.nameText();
    QString text = u"[ti:"_s + song.nameText() + u"]\n"_s;
    text += u"[ar:"_s + artists.join(u'/') + u"]\n"_s;
    text += u"[al:"_s + song.albumText() + u"]\n"_s;
    text += u"[by:tavolen]\n[offset:0]\n"_s;
    for (const QJsonValue &e : events) {
        const QJsonValue start = JsonUtil::toMap(e).value(u"StartPositionTicks"_s);
        // Gives up the whole text at the first event without a numeric start, as its line could
        // not get a time tag.
        if (!start.isDouble()) {
            if (error)
                *error = u"a timed event without \"StartPositionTicks\""_s;
            return std::nullopt;
        }
        // A start of 125000000 ticks is 12.5 seconds, which is put as a time tag before the text
        // of the event.
        text += formatLrcTimeTag(ticksToSeconds(JsonUtil::toInt64(start))) + JsonUtil::getString(e, u"Text"_s) + u'\n';
    }
    // Takes off the line break after the last event.
    return text.trimmed();
}

} // namespace MediaBrowserMusic
