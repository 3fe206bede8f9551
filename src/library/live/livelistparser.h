#pragma once

#include "core/json/orderedjson.h"
#include "library/records/livelistbean.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// One parsed #EXTINF entry of an M3U list; each text empty when the entry has none.
struct M3uEntryBean
{
    QString tvgName;
    QString tvgLogo;
    QString groupTitle;
    QString streamUrl;
    QString displayName;

    // Keys "tvgName", "tvgLogo", "groupTitle", "streamUrl", "displayName".
    OrderedJson toJson() const;
    bool operator==(const M3uEntryBean &) const = default;
};

// The two channel-list formats, shared by the live driver and the file drivers' list files.
// The parsers never fail: lines they cannot use are skipped. A leading byte-order mark is dropped.
namespace LiveListParser {

enum class Format { None, M3u, Text };

// "#EXTINF" anywhere makes an M3U list, else "#genre#" a text list, else it is no channel list.
Format detectFormat(QStringView text);
// The groups of a list in either format; nothing when the text is no channel list.
std::optional<QList<LiveGroupBean>> parse(QStringView text);
// The same from the list's UTF-8 bytes, as that text decoded, without decoding what is not kept.
std::optional<QList<LiveGroupBean>> parseUtf8(QByteArrayView utf8);

// Text list: "name,#genre#" opens a group, "channel,address" lines fill it; lines before the
// first group are dropped; channels of one name merge within a group.
QList<LiveGroupBean> parseTxt(QStringView text);

// Pairs each #EXTINF line with the next line that is neither empty nor a "#" option line.
QList<M3uEntryBean> readM3uEntries(QStringView text);
// The attributes tvg-name, tvg-logo and group-title (a later one wins, an empty value is
// ignored) and the display name: the trimmed text after the first comma outside double quotes.
// tvgName falls back to the display name.
M3uEntryBean parseExtinf(QStringView extinfLine, QStringView streamUrl);
// Groups by group-title in order of first appearance; channels by tvgName within a group.
QList<LiveGroupBean> parseM3u(QStringView text);

// Bodies beyond this size are not read as channel lists.
inline constexpr qint64 kMaxListBytes = 64LL * 1024 * 1024;

} // namespace LiveListParser
