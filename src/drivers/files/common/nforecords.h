#pragma once

#include "library/records/videobean.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

// The value tree that an NFO file (XML metadata kept beside the videos: tvshow.nfo, movie.nfo,
// season.nfo) turns into. An element with text is that text; otherwise its attributes and child
// elements make a map, and an empty element is null. Maps keep their keys in document order.
class NfoXmlValue
{
public:
    enum class Kind { Null, Text, Map, List };

    NfoXmlValue() = default;
    static NfoXmlValue fromText(QString text);
    static NfoXmlValue map();
    static NfoXmlValue list();

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }
    bool isMap() const { return m_kind == Kind::Map; }
    bool isList() const { return m_kind == Kind::List; }
    const QString &text() const { return m_text; }

    // Map members in order, list items; empty for the other kinds.
    const std::vector<QString> &keys() const { return m_keys; }
    const std::vector<NfoXmlValue> &children() const { return m_children; }
    // The member under `key`; none when absent or when this is not a map.
    const NfoXmlValue *find(QStringView key) const;

    // A text as it stands, a map or list as compact JSON text (map keys in order), null as "".
    QString toText() const;
    // Compact JSON of this value.
    QString toJsonText() const;

    // Building: a new map member, a list item.
    void appendMember(QString key, NfoXmlValue value);
    void appendItem(NfoXmlValue value);
    // The member at `index` of a map, for merging a repeated child into it.
    NfoXmlValue &memberAt(size_t index) { return m_children[index]; }

private:
    void writeJson(QString &out) const;

    Kind m_kind = Kind::Null;
    QString m_text;
    std::vector<QString> m_keys;         // maps
    std::vector<NfoXmlValue> m_children; // map values or list items
};

// Converts NFO text to a map with one key, the document element's name. The text is trimmed, a
// line break right after ">" and white space between ">" and "<" are dropped first. Of repeated
// child elements, maps gather into a list while a repeated text child is dropped (the first
// `genre` counts). A document type declaration is refused as soon as the reader meets it, before
// any entity is expanded; XML that is not well-formed and nesting deeper than `kMaxNfoDepth` are
// refused too. None with `error` set when refused.
std::optional<NfoXmlValue> parseNfoXml(QStringView text, QString *error);

inline constexpr int kMaxNfoDepth = 64;
// NFO files beyond this size are not read.
inline constexpr qint64 kMaxNfoBytes = 1024 * 1024;

struct NfoActorBean
{
    QString name;
    QString role;
    QString type;

    static NfoActorBean fromXml(const NfoXmlValue &map);
    bool operator==(const NfoActorBean &) const = default;
};

// One item of an NFO. Every field is read as text: an absent key gives "", a map or list its
// JSON text.
struct NfoItemBean
{
    QString plot;
    bool lockdata = false; // the text is "true"
    QString dateadded;
    QString title;
    QString originaltitle;
    QString director;
    QString trailer;
    QString rating;
    QString year;
    QString sorttitle;
    QString mpaa;
    QString collectionnumber;
    QString imdbid;
    QString tmdbid;
    QString criticrating;
    QString runtime;
    QString tagline;
    QString country;
    QString genre;
    QString studio;
    QString tag;
    QList<NfoActorBean> actor; // one `actor` map or a list of them, in document order
    QString id;
    QString set;

    static NfoItemBean fromXml(const NfoXmlValue &map);
    bool operator==(const NfoItemBean &) const = default;
};

// The document an NFO file holds: at most one of the three is set (the document element's name).
struct NfoDocumentBean
{
    std::optional<NfoItemBean> movie;
    std::optional<NfoItemBean> tvshow;
    std::optional<NfoItemBean> season;

    // Reads the result of parseNfoXml. A value under "movie", "tvshow" or "season" that is
    // neither null nor a map makes the read fail (none, `error` set).
    static std::optional<NfoDocumentBean> fromXml(const NfoXmlValue &document, QString *error);
    // The item that gives a video its facts: movie, else tvshow, else season.
    const NfoItemBean *item() const;
};

ActorBean toActorBean(const NfoActorBean &actor);

// Fills `video` from one NFO text: name, overview, rating, year, one genre (also when empty),
// area, critic rating, the director when the item names one, and the actors. A document of no
// known kind (an episodedetails root) changes nothing. False with `error` set when the text is no
// NFO (not XML, a DTD, an item that is not a map); the video is then unchanged.
bool applyNfo(VideoBean &video, QStringView nfoText, QString *error);
