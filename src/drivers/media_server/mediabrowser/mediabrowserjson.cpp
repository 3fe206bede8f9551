/*
 * Turns a media server's JSON answer into video beans in one forward walk over the raw text, with
 * a QJsonDocument reader to fall back on. The walk collects an item's wanted values as tokens
 * first and maps them afterwards, because the keys may come in any order. An item with an unusual
 * shape is handed alone to the QJsonObject parsers, while a failure in the walk drops its result
 * and reads the answer again through Qt. Both ways fill the same list type and share one function
 * for items read as QJsonObject. Tokens and interned keys point into the body, so it must stay
 * unchanged until the walk ends.
 */
#include "drivers/media_server/mediabrowser/mediabrowserjson.h"

#include "core/json/fastjson.h"
#include "core/json/jsonutil.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <unordered_map>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using namespace FastJson;

// Adds exactly one entry, a bean or an error text, so that items and skipped together account for
// the item passed in.
void appendItem(VideoItemList &out, const QJsonObject &item, bool emby, const ItemContext &context)
{
    QString error;
    std::optional<VideoBean> v = emby ? parseEmbyVideoItem(item, context, &error)
                                      : parseJellyfinVideoItem(item, context, &error);
    if (v)
        out.items.append(std::move(*v));
    else
        out.skipped.append(error);
}

// The keys of an item the mapping reads.
enum Field {
    // The entries before ScalarCount double as indexes into ItemScan::scalars. A new plain value
    // belongs before ScalarCount, a new list or map after it with a case of its own in readItem.
    Name,
    Id,
    Overview,
    PremiereDate,
    ProductionYear,
    Type,
    CommunityRating,
    ScalarCount,
    Genres,
    Locations,
    ImageTags,
    UserData,
    Other
};

// Sorts by key length first, so a key costs at most two comparisons: "Type" has 4 characters and
// is compared with "Name" and "Type" only. A new key needs the case of its exact length, or it
// ends up as Other.
Field fieldOf(std::string_view k)
{
    switch (k.size()) {
    case 2:
        return k == "Id" ? Id : Other;
    case 4:
        return k == "Name" ? Name : k == "Type" ? Type : Other;
    case 6:
        return k == "Genres" ? Genres : Other;
    case 8:
        return k == "Overview" ? Overview : k == "UserData" ? UserData : Other;
    case 9:
        return k == "ImageTags" ? ImageTags : Other;
    case 12:
        return k == "PremiereDate" ? PremiereDate : Other;
    case 14:
        return k == "ProductionYear" ? ProductionYear : Other;
    case 15:
        return k == "CommunityRating" ? CommunityRating : Other;
    case 19:
        return k == "ProductionLocations" ? Locations : Other;
    default:
        return Other;
    }
}

// A list of texts as found: the elements of an array, or only the kind of any other value.
struct TextList
{
    // Absent and an empty array differ later: genresOf leaves the genres unset for the first and
    // sets an empty list for the second.
    Kind kind = Kind::Absent;
    std::vector<Token> elements;
};

// A map as found, with the values of at most two wanted keys.
struct MapScan
{
    // The has flags record that a key was present, even with a null value, which the mapping
    // treats differently from a missing key.
    Kind kind = Kind::Absent;
    Token first;
    Token second;
    bool hasFirst = false;
    bool hasSecond = false;
};

// One scan is reused for the items of an answer, and clearing the vectors keeps their storage for
// the next item.
struct ItemScan
{
    Token scalars[ScalarCount];
    TextList genres;
    TextList locations;
    MapScan tags;     // "Primary", "Thumb"
    MapScan userData; // "UnplayedItemCount"

    // Must run before each item. A key missing from the next item would otherwise show the value
    // of the previous one.
    void clear()
    {
        for (Token &t : scalars)
            t = Token();
        genres.kind = locations.kind = Kind::Absent;
        genres.elements.clear();
        locations.elements.clear();
        tags = MapScan();
        userData = MapScan();
    }
};

// Texts made once per distinct text in the answer (genres, countries, years, ratings repeat from
// item to item). Keyed by the raw JSON, which stays in the body while the answer is read.
class Interner
{
public:
    // Calls make only for raw text not seen before. When make fails nothing is stored, and the
    // caller has to give up on the value.
    template<typename Make>
    bool get(std::string_view raw, QString *out, Make &&make)
    {
        const auto it = m_texts.find(raw);
        if (it != m_texts.end()) {
            *out = it->second;
            return true;
        }
        if (!make(out))
            return false;
        m_texts.emplace(raw, *out);
        return true;
    }

private:
    std::unordered_map<std::string_view, QString> m_texts;
};

enum class Outcome { Mapped, Skipped, NeedsQt };

// In the reading methods false means that the whole walk is abandoned, not that one item is
// skipped. The output may then be half filled and has to be thrown away by the caller. The context
// and the output list are not owned and must outlive the reader.
class FastReader
{
public:
    FastReader(bool emby, const ItemContext &context, VideoItemList *out)
        : m_emby(emby)
        , m_context(context)
        , m_out(out)
    {
    }

    bool readAnswer(od::document &doc, const QString &listKey)
    {
        // Without a list key the answer itself has to be the array. Otherwise the root object is
        // walked to its end, and members nobody wants are still checked, so that broken JSON
        // behind the list is noticed.
        if (listKey.isEmpty()) {
            od::array list;
            // simdjson's get returns an error code, so a true condition here and in the similar
            // tests below means failure.
            if (doc.get_array().get(list))
                return false;
            m_out->hasList = true;
            if (!readItems(list))
                return false;
        } else {
            // Has to live as long as the walk, since listName only views its bytes.
            const QByteArray wanted = listKey.toUtf8();
            const std::string_view listName(wanted.constData(), size_t(wanted.size()));
            od::object root;
            if (doc.get_object().get(root)
                || !forEachMember(root, m_keyScratch, [this, listName](std::string_view name, od::value &v) {
                       if (name == listName)
                           return readList(v);
                       if (name == "TotalRecordCount")
                           return readTotal(v);
                       return check(v, 1);
                   }))
                return false;
        }
        // Anything after the answer's value makes QJsonDocument reject it.
        const char *rest = nullptr;
        // OUT_OF_BOUNDS is reported only when the document is fully consumed, so this test has to
        // follow the walk. An answer such as "[] 1" still has a location left and fails.
        return doc.current_location().get(rest) == simdjson::OUT_OF_BOUNDS;
    }

private:
    // The list key again (a later duplicate wins, as in QJsonObject): what it holds now.
    bool readList(od::value &v)
    {
        // Drops what an earlier list left behind: after one list of 3 items and another of 2, sent
        // is 2. The total stays, because it comes from a different key.
        m_out->items.clear();
        m_out->skipped.clear();
        m_out->sent = 0;
        m_out->itemsByQt = 0;
        od::json_type type;
        if (v.type().get(type))
            return false;
        switch (type) {
        case od::json_type::array: {
            od::array list;
            if (v.get_array().get(list))
                return false;
            m_out->hasList = true;
            return readItems(list);
        }
        case od::json_type::string:
            return false; // a JSON text holding the list: JsonUtil decodes it
        default:
            // null: no list; any other value: a list without items.
            m_out->hasList = type != od::json_type::null;
            return check(v, 1);
        }
    }

    // Keeps the total as a QJsonValue of whatever kind the server sent. Objects and arrays are cut
    // out as raw text and parsed by Qt, plain values go through a token.
    bool readTotal(od::value &v)
    {
        od::json_type type;
        if (v.type().get(type))
            return false;
        std::string_view raw;
        if (type == od::json_type::object) {
            od::object o;
            if (v.get_object().get(o) || o.raw_json().get(raw))
                return false;
            m_out->total = byQt(raw);
        } else if (type == od::json_type::array) {
            od::array a;
            if (v.get_array().get(a) || a.raw_json().get(raw))
                return false;
            m_out->total = byQt(raw);
        } else {
            Token t;
            if (!read(v, &t, 1))
                return false;
            m_out->total = value(t);
        }
        // The key was present, so an undefined value here means that the conversion failed.
        return !m_out->total.isUndefined();
    }

    // Counts an element before looking at its kind. After a successful walk sent equals the number
    // of items plus the number skipped.
    bool readItems(od::array &list)
    {
        return forEachElement(list, [this](od::value &v) {
            od::json_type type;
            if (v.type().get(type))
                return false;
            ++m_out->sent;
            if (type == od::json_type::object)
                return readItem(v);
            // Not an object: JsonUtil::toMap decodes a JSON text and makes anything else an empty item.
            QJsonObject item;
            if (type == od::json_type::string) {
                Token t;
                if (!read(v, &t, 2))
                    return false;
                item = JsonUtil::toMap(value(t));
            } else if (!check(v, 2)) {
                return false;
            }
            ++m_out->itemsByQt;
            appendItem(*m_out, item, m_emby, m_context);
            return true;
        });
    }

    // Scans the whole object before mapping it, since an image address needs the "Id", which may
    // follow "ImageTags". For a repeated key the later value replaces the earlier one.
    bool readItem(od::value &v)
    {
        od::object object;
        if (v.get_object().get(object))
            return false;
        m_scan.clear();
        const bool scanned = forEachMember(object, m_keyScratch, [this](std::string_view name, od::value &fv) {
            const Field which = fieldOf(name);
            switch (which) {
            case Genres:
                return readTextList(fv, &m_scan.genres);
            case Locations:
                return readTextList(fv, &m_scan.locations);
            case ImageTags:
                return readMap(fv, &m_scan.tags, "Primary", "Thumb");
            case UserData:
                return readMap(fv, &m_scan.userData, "UnplayedItemCount", {});
            case Other:
                return check(fv, 3);
            // The kinds without a slot have their own cases above, so the index stays below
            // ScalarCount.
            default:
                return read(fv, &m_scan.scalars[which], 3);
            }
        });
        if (!scanned)
            return false;
        // The bean is filled in place in the list. It must be taken out again for any outcome but
        // Mapped, and the reference must not be used after that.
        VideoBean &bean = m_out->items.emplace_back();
        QString error;
        const std::optional<Outcome> outcome = map(&bean, &error);
        if (!outcome)
            return false;
        if (*outcome == Outcome::Mapped)
            return true;
        m_out->items.removeLast();
        if (*outcome == Outcome::Skipped) {
            m_out->skipped.append(error);
            return true;
        }
        // An odd shape somewhere in this item: the QJsonObject reader takes it whole.
        std::string_view raw;
        // The scan has already consumed the object, so it is rewound before its raw text can be
        // taken as a whole.
        if (object.reset().error() || object.raw_json().get(raw))
            return false;
        const QJsonValue item = byQt(raw);
        if (!item.isObject())
            return false;
        ++m_out->itemsByQt;
        appendItem(*m_out, item.toObject(), m_emby, m_context);
        return true;
    }

    // A field's value of another kind than the list or map wanted: checked, and only its kind kept.
    static bool passOver(od::value &v, Kind *kind)
    {
        Token t;
        if (!read(v, &t, 3))
            return false;
        *kind = t.kind;
        return true;
    }

    // Clears first because the key may be repeated: ["A"] followed by null leaves no elements and
    // the kind Null.
    bool readTextList(od::value &v, TextList *out)
    {
        out->elements.clear();
        od::json_type type;
        if (v.type().get(type))
            return false;
        if (type != od::json_type::array)
            return passOver(v, &out->kind);
        out->kind = Kind::Array;
        od::array list;
        return !v.get_array().get(list) && forEachElement(list, [out](od::value &e) {
            Token t;
            if (!read(e, &t, 4))
                return false;
            out->elements.push_back(t);
            return true;
        });
    }

    // Keeps the tokens of the wanted keys and only checks the other members. An empty secondKey
    // turns the second slot off.
    bool readMap(od::value &v, MapScan *out, std::string_view firstKey, std::string_view secondKey)
    {
        *out = MapScan();
        od::json_type type;
        if (v.type().get(type))
            return false;
        if (type != od::json_type::object)
            return passOver(v, &out->kind);
        out->kind = Kind::Object;
        od::object map;
        return !v.get_object().get(map) && forEachMember(map, m_keyScratch, [&](std::string_view name, od::value &fv) {
            if (name == firstKey) {
                out->hasFirst = true;
                return read(fv, &out->first, 4);
            }
            if (!secondKey.empty() && name == secondKey) {
                out->hasSecond = true;
                return read(fv, &out->second, 4);
            }
            return check(fv, 4);
        });
    }

    // --- the mapping rules of parseEmbyVideoItem and parseJellyfinVideoItem over what was found ---

    bool needsQt() const
    {
        // Texts of containers are their JSON encoding, and JSON texts where a list or a map is
        // wanted are decoded: the QJsonObject readers do both.
        for (int f = 0; f < ScalarCount; ++f)
            if (f != Type && m_scan.scalars[f].isContainer())
                return true;
        // Other kinds, such as a number in place of a list, need no help from Qt: they leave no
        // elements and map to an empty result.
        for (const TextList *list : {&m_scan.genres, &m_scan.locations}) {
            if (list->kind == Kind::String)
                return true;
            for (const Token &t : list->elements)
                if (t.isContainer())
                    return true;
        }
        if (m_scan.tags.kind == Kind::String || m_scan.userData.kind == Kind::String)
            return true;
        // A container under "UnplayedItemCount" is not a reason to switch, because map converts
        // that token to a QJsonValue itself.
        return (m_scan.tags.hasFirst && m_scan.tags.first.isContainer())
               || (m_scan.tags.hasSecond && m_scan.tags.second.isContainer());
    }

    // Absent and null are answered before the lookup, so they never become keys and give an empty
    // text.
    bool interned(const Token &t, QString *out)
    {
        if (t.kind == Kind::Absent || t.kind == Kind::Null) {
            out->clear();
            return true;
        }
        return m_texts.get(t.raw, out, [&t](QString *made) { return text(t, made); });
    }

    // A missing or null value passes as text; numbers, booleans and containers do not.
    static bool isText(const Token &t)
    {
        return t.kind == Kind::Absent || t.kind == Kind::Null || t.kind == Kind::String;
    }

    // A missing key resets the optional. A present one sets a list even when it holds null or a
    // number, and that list is then empty.
    bool genresOf(std::optional<QList<GenreBean>> *out)
    {
        const TextList &list = m_scan.genres;
        if (list.kind == Kind::Absent) {
            out->reset();
            return true;
        }
        QList<GenreBean> genres;
        genres.reserve(qsizetype(list.elements.size()));
        for (const Token &t : list.elements) {
            QString name;
            if (!interned(t, &name))
                return false;
            genres.append(toGenreBean(name));
        }
        *out = std::move(genres);
        return true;
    }

    // Joins the locations with commas and interns the joined text under the raw bytes from the
    // first element to the last. ["US","CA"] gives "US,CA", and a later item with the same bytes
    // gets it without decoding. This relies on the tokens being in order and from one array. A
    // single location has the same key as that text interned alone, which fits because both make
    // the same text.
    bool areaOf(QString *out)
    {
        const std::vector<Token> &parts = m_scan.locations.elements;
        if (parts.empty()) {
            out->clear();
            return true;
        }
        const char *begin = parts.front().raw.data();
        const char *end = parts.back().raw.data() + parts.back().raw.size();
        return m_texts.get(std::string_view(begin, size_t(end - begin)), out, [&parts](QString *made) {
            made->clear();
            for (size_t i = 0; i < parts.size(); ++i) {
                QString part;
                if (!text(parts[i], &part))
                    return false;
                if (i > 0)
                    made->append(u',');
                made->append(part);
            }
            return true;
        });
    }

    // Avoids a decoded copy for a string without escapes by viewing its bytes in the body.
    // Otherwise out views *decoded, which the caller must keep alive and unchanged while it uses
    // out.
    static bool tagText(const Token &t, QString *decoded, QAnyStringView *out)
    {
        if (t.kind == Kind::String && !t.escaped) {
            const std::string_view c = t.content();
            *out = QUtf8StringView(c.data(), qsizetype(c.size()));
            return true;
        }
        if (!text(t, decoded))
            return false;
        *out = *decoded;
        return true;
    }

    bool imageOf(const Token &tag, const QString &id, const QString &preset, const QString &imageType, QString *out)
    {
        // Declared outside the call because t may view it until the address is built.
        QString decoded;
        QAnyStringView t;
        if (!tagText(tag, &decoded, &t))
            return false;
        *out = m_emby ? embyImageUrl(m_context.baseUrl, id, preset, t, imageType).value_or(QString())
                      : jellyfinImageUrl(m_context.baseUrl, id, preset, t, imageType);
        return true;
    }

    // None when a text fails to decode the way QJsonDocument would.
    std::optional<Outcome> map(VideoBean *v, QString *error)
    {
        // Comes before anything is written to the bean, and lets the code below assume that names,
        // list elements and tags are no containers.
        if (needsQt())
            return Outcome::NeedsQt;
        const Token *s = m_scan.scalars;
        // Jellyfin items are refused when one of these is present but not text: a "Name" of 5
        // skips the item. For Emby the same value goes on to text().
        if (!m_emby) {
            for (const auto &[f, name] :
                 {std::pair{Name, "Name"}, std::pair{Overview, "Overview"}, std::pair{PremiereDate, "PremiereDate"}}) {
                if (!isText(s[f])) {
                    *error = u'"' + QLatin1StringView(name) + u"\" is not text"_s;
                    return Outcome::Skipped;
                }
            }
        }
        v->libraryId = m_context.libraryId;
        // The id has to be set before the images, which build their addresses from it. The year is
        // interned because it repeats between items; the other four are decoded for each item.
        if (!text(s[Name], &v->name) || !text(s[Id], &v->id) || !text(s[Overview], &v->overview)
            || !text(s[PremiereDate], &v->date) || !interned(s[ProductionYear], &v->year))
            return std::nullopt;
        const Token &type = s[Type];
        if (type.kind == Kind::String && !type.escaped) {
            const std::string_view c = type.content();
            v->type = normalizeMediaType(QUtf8StringView(c.data(), qsizetype(c.size())));
        } else {
            // A "Type" that is not a string is normalized as an empty text, which is why needsQt
            // lets it be a container.
            QString t;
            if (type.kind == Kind::String && !text(type, &t))
                return std::nullopt;
            v->type = normalizeMediaType(t);
        }
        if (!genresOf(&v->genres))
            return std::nullopt;
        const MapScan &tags = m_scan.tags;
        const bool anyImage = tags.kind == Kind::Object && (tags.hasFirst || tags.hasSecond);
        // For Emby the "Id" matters only when an image address is built from it: an "Id" of 7 with
        // a "Primary" tag skips the item, without image tags the item is kept.
        if (m_emby && anyImage && !isText(s[Id])) {
            *error = u"\"Id\" is not text"_s;
            return Outcome::Skipped;
        }
        // An item with only a "Thumb" keeps an empty cover. The reverse is filled in below, where
        // a missing thumb takes the cover, so the cover has to be settled first.
        v->cover.clear();
        if (tags.kind == Kind::Object && tags.hasFirst
            && !imageOf(tags.first, v->id, m_context.posterQuery, u"Primary"_s, &v->cover))
            return std::nullopt;
        // Presence of the key decides, not its value: a null "Thumb" still goes to imageOf and
        // does not take over the cover.
        if (tags.kind == Kind::Object && tags.hasSecond) {
            if (!imageOf(tags.second, v->id, m_context.wideQuery, u"Thumb"_s, &v->thumb))
                return std::nullopt;
        } else {
            v->thumb = v->cover;
        }
        if (!areaOf(&v->area))
            return std::nullopt;
        // A missing rating leaves the bean's initial value, while null clears it.
        if (s[CommunityRating].kind != Kind::Absent && !interned(s[CommunityRating], &v->rating))
            return std::nullopt;
        const MapScan &userData = m_scan.userData;
        // Zero stands when the count is missing. For Jellyfin null means an unknown count, 3.0
        // gives 3, and 2.5 or a text skips the item; Emby values are left to JsonUtil::toInt.
        v->unplayedCount = 0;
        if (userData.kind == Kind::Object && userData.hasFirst) {
            const QJsonValue count = value(userData.first);
            if (m_emby) {
                v->unplayedCount = JsonUtil::toInt(count);
            } else if (count.isNull()) {
                v->unplayedCount = std::nullopt;
            } else if (count.isDouble() && std::isfinite(count.toDouble())
                       && std::floor(count.toDouble()) == count.toDouble()) {
                v->unplayedCount = count.toInt();
            } else {
                *error = u"\"UnplayedItemCount\" is not an integer"_s;
                return Outcome::Skipped;
            }
        }
        v->groupIndex = 0;
        v->playIndex = 0;
        return Outcome::Mapped;
    }

    bool m_emby;
    const ItemContext &m_context;
    VideoItemList *m_out;
    ItemScan m_scan;
    Interner m_texts;
    // Shared by the nested walks over root, item and map. The callbacks compare the name before
    // they descend and do not read it afterwards.
    QByteArray m_keyScratch;
};

} // namespace

// Tries the walk and otherwise lets Qt read the same body, so broken JSON is judged by the Qt
// reader too.
VideoItemList readVideoItems(QByteArray body, const QString &listKey, bool emby, const ItemContext &context)
{
    {
        // The inner block ends the partial list, the document and the parser lease before the
        // second reading starts. The lease is declared before the document so that it is released
        // after it.
        VideoItemList out;
        ParserLease lease;
        od::document doc;
        FastReader reader(emby, context, &out);
        if (iterate(lease.parser(), body, &doc) && reader.readAnswer(doc, listKey))
            return out;
    }
    return readVideoItemsByQt(body, listKey, emby, context);
}

// Reads the answer entirely through QJsonDocument values. The result is marked with readByQt, and
// itemsByQt is not counted here.
VideoItemList readVideoItemsByQt(const QByteArray &body, const QString &listKey, bool emby, const ItemContext &context)
{
    VideoItemList out;
    out.readByQt = true;
    QJsonArray items;
    if (listKey.isEmpty()) {
        out.hasList = true;
        items = JsonUtil::toList(JsonUtil::parse(body));
    } else {
        const QJsonObject map = JsonUtil::toMap(JsonUtil::parse(body));
        // Follows the same rule as readList: null or a missing key means no list, while any other
        // value, even 5, counts as one.
        out.hasList = map.contains(listKey) && !map.value(listKey).isNull();
        // Stays undefined when the answer has no such key.
        out.total = map.value(u"TotalRecordCount"_s);
        items = JsonUtil::getList(map, listKey);
    }
    out.sent = items.size();
    out.items.reserve(items.size());
    for (const QJsonValue &value : items)
        appendItem(out, JsonUtil::toMap(value), emby, context);
    return out;
}
