/*
 * Turns the text of an NFO file into the facts of a video. The text loses its layout white space,
 * is read as XML into a tree of NfoXmlValue, is mapped to typed beans and is then copied into the
 * VideoBean. applyNfo runs this chain and writes to the video only once parsing and mapping have
 * succeeded, so a refused file leaves it unchanged. A refusal travels up as nullopt or false, with
 * the reason in the caller's optional error text.
 */
#include "drivers/files/common/nforecords.h"

#include <QHash>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

NfoXmlValue NfoXmlValue::fromText(QString text)
{
    NfoXmlValue v;
    v.m_kind = Kind::Text;
    v.m_text = std::move(text);
    return v;
}

NfoXmlValue NfoXmlValue::map()
{
    NfoXmlValue v;
    v.m_kind = Kind::Map;
    return v;
}

NfoXmlValue NfoXmlValue::list()
{
    NfoXmlValue v;
    v.m_kind = Kind::List;
    return v;
}

// Walks the keys and takes the child at the same position, so the first match counts. A missing
// key and a value that is no map both give null. The pointer leads into the children, so it should
// not be kept across a later append.
const NfoXmlValue *NfoXmlValue::find(QStringView key) const
{
    if (m_kind != Kind::Map)
        return nullptr;
    for (size_t i = 0; i < m_keys.size(); ++i)
        if (m_keys[i] == key)
            return &m_children[i];
    return nullptr;
}

// Key and child go in together because find and writeJson pair them by position. Duplicate keys
// are not checked here; NfoOpenElement::add sees to that.
void NfoXmlValue::appendMember(QString key, NfoXmlValue value)
{
    m_keys.push_back(std::move(key));
    m_children.push_back(std::move(value));
}

// Adds no key, so it suits lists only; on a map it would break the pairing of keys and children.
void NfoXmlValue::appendItem(NfoXmlValue value)
{
    m_children.push_back(std::move(value));
}

// Lets a field with nested elements still give a string, namely its JSON form. Null gives an empty
// string here, whereas writeJson writes "null" for it.
QString NfoXmlValue::toText() const
{
    switch (m_kind) {
    case Kind::Text:
        return m_text;
    case Kind::Map:
    case Kind::List:
        return toJsonText();
    case Kind::Null:
        break;
    }
    return {};
}

QString NfoXmlValue::toJsonText() const
{
    QString out;
    writeJson(out);
    return out;
}

namespace {

// JSON string form with the escapes Qt's JSON writer uses.
void writeNfoJsonString(QString &out, const QString &text)
{
    out += u'"';
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            out += u"\\\""_s;
            break;
        case u'\\':
            out += u"\\\\"_s;
            break;
        case u'\b':
            out += u"\\b"_s;
            break;
        case u'\f':
            out += u"\\f"_s;
            break;
        case u'\n':
            out += u"\\n"_s;
            break;
        case u'\r':
            out += u"\\r"_s;
            break;
        case u'\t':
            out += u"\\t"_s;
            break;
        default:
            if (c.unicode() < 0x20)
                out += u"\\u%1"_s.arg(int(c.unicode()), 4, 16, QChar(u'0'));
            else
                out += c;
        }
    }
    out += u'"';
}

} // namespace

// Appends to one shared string while it recurses, with map members in the order they were added: a
// map with name "A" and role "B" gives {"name":"A","role":"B"}. For trees from parseNfoXml the
// recursion is bounded by that parser's depth limit.
void NfoXmlValue::writeJson(QString &out) const
{
    switch (m_kind) {
    case Kind::Null:
        out += u"null"_s;
        return;
    case Kind::Text:
        writeNfoJsonString(out, m_text);
        return;
    case Kind::List:
        out += u'[';
        for (size_t i = 0; i < m_children.size(); ++i) {
            if (i)
                out += u',';
            m_children[i].writeJson(out);
        }
        out += u']';
        return;
    case Kind::Map:
        out += u'{';
        for (size_t i = 0; i < m_children.size(); ++i) {
            if (i)
                out += u',';
            writeNfoJsonString(out, m_keys[i]);
            out += u':';
            m_children[i].writeJson(out);
        }
        out += u'}';
        return;
    }
}

namespace {

// The text the XML reader gets: trimmed, a line break right after ">" dropped, and white space
// between ">" and "<" removed.
QString squeezeNfoText(QStringView text)
{
    // The blanks between tags have to go because NfoOpenElement::value prefers text to members: an
    // indent left inside an element would turn its whole map into a text of blanks. Trimming
    // matters as well, since an XML declaration may only stand at the very start. As an example,
    // "<a>", a line break, two blanks and "<b>x y</b></a>" become "<a><b>x y</b></a>".
    text = text.trimmed();
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        out += c;
        if (c != u'>')
            continue;
        // This line break goes even when text follows it, so a plot that starts on the line below
        // its tag does not begin with a break.
        if (i + 2 < n && text[i + 1] == u'\r' && text[i + 2] == u'\n')
            i += 2;
        else if (i + 1 < n && text[i + 1] == u'\n')
            i += 1;
        qsizetype j = i + 1;
        while (j < n && text[j].isSpace())
            ++j;
        // Stops one short of the "<" because the loop's own step moves on to it. Blanks before
        // anything else are kept as part of the text.
        if (j < n && text[j] == u'<')
            i = j - 1;
    }
    return out;
}

// One open element while the document is read.
struct NfoOpenElement
{
    QString name;
    QString text;
    NfoXmlValue members = NfoXmlValue::map();
    QHash<QString, size_t> index; // member name -> position in `members`
    bool hasMembers = false;

    void add(QString key, NfoXmlValue value)
    {
        hasMembers = true;
        const auto at = index.constFind(key);
        if (at == index.cend()) {
            // Has to come before the append: the current number of keys is the position the new
            // member is about to get, and `key` is moved away afterwards.
            index.insert(key, members.keys().size());
            members.appendMember(std::move(key), std::move(value));
            return;
        }
        NfoXmlValue &existing = members.memberAt(*at);
        // A repeated text child is dropped: of several `genre` elements the first counts.
        if (existing.kind() == NfoXmlValue::Kind::Text)
            return;
        // A second element of the same name turns the single value into a list: two actor maps
        // become a list of two, and a third is appended to it. An element's own value is never a
        // list, so a list found here comes from this gathering.
        if (!existing.isList()) {
            NfoXmlValue gathered = NfoXmlValue::list();
            gathered.appendItem(std::move(existing));
            existing = std::move(gathered);
        }
        existing.appendItem(std::move(value));
    }

    // Gives up the element's contents, so it is called once, at the end tag. Text wins over
    // members: <set id="1">X</set> gives just "X". An element with neither, such as <title/>,
    // gives Null.
    NfoXmlValue value() &&
    {
        if (!text.isEmpty())
            return NfoXmlValue::fromText(std::move(text));
        if (hasMembers)
            return std::move(members);
        return {};
    }
};

} // namespace

std::optional<NfoXmlValue> parseNfoXml(QStringView text, QString *error)
{
    const auto refuse = [error](const QString &why) -> std::optional<NfoXmlValue> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString squeezed = squeezeNfoText(text);
    QXmlStreamReader r(squeezed);
    // Names are taken as written, prefix included, and a prefix that was never declared does not
    // make the document fail.
    r.setNamespaceProcessing(false);
    std::vector<NfoOpenElement> open;
    std::optional<NfoXmlValue> document;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement: {
            // Tested before the push, so at most kMaxNfoDepth elements are open at once.
            if (open.size() >= static_cast<size_t>(kMaxNfoDepth))
                return refuse(u"the elements are nested more than %1 deep"_s.arg(kMaxNfoDepth));
            NfoOpenElement e;
            e.name = r.qualifiedName().toString();
            for (const QXmlStreamAttribute &a : r.attributes())
                e.add(a.qualifiedName().toString(), NfoXmlValue::fromText(a.value().toString()));
            open.push_back(std::move(e));
            break;
        }
        case QXmlStreamReader::Characters:
            // The text is appended because the reader may hand over one element's content in
            // several pieces. Characters outside the root element have no owner and are passed
            // over.
            if (!open.empty())
                open.back().text += r.text();
            break;
        case QXmlStreamReader::EndElement: {
            // The reader reports an end tag only for an element it has opened, so `open` is not
            // empty here.
            NfoOpenElement done = std::move(open.back());
            open.pop_back();
            QString name = std::move(done.name);
            NfoXmlValue value = std::move(done).value();
            if (!open.empty()) {
                open.back().add(std::move(name), std::move(value));
            } else {
                // The root is wrapped in a map under its own name, so <movie>…</movie> can be
                // looked up as "movie" by NfoDocumentBean::fromXml.
                document = NfoXmlValue::map();
                document->appendMember(std::move(name), std::move(value));
            }
            break;
        }
        case QXmlStreamReader::DTD:
            // The reader hands the declaration over before any element: its entities are declared
            // but not yet expanded (external ones are never fetched). Metadata needs none.
            return refuse(u"a document type declaration is not accepted"_s);
        default:
            break;
        }
    }
    // The loop also ends on an error, and `document` may be filled by then, for example when stray
    // text follows the root; the error is therefore tested first.
    if (r.hasError())
        return refuse(u"not well-formed XML (line %1): %2"_s.arg(r.lineNumber()).arg(r.errorString()));
    if (!document)
        return refuse(u"the text holds no XML element"_s);
    return document;
}

namespace {

// A missing element and an empty one both come out as an empty string, so callers cannot tell them
// apart.
QString nfoField(const NfoXmlValue &map, QStringView key)
{
    const NfoXmlValue *v = map.find(key);
    return v ? v->toText() : QString();
}

} // namespace

NfoActorBean NfoActorBean::fromXml(const NfoXmlValue &map)
{
    NfoActorBean a;
    a.name = nfoField(map, u"name");
    a.role = nfoField(map, u"role");
    a.type = nfoField(map, u"type");
    return a;
}

NfoItemBean NfoItemBean::fromXml(const NfoXmlValue &map)
{
    NfoItemBean n;
    n.plot = nfoField(map, u"plot");
    // Only the exact text "true" sets the flag; "True" or "1" leaves it false.
    n.lockdata = nfoField(map, u"lockdata") == u"true";
    n.dateadded = nfoField(map, u"dateadded");
    n.title = nfoField(map, u"title");
    n.originaltitle = nfoField(map, u"originaltitle");
    n.director = nfoField(map, u"director");
    n.trailer = nfoField(map, u"trailer");
    n.rating = nfoField(map, u"rating");
    n.year = nfoField(map, u"year");
    n.sorttitle = nfoField(map, u"sorttitle");
    n.mpaa = nfoField(map, u"mpaa");
    n.collectionnumber = nfoField(map, u"collectionnumber");
    n.imdbid = nfoField(map, u"imdbid");
    n.tmdbid = nfoField(map, u"tmdbid");
    n.criticrating = nfoField(map, u"criticrating");
    n.runtime = nfoField(map, u"runtime");
    n.tagline = nfoField(map, u"tagline");
    n.country = nfoField(map, u"country");
    n.genre = nfoField(map, u"genre");
    n.studio = nfoField(map, u"studio");
    n.tag = nfoField(map, u"tag");
    if (const NfoXmlValue *actors = map.find(u"actor")) {
        // One actor element gives a map, several a list of maps.
        if (actors->isMap()) {
            n.actor << NfoActorBean::fromXml(*actors);
        } else if (actors->isList()) {
            for (const NfoXmlValue &a : actors->children())
                if (a.isMap())
                    n.actor << NfoActorBean::fromXml(a);
        }
    }
    n.id = nfoField(map, u"id");
    n.set = nfoField(map, u"set");
    return n;
}

std::optional<NfoDocumentBean> NfoDocumentBean::fromXml(const NfoXmlValue &document, QString *error)
{
    NfoDocumentBean d;
    // Returns false only for a value of the wrong shape. <movie/> is Null and counts as absent,
    // whereas <movie>abc</movie> is refused because its value is text. The || chain below stops at
    // the first refusal, so `error` names that key.
    const auto read = [&document, error](QStringView key, std::optional<NfoItemBean> *into) {
        const NfoXmlValue *v = document.find(key);
        if (!v || v->isNull())
            return true;
        if (!v->isMap()) {
            if (error)
                *error = u"the value of \"%1\" is not a map"_s.arg(key);
            return false;
        }
        *into = NfoItemBean::fromXml(*v);
        return true;
    };
    if (!read(u"movie", &d.movie) || !read(u"tvshow", &d.tvshow) || !read(u"season", &d.season))
        return std::nullopt;
    return d;
}

// Returns a pointer into this document, so the document has to outlive its use. The order would
// matter only if several were set, and a parsed file has a single root element.
const NfoItemBean *NfoDocumentBean::item() const
{
    if (movie)
        return &*movie;
    if (tvshow)
        return &*tvshow;
    if (season)
        return &*season;
    return nullptr;
}

ActorBean toActorBean(const NfoActorBean &actor)
{
    ActorBean a;
    a.name = actor.name;
    return a;
}

bool applyNfo(VideoBean &video, QStringView nfoText, QString *error)
{
    const std::optional<NfoXmlValue> xml = parseNfoXml(nfoText, error);
    if (!xml)
        return false;
    const std::optional<NfoDocumentBean> doc = NfoDocumentBean::fromXml(*xml, error);
    if (!doc)
        return false;
    const NfoItemBean *n = doc->item();
    // A well-formed file with another root element, or an empty one, counts as read: the video
    // stays as it was and no error is reported.
    if (!n)
        return true;
    video.name = n->title;
    video.overview = n->plot;
    video.rating = n->rating;
    video.year = n->year;
    video.genres = QList<GenreBean>{GenreBean{n->genre}};
    video.area = n->country;
    video.criticRating = n->criticrating;
    // Without a director the field keeps whatever the video held before, instead of getting an
    // entry with an empty name.
    if (!n->director.isEmpty()) {
        DirectorBean director;
        director.name = n->director;
        video.directors = QList<DirectorBean>{director};
    }
    QList<ActorBean> actors;
    actors.reserve(n->actor.size());
    for (const NfoActorBean &a : n->actor)
        actors << toActorBean(a);
    video.actors = actors;
    return true;
}
