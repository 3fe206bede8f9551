/*
 * Converts the music records to and from JSON, with two ways of reading songs. The fromJson
 * methods work on parsed Qt values; MusicBean::listFromJsonText walks the raw text of a song array
 * once with simdjson and builds the same beans without a QJsonDocument. The fast path passes
 * control from the array to readSong, then to readArtists and readArtist, and the Outcome they
 * return tells whether an entry is kept, left out, or ends the whole attempt. Both ways share the
 * key tables and the BeanJson number rules, so a change to how a field is read has to keep them in
 * step.
 */
#include "library/records/musicbean.h"

#include "core/json/fastjson.h"
#include "core/json/jsonutil.h"
#include "library/records/beanjson.h"

#include <QStringList>

#include <string_view>

using namespace Qt::StringLiterals;
using namespace BeanJson;

namespace {

// Ties a JSON key to the bean member it fills, so that one table drives both readers.
template<typename Bean>
struct TextField
{
    std::string_view key;
    std::optional<QString> Bean::*member;

    // The same bytes serve as a Latin-1 key for QJsonObject and as the raw key compared in
    // readTextField, so keys in the tables must stay plain ASCII.
    QLatin1StringView qtKey() const { return QLatin1StringView(key.data(), qsizetype(key.size())); }
};

// The optional text fields, read alike by fromJson and the one-pass list reader.
constexpr TextField<ArtistBean> kArtistTexts[] = {{"name", &ArtistBean::name},
                                                  {"id", &ArtistBean::id},
                                                  {"cover", &ArtistBean::cover},
                                                  {"content", &ArtistBean::content}};
// libraryId, libraryName, duration and artist are absent because they follow their own rules in
// both readers. A text added here is read by both at once, but toJson lists its keys itself and
// needs its own line.
constexpr TextField<MusicBean> kMusicTexts[] = {{"name", &MusicBean::name},
                                                {"id", &MusicBean::id},
                                                {"cover", &MusicBean::cover},
                                                {"coverId", &MusicBean::coverId},
                                                {"type", &MusicBean::type},
                                                {"album", &MusicBean::album},
                                                {"albumId", &MusicBean::albumId},
                                                {"url", &MusicBean::url},
                                                {"urlId", &MusicBean::urlId},
                                                {"lyrics", &MusicBean::lyrics},
                                                {"lyricsId", &MusicBean::lyricsId},
                                                {"year", &MusicBean::year},
                                                {"playSessionId", &MusicBean::playSessionId}};

// A missing key reaches optString as an undefined value, since QJsonObject::value gives that for
// an unknown key.
template<typename Bean, size_t N>
void readTexts(const QJsonObject &o, const TextField<Bean> (&fields)[N], Bean *out)
{
    for (const TextField<Bean> &f : fields)
        out->*f.member = optString(o.value(f.qtKey()));
}

} // namespace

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

// songs and albums stay empty here, and toJson does not write them, so an artist sent through JSON
// and back loses both.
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
    readTexts(*o, kArtistTexts, &b);
    b.musicSize = optInt(*o, u"musicSize"_s);
    return b;
}

// Defaulted here and not in the struct, because comparing the songs and albums lists needs
// MusicBean and AlbumBean to be complete types, which they are not yet where ArtistBean is
// declared.
bool ArtistBean::operator==(const ArtistBean &) const = default;

QString joinArtistNames(const QList<ArtistBean> &artists)
{
    QStringList names;
    // Names "A", unset, "" and "B" give "A/B": entries without a name leave no empty place between
    // the separators.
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
    // A libraryName of 7 refuses the song instead of being turned into text; an empty string is
    // accepted.
    if (!libraryId || !libraryName.isString())
        return std::nullopt;
    MusicBean b;
    b.libraryId = *libraryId;
    b.libraryName = libraryName.toString();
    readTexts(*o, kMusicTexts, &b);
    b.duration = optInt(*o, u"duration"_s);
    b.artist = optListOf<ArtistBean>(*o, u"artist"_s);
    return b;
}

namespace {

namespace od = simdjson::ondemand;
using FastJson::Kind;
using FastJson::Token;

// What the one-pass reader made of one entry.
enum class Outcome { Read, Skipped, NeedsQt };

// Each reader answers false where QJsonDocument must decide.
bool scalarValue(const Token &t, QJsonValue *out)
{
    if (t.isContainer())
        return false;
    *out = FastJson::value(t);
    // An undefined result counts as unreadable here, so the list goes back to the caller for
    // QJsonDocument.
    return !out->isUndefined();
}

// Null unsets the field, even if an earlier duplicate of the key had filled it. The text is read
// into a local first, so the field changes only when the reading succeeds.
bool readText(const Token &t, std::optional<QString> *out)
{
    if (t.kind == Kind::Null) {
        out->reset();
        return true;
    }
    QString s;
    if (t.isContainer() || !FastJson::text(t, &s))
        return false;
    *out = std::move(s);
    return true;
}

// Goes through a QJsonValue so that BeanJson::optInt converts the number. An array or object makes
// it answer false, unlike in readStrictInt.
bool readInt(const Token &t, std::optional<qint64> *out)
{
    QJsonValue v;
    if (!scalarValue(t, &v))
        return false;
    *out = optInt(v);
    return true;
}

bool readStrictInt(const Token &t, std::optional<qint64> *out)
{
    QJsonValue v;
    // A container can never be the required integer, so the value is unset and the entry is later
    // skipped; there is no need to give up the fast path. The reset also matters for duplicates: 1
    // followed by [] must end as unset.
    if (t.isContainer()) {
        out->reset();
        return true;
    }
    if (!scalarValue(t, &v))
        return false;
    *out = strictInt(v);
    return true;
}

// A key of none of the fields is passed over (its value is already checked).
template<typename Bean, size_t N>
bool readTextField(std::string_view name, const Token &t, const TextField<Bean> (&fields)[N], Bean *out)
{
    for (const TextField<Bean> &f : fields)
        if (name == f.key)
            return readText(t, &(out->*f.member));
    return true;
}

// An entry's object, or the outcome for an entry that is none: a string may hold an object's text
// (fromJson decodes it), anything else is checked and left out.
Outcome openObject(od::value &v, int depth, od::object *out)
{
    od::json_type type;
    // simdjson's get returns an error code, so a true result means failure in this and the
    // following tests.
    if (v.type().get(type) || type == od::json_type::string)
        return Outcome::NeedsQt;
    // In [5, {...}] the 5 is checked and skipped, and the walk goes on to the object. A value that
    // fails the check ends the fast path, because the text may be malformed.
    if (type != od::json_type::object)
        return FastJson::check(v, depth) ? Outcome::Skipped : Outcome::NeedsQt;
    return v.get_object().get(*out) ? Outcome::NeedsQt : Outcome::Read;
}

// Later duplicates of a key win, as in QJsonObject: every field is simply assigned again.
Outcome readArtist(od::value &v, QByteArray &scratch, int depth, ArtistBean *out)
{
    od::object o;
    if (const Outcome opened = openObject(v, depth, &o); opened != Outcome::Read)
        return opened;
    // Kept apart from the bean, whose plain libraryId of 0 could not tell a missing key from a
    // real 0.
    std::optional<qint64> libraryId;
    const bool read = FastJson::forEachMember(o, scratch, [&](std::string_view name, od::value &fv) {
        Token t;
        if (!FastJson::read(fv, &t, depth + 1))
            return false;
        if (name == "libraryId")
            return readStrictInt(t, &libraryId);
        if (name == "musicSize")
            return readInt(t, &out->musicSize);
        return readTextField(name, t, kArtistTexts, out);
    });
    if (!read)
        return Outcome::NeedsQt;
    // Tested only after the last member, since the key may stand anywhere in the object and a
    // later duplicate may unset it.
    if (!libraryId)
        return Outcome::Skipped;
    out->libraryId = *libraryId;
    return Outcome::Read;
}

// "artist" as optListOf reads it: null unsets it, a non-list is an empty list.
bool readArtists(od::value &v, QByteArray &scratch, int depth, std::optional<QList<ArtistBean>> *out)
{
    od::json_type type;
    if (v.type().get(type))
        return false;
    if (type == od::json_type::null) {
        out->reset();
        // The type is judged by the first character alone, so the null itself still has to be
        // checked.
        return FastJson::check(v, depth);
    }
    // Done before the type test so that a number or text leaves a set, empty list. It also drops
    // the artists of an earlier duplicate key, which would otherwise be kept in front of the new
    // ones.
    out->emplace();
    if (type != od::json_type::array)
        return FastJson::check(v, depth);
    od::array list;
    return !v.get_array().get(list) && FastJson::forEachElement(list, [&](od::value &e) {
        ArtistBean artist;
        const Outcome outcome = readArtist(e, scratch, depth + 1, &artist);
        if (outcome == Outcome::Read)
            (*out)->append(std::move(artist));
        // A skipped artist lets the walk continue; only NeedsQt stops it, and through readSong
        // that ends the reading of the whole list.
        return outcome != Outcome::NeedsQt;
    });
}

Outcome readSong(od::value &v, QByteArray &scratch, QByteArray &innerScratch, MusicBean *out)
{
    // Entries sit one level inside the top array. From there a song's values are read at depth 2,
    // its artists at 3 and their fields at 4.
    constexpr int depth = 1;
    od::object o;
    if (const Outcome opened = openObject(v, depth, &o); opened != Outcome::Read)
        return opened;
    std::optional<qint64> libraryId;
    std::optional<QString> libraryName;
    const bool read = FastJson::forEachMember(o, scratch, [&](std::string_view name, od::value &fv) {
        // Taken before FastJson::read, because an on-demand value can be consumed only once and
        // the artist list has to be walked element by element. The inner buffer keeps that nested
        // walk from overwriting the one the song's own walk is using.
        if (name == "artist")
            return readArtists(fv, innerScratch, depth + 1, &out->artist);
        Token t;
        if (!FastJson::read(fv, &t, depth + 1))
            return false;
        if (name == "libraryId")
            return readStrictInt(t, &libraryId);
        if (name == "libraryName") {
            // Only a text will do; anything else leaves the entry out.
            if (t.kind != Kind::String) {
                // Clears a text set by an earlier duplicate: "a" followed by 5 leaves the song
                // out, as the last value counts.
                libraryName.reset();
                return true;
            }
            return readText(t, &libraryName);
        }
        if (name == "duration")
            return readInt(t, &out->duration);
        return readTextField(name, t, kMusicTexts, out);
    });
    if (!read)
        return Outcome::NeedsQt;
    if (!libraryId || !libraryName)
        return Outcome::Skipped;
    out->libraryId = *libraryId;
    out->libraryName = std::move(*libraryName);
    return Outcome::Read;
}

} // namespace

std::optional<QList<MusicBean>> MusicBean::listFromJsonText(QByteArray &text)
{
    // Declared before the document and the list so that it is destroyed after them; both work on
    // the parser's memory.
    FastJson::ParserLease lease;
    od::document doc;
    od::array list;
    // A text whose top value is not an array, such as a single song object, is left to the caller
    // as well.
    if (!FastJson::iterate(lease.parser(), text, &doc) || doc.get_array().get(list))
        return std::nullopt;
    QList<MusicBean> songs;
    QByteArray scratch;
    QByteArray innerScratch;
    const bool read = FastJson::forEachElement(list, [&](od::value &v) {
        MusicBean song;
        const Outcome outcome = readSong(v, scratch, innerScratch, &song);
        if (outcome == Outcome::Read)
            songs.append(std::move(song));
        // One entry that needs Qt discards the songs gathered so far, so the caller gets a
        // complete list or nothing.
        return outcome != Outcome::NeedsQt;
    });
    // Anything after the array makes QJsonDocument reject the text.
    const char *rest = nullptr;
    // OUT_OF_BOUNDS is the good case: simdjson reports it once no token is left. The walk's result
    // is tested first, as the position proves nothing after an aborted walk.
    if (!read || doc.current_location().get(rest) != simdjson::OUT_OF_BOUNDS)
        return std::nullopt;
    return songs;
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
    // Unlike an artist or a song, an album without a libraryId is kept, with 0 in its place.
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
    // songs is a plain list, so a playlist read without the key cannot be told from one with no
    // songs.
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
    // The lists stay optional, so an unset list remains distinct from one that found nothing.
    return MusicSearchResultBean{optListOf<MusicBean>(*o, u"songs"_s), optListOf<ArtistBean>(*o, u"artists"_s),
                                 optListOf<AlbumBean>(*o, u"albums"_s)};
}
