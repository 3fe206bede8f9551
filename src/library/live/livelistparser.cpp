#include "library/live/livelistparser.h"

#include <QHash>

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

QStringView liveWithoutBom(QStringView text)
{
    return text.startsWith(QChar(0xFEFF)) ? text.sliced(1) : text;
}

// Groups being built, each with a name -> channel position index so that merging a channel into
// its group does not scan the group (the index keeps the first channel of a name, as a scan would).
class LiveGroupBuilder
{
public:
    qsizetype addGroup(QString name)
    {
        m_groups.append(LiveGroupBean{std::move(name), QList<LiveChannelBean>()});
        m_indexes.append(QHash<QString, qsizetype>());
        m_last.append(-1);
        return m_groups.size() - 1;
    }

    // The same from views: strings are made only of a new channel's name and cover, and of the
    // address. The channel added to last in the group is compared first.
    void addChannel(qsizetype group, QStringView name, QStringView cover, QStringView url)
    {
        QList<LiveChannelBean> &channels = *m_groups[group].channels;
        qsizetype &last = m_last[group];
        if (last >= 0 && channels.at(last).name == name) {
            channels[last].urls.append(url.toString());
            return;
        }
        const QString key = name.toString();
        QHash<QString, qsizetype> &index = m_indexes[group];
        const auto it = index.constFind(key);
        if (it != index.cend()) {
            last = *it;
            channels[last].urls.append(url.toString());
            return;
        }
        last = channels.size();
        index.insert(key, last);
        channels.append(LiveChannelBean{key, cover.toString(), QStringList{url.toString()}});
    }

    void addChannel(qsizetype group, const QString &name, const std::optional<QString> &cover, const QString &url)
    {
        QHash<QString, qsizetype> &index = m_indexes[group];
        QList<LiveChannelBean> &channels = *m_groups[group].channels;
        const auto it = index.constFind(name);
        if (it != index.cend()) {
            channels[*it].urls.append(url);
            return;
        }
        index.insert(name, channels.size());
        channels.append(LiveChannelBean{name, cover, QStringList{url}});
    }

    QList<LiveGroupBean> take() { return std::move(m_groups); }

private:
    QList<LiveGroupBean> m_groups;
    QList<QHash<QString, qsizetype>> m_indexes;
    QList<qsizetype> m_last; // per group: the channel added to last, -1 before the first
};

// Calls `line` for each line, split at "\n", "\r\n" or "\r".
template<typename Fn>
void liveForEachM3uLine(QStringView text, Fn line)
{
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\n' || c == u'\r') {
            line(text.sliced(start, i - start));
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        line(text.sliced(start));
}

// The value after `key` at `pos` up to the next double quote, when at least one character long.
bool liveAttributeAt(QStringView line, qsizetype pos, QStringView key, QStringView *value, qsizetype *end)
{
    if (line.size() - pos < key.size() || line.sliced(pos, key.size()) != key)
        return false;
    const qsizetype from = pos + key.size();
    const qsizetype quote = line.indexOf(u'"', from);
    if (quote <= from)
        return false;
    *value = line.sliced(from, quote - from);
    *end = quote + 1;
    return true;
}

// One #EXTINF entry as views into the list's text.
struct LiveM3uEntryView
{
    QStringView tvgName;
    QStringView tvgLogo;
    QStringView groupTitle;
    QStringView displayName;
};

LiveM3uEntryView liveExtinfView(QStringView extinfLine)
{
    LiveM3uEntryView entry;
    constexpr QStringView nameKey = u"tvg-name=\"";
    constexpr QStringView logoKey = u"tvg-logo=\"";
    constexpr QStringView groupKey = u"group-title=\"";
    for (qsizetype i = 0; i < extinfLine.size();) {
        QStringView value;
        qsizetype end = 0;
        const QChar c = extinfLine[i];
        if (c == u't' && liveAttributeAt(extinfLine, i, nameKey, &value, &end))
            entry.tvgName = value;
        else if (c == u't' && liveAttributeAt(extinfLine, i, logoKey, &value, &end))
            entry.tvgLogo = value;
        else if (c == u'g' && liveAttributeAt(extinfLine, i, groupKey, &value, &end))
            entry.groupTitle = value;
        i = end > i ? end : i + 1;
    }
    // The name follows the first comma that is not inside a quoted attribute value, so that
    // group-title="A,B" stays out of it.
    bool quoted = false;
    for (qsizetype i = 0; i < extinfLine.size(); ++i) {
        const QChar c = extinfLine[i];
        if (c == u'"') {
            quoted = !quoted;
        } else if (c == u',' && !quoted) {
            entry.displayName = extinfLine.sliced(i + 1).trimmed();
            break;
        }
    }
    if (entry.tvgName.isEmpty())
        entry.tvgName = entry.displayName;
    return entry;
}

// Calls `entry` with each #EXTINF line and the address line it pairs with.
template<typename Fn>
void liveForEachM3uEntry(QStringView text, Fn entry)
{
    text = liveWithoutBom(text);
    QStringView pending;
    bool hasPending = false;
    // Every line is read, the first included: a list without its "#EXTM3U" header keeps its first
    // channel, and the header itself is a "#" line that pairs with nothing.
    liveForEachM3uLine(text, [&](QStringView raw) {
        const QStringView line = raw.trimmed();
        if (line.isEmpty())
            return;
        if (line.startsWith(u"#EXTINF:")) {
            pending = line;
            hasPending = true;
        } else if (hasPending && !line.startsWith(u'#')) {
            entry(pending, line);
            hasPending = false;
        }
    });
}

} // namespace

namespace LiveListParser {

Format detectFormat(QStringView text)
{
    if (text.contains(u"#EXTINF"))
        return Format::M3u;
    if (text.contains(u"#genre#"))
        return Format::Text;
    return Format::None;
}

std::optional<QList<LiveGroupBean>> parse(QStringView text)
{
    switch (detectFormat(text)) {
    case Format::M3u:
        return parseM3u(text);
    case Format::Text:
        return parseTxt(text);
    case Format::None:
        break;
    }
    return std::nullopt;
}

QList<LiveGroupBean> parseTxt(QStringView text)
{
    text = liveWithoutBom(text);
    LiveGroupBuilder groups;
    std::optional<qsizetype> current;
    constexpr QStringView marker = u",#genre#";
    for (QStringView line : text.tokenize(u'\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const qsizetype at = line.indexOf(marker);
        if (at >= 0) {
            QString name = line.first(at).toString();
            name.append(line.sliced(at + marker.size()));
            name = name.trimmed();
            current = groups.addGroup(name);
            continue;
        }
        const qsizetype comma = line.indexOf(u',');
        if (!current || comma < 0)
            continue;
        const qsizetype second = line.indexOf(u',', comma + 1);
        const QStringView address = second < 0 ? line.sliced(comma + 1) : line.sliced(comma + 1, second - comma - 1);
        groups.addChannel(*current, line.first(comma).trimmed().toString(), std::nullopt, address.trimmed().toString());
    }
    return groups.take();
}

QList<M3uEntryBean> readM3uEntries(QStringView text)
{
    QList<M3uEntryBean> entries;
    liveForEachM3uEntry(text, [&](QStringView extinf, QStringView url) { entries.append(parseExtinf(extinf, url)); });
    return entries;
}

M3uEntryBean parseExtinf(QStringView extinfLine, QStringView streamUrl)
{
    const LiveM3uEntryView v = liveExtinfView(extinfLine);
    return M3uEntryBean{v.tvgName.toString(), v.tvgLogo.toString(), v.groupTitle.toString(), streamUrl.toString(),
                        v.displayName.toString()};
}

QList<LiveGroupBean> parseM3u(QStringView text)
{
    // One pass over views of the text: a string is made only of what the groups keep. Lists name
    // a group, and a channel, for several entries in a row: the last ones are compared first.
    LiveGroupBuilder groups;
    QHash<QString, qsizetype> byTitle;
    QStringView lastTitle;
    qsizetype lastGroup = -1;
    liveForEachM3uEntry(text, [&](QStringView extinf, QStringView url) {
        const LiveM3uEntryView e = liveExtinfView(extinf);
        if (lastGroup < 0 || e.groupTitle != lastTitle) {
            const QString title = e.groupTitle.toString();
            auto it = byTitle.constFind(title);
            if (it == byTitle.cend())
                it = byTitle.insert(title, groups.addGroup(title));
            lastGroup = *it;
            lastTitle = e.groupTitle;
        }
        groups.addChannel(lastGroup, e.tvgName, e.tvgLogo, url);
    });
    return groups.take();
}

} // namespace LiveListParser
