#include "library/live/livelistparser.h"

#include <QHash>

#include <unordered_map>
#include <vector>

using namespace Qt::StringLiterals;

OrderedJson M3uEntryBean::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.insert(u"tvgName"_s, tvgName);
    o.insert(u"tvgLogo"_s, tvgLogo);
    o.insert(u"groupTitle"_s, groupTitle);
    o.insert(u"streamUrl"_s, streamUrl);
    o.insert(u"displayName"_s, displayName);
    return o;
}

namespace {

// The parsers read a list either as UTF-16 (QStringView) or as its bytes when they are valid
// UTF-8 (QByteArrayView): the two read alike, since every character the parsers look for is
// ASCII, and strings are made only of what the groups keep.

QString liveString(QStringView text)
{
    return text.toString();
}

QString liveString(QByteArrayView utf8)
{
    return QString::fromUtf8(utf8);
}

QStringView liveTrimmed(QStringView text)
{
    return text.trimmed();
}

// The code point that starts at `at` in valid UTF-8, and its length in bytes.
char32_t liveCodePointAt(QByteArrayView utf8, qsizetype at, qsizetype *length)
{
    const auto byte = [&](qsizetype i) { return char32_t(uchar(utf8[i])); };
    const char32_t lead = byte(at);
    if (lead < 0x80) {
        *length = 1;
        return lead;
    }
    if (lead < 0xE0) {
        *length = 2;
        return ((lead & 0x1F) << 6) | (byte(at + 1) & 0x3F);
    }
    if (lead < 0xF0) {
        *length = 3;
        return ((lead & 0x0F) << 12) | ((byte(at + 1) & 0x3F) << 6) | (byte(at + 2) & 0x3F);
    }
    *length = 4;
    return ((lead & 0x07) << 18) | ((byte(at + 1) & 0x3F) << 12) | ((byte(at + 2) & 0x3F) << 6) | (byte(at + 3) & 0x3F);
}

// Trimmed of the white space QStringView::trimmed() drops, Unicode spaces included.
QByteArrayView liveTrimmed(QByteArrayView utf8)
{
    qsizetype from = 0;
    qsizetype to = utf8.size();
    qsizetype length = 0;
    while (from < to && QChar::isSpace(liveCodePointAt(utf8, from, &length)))
        from += length;
    while (to > from) {
        qsizetype start = to - 1;
        while (start > from && (uchar(utf8[start]) & 0xC0) == 0x80)
            --start;
        if (!QChar::isSpace(liveCodePointAt(utf8, start, &length)))
            break;
        to = start;
    }
    return utf8.sliced(from, to - from);
}

// The list without its leading byte-order mark.
QStringView liveWithoutBom(QStringView text)
{
    return text.startsWith(QChar(0xFEFF)) ? text.sliced(1) : text;
}

QByteArrayView liveWithoutBom(QByteArrayView utf8)
{
    return utf8.startsWith("\xEF\xBB\xBF") ? utf8.sliced(3) : utf8;
}

// The markers and characters the parsers look for, in the view type of the list being read.
template<typename View>
struct LiveKeys;

template<>
struct LiveKeys<QStringView>
{
    static constexpr QChar ch(char16_t c) { return QChar(c); }
    static constexpr QStringView extinfLine = u"#EXTINF:";
    static constexpr QStringView extinf = u"#EXTINF";
    static constexpr QStringView genre = u"#genre#";
    static constexpr QStringView genreLine = u",#genre#";
    static constexpr QStringView tvgName = u"tvg-name=\"";
    static constexpr QStringView tvgLogo = u"tvg-logo=\"";
    static constexpr QStringView groupTitle = u"group-title=\"";
};

template<>
struct LiveKeys<QByteArrayView>
{
    static constexpr char ch(char16_t c) { return char(c); }
    static constexpr QByteArrayView extinfLine = "#EXTINF:";
    static constexpr QByteArrayView extinf = "#EXTINF";
    static constexpr QByteArrayView genre = "#genre#";
    static constexpr QByteArrayView genreLine = ",#genre#";
    static constexpr QByteArrayView tvgName = "tvg-name=\"";
    static constexpr QByteArrayView tvgLogo = "tvg-logo=\"";
    static constexpr QByteArrayView groupTitle = "group-title=\"";
};

// Views of the list's text to a position, hashed with the seed of QHash. The hasher is not
// noexcept, so that the table keeps each key's hash instead of hashing again as it searches.
template<typename View>
struct LiveViewHash
{
    std::size_t operator()(View v) const { return qHash(v, qGlobalQHashSeed()); }
};
template<typename View>
using LiveViewIndex = std::unordered_map<View, qsizetype, LiveViewHash<View>>;

// Groups being built, each with a name -> channel position index so that merging a channel into
// its group does not scan the group (the index keeps the first channel of a name, as a scan would).
// Names are looked up as views of the list's text, which outlives the builder; equal views are
// equal names, as the text is valid.
template<typename View>
class LiveGroupBuilder
{
public:
    qsizetype addGroup(QString name)
    {
        m_groups.append(LiveGroupBean{std::move(name), QList<LiveChannelBean>()});
        m_indexes.emplace_back();
        m_last.append(Last{});
        return m_groups.size() - 1;
    }

    // A channel of `name` gets `url`: a new channel of that name and `cover`, unless the group
    // has one. The channel added to last in the group is compared first.
    void addChannel(qsizetype group, View name, const std::optional<View> &cover, View url)
    {
        QList<LiveChannelBean> &channels = *m_groups[group].channels;
        Last &last = m_last[group];
        if (last.at < 0 || last.name != name) {
            const auto [it, added] = m_indexes[std::size_t(group)].try_emplace(name, channels.size());
            last = Last{it->second, name};
            if (added) {
                channels.append(LiveChannelBean{liveString(name),
                                                cover ? std::optional<QString>(liveString(*cover)) : std::nullopt,
                                                QStringList()});
            }
        }
        channels[last.at].urls.append(liveString(url));
    }

    QList<LiveGroupBean> take() { return std::move(m_groups); }

private:
    struct Last
    {
        qsizetype at = -1; // the channel added to last, -1 before the first
        View name;
    };
    QList<LiveGroupBean> m_groups;
    std::vector<LiveViewIndex<View>> m_indexes;
    QList<Last> m_last;
};

// Calls `line` for each line, split at "\n", "\r\n" or "\r".
template<typename View, typename Fn>
void liveForEachM3uLine(View text, Fn line)
{
    using Keys = LiveKeys<View>;
    const qsizetype n = text.size();
    qsizetype start = 0;
    qsizetype newline = -1; // the next "\n" at or after start; n when there is none
    while (start < n) {
        if (newline < start) {
            newline = text.indexOf(Keys::ch(u'\n'), start);
            if (newline < 0)
                newline = n;
        }
        // A "\r" before that newline ends the line first.
        const qsizetype cr = text.first(newline).indexOf(Keys::ch(u'\r'), start);
        const qsizetype end = cr >= 0 ? cr : newline;
        line(text.sliced(start, end - start));
        start = end + 1;
        if (end == cr && start < n && text[start] == u'\n')
            ++start;
    }
}

// The value after `key` at `pos` up to the next double quote, when at least one character long.
template<typename View>
bool liveAttributeAt(View line, qsizetype pos, View key, View *value, qsizetype *end)
{
    if (line.size() - pos < key.size() || line.sliced(pos, key.size()) != key)
        return false;
    const qsizetype from = pos + key.size();
    const qsizetype quote = line.indexOf(LiveKeys<View>::ch(u'"'), from);
    if (quote <= from)
        return false;
    *value = line.sliced(from, quote - from);
    *end = quote + 1;
    return true;
}

// One #EXTINF entry as views into the list's text.
template<typename View>
struct LiveM3uEntryView
{
    View tvgName;
    View tvgLogo;
    View groupTitle;
    View displayName;
};

template<typename View>
LiveM3uEntryView<View> liveExtinfView(View extinfLine)
{
    using Keys = LiveKeys<View>;
    LiveM3uEntryView<View> entry;
    // Each attribute ends in '="' and no key holds those two characters elsewhere: the next
    // match, left to right, is at the next '="' that ends one of the keys.
    struct Attribute
    {
        View key;
        View *value;
    };
    const Attribute attributes[] = {{Keys::tvgName, &entry.tvgName},
                                    {Keys::tvgLogo, &entry.tvgLogo},
                                    {Keys::groupTitle, &entry.groupTitle}};
    const qsizetype size = extinfLine.size();
    for (qsizetype i = 0;;) {
        qsizetype assign = i;
        while (assign + 1 < size && !(extinfLine[assign + 1] == u'"' && extinfLine[assign] == u'='))
            ++assign;
        if (assign + 1 >= size)
            break;
        qsizetype next = assign + 1;
        for (const Attribute &a : attributes) {
            const qsizetype at = assign + 2 - a.key.size();
            View value;
            qsizetype end = 0;
            if (at >= i && liveAttributeAt(extinfLine, at, a.key, &value, &end)) {
                *a.value = value;
                next = end;
                break;
            }
        }
        i = next;
    }
    // The name follows the first comma that is not inside a quoted attribute value, so that
    // group-title="A,B" stays out of it.
    qsizetype comma = -1;
    for (qsizetype at = 0; at < extinfLine.size();) {
        if (comma < at)
            comma = extinfLine.indexOf(Keys::ch(u','), at);
        if (comma < 0)
            break;
        const qsizetype open = extinfLine.indexOf(Keys::ch(u'"'), at);
        if (open < 0 || comma < open) {
            entry.displayName = liveTrimmed(extinfLine.sliced(comma + 1));
            break;
        }
        const qsizetype close = extinfLine.indexOf(Keys::ch(u'"'), open + 1);
        if (close < 0)
            break; // the rest is quoted
        at = close + 1;
    }
    if (entry.tvgName.isEmpty())
        entry.tvgName = entry.displayName;
    return entry;
}

// Calls `entry` with each #EXTINF line and the address line it pairs with.
template<typename View, typename Fn>
void liveForEachM3uEntry(View text, Fn entry)
{
    text = liveWithoutBom(text);
    View pending;
    bool hasPending = false;
    // Every line is read, the first included: a list without its "#EXTM3U" header keeps its first
    // channel, and the header itself is a "#" line that pairs with nothing.
    liveForEachM3uLine(text, [&](View raw) {
        const View line = liveTrimmed(raw);
        if (line.isEmpty())
            return;
        if (line.startsWith(LiveKeys<View>::extinfLine)) {
            pending = line;
            hasPending = true;
        } else if (hasPending && !line.startsWith(LiveKeys<View>::ch(u'#'))) {
            entry(pending, line);
            hasPending = false;
        }
    });
}

template<typename View>
LiveListParser::Format liveDetectFormat(View text)
{
    if (text.contains(LiveKeys<View>::extinf))
        return LiveListParser::Format::M3u;
    if (text.contains(LiveKeys<View>::genre))
        return LiveListParser::Format::Text;
    return LiveListParser::Format::None;
}

template<typename View>
QList<LiveGroupBean> liveParseTxt(View text)
{
    using Keys = LiveKeys<View>;
    text = liveWithoutBom(text);
    LiveGroupBuilder<View> groups;
    std::optional<qsizetype> current;
    constexpr View marker = Keys::genreLine;
    // Lines end at "\n" only; a carriage return before it goes with the trimming.
    for (qsizetype from = 0; from <= text.size();) {
        qsizetype end = text.indexOf(Keys::ch(u'\n'), from);
        if (end < 0)
            end = text.size();
        const View line = text.sliced(from, end - from);
        from = end + 1;
        if (liveTrimmed(line).isEmpty())
            continue;
        const qsizetype at = line.indexOf(marker);
        if (at >= 0) {
            QString name = liveString(line.first(at));
            name.append(liveString(line.sliced(at + marker.size())));
            current = groups.addGroup(name.trimmed());
            continue;
        }
        const qsizetype comma = line.indexOf(Keys::ch(u','));
        if (!current || comma < 0)
            continue;
        const qsizetype second = line.indexOf(Keys::ch(u','), comma + 1);
        const View address = second < 0 ? line.sliced(comma + 1) : line.sliced(comma + 1, second - comma - 1);
        groups.addChannel(*current, liveTrimmed(line.first(comma)), std::nullopt, liveTrimmed(address));
    }
    return groups.take();
}

template<typename View>
QList<LiveGroupBean> liveParseM3u(View text)
{
    // One pass over views of the text. Lists name a group, and a channel, for several entries in
    // a row: the last ones are compared first.
    LiveGroupBuilder<View> groups;
    LiveViewIndex<View> byTitle;
    View lastTitle;
    qsizetype lastGroup = -1;
    liveForEachM3uEntry(text, [&](View extinf, View url) {
        const LiveM3uEntryView<View> e = liveExtinfView(extinf);
        if (lastGroup < 0 || e.groupTitle != lastTitle) {
            auto it = byTitle.find(e.groupTitle);
            if (it == byTitle.end())
                it = byTitle.emplace(e.groupTitle, groups.addGroup(liveString(e.groupTitle))).first;
            lastGroup = it->second;
            lastTitle = e.groupTitle;
        }
        groups.addChannel(lastGroup, e.tvgName, e.tvgLogo, url);
    });
    return groups.take();
}

template<typename View>
std::optional<QList<LiveGroupBean>> liveParse(View text)
{
    switch (liveDetectFormat(text)) {
    case LiveListParser::Format::M3u:
        return liveParseM3u(text);
    case LiveListParser::Format::Text:
        return liveParseTxt(text);
    case LiveListParser::Format::None:
        break;
    }
    return std::nullopt;
}

} // namespace

namespace LiveListParser {

Format detectFormat(QStringView text)
{
    return liveDetectFormat(text);
}

std::optional<QList<LiveGroupBean>> parse(QStringView text)
{
    return liveParse(text);
}

std::optional<QList<LiveGroupBean>> parseUtf8(QByteArrayView utf8)
{
    if (utf8.isValidUtf8())
        return liveParse(utf8);
    // Read as decoded, each bad sequence a replacement character: views of the bytes would tell
    // apart names that decode alike.
    const QString text = QString::fromUtf8(utf8);
    return liveParse(QStringView(text));
}

QList<LiveGroupBean> parseTxt(QStringView text)
{
    return liveParseTxt(text);
}

QList<M3uEntryBean> readM3uEntries(QStringView text)
{
    QList<M3uEntryBean> entries;
    liveForEachM3uEntry(text, [&](QStringView extinf, QStringView url) { entries.append(parseExtinf(extinf, url)); });
    return entries;
}

M3uEntryBean parseExtinf(QStringView extinfLine, QStringView streamUrl)
{
    const LiveM3uEntryView<QStringView> v = liveExtinfView(extinfLine);
    return M3uEntryBean{v.tvgName.toString(), v.tvgLogo.toString(), v.groupTitle.toString(), streamUrl.toString(),
                        v.displayName.toString()};
}

QList<LiveGroupBean> parseM3u(QStringView text)
{
    return liveParseM3u(text);
}

} // namespace LiveListParser
