/*
 * Formats durations, byte counts, dates and tags as text and reduces markup to plain text. The
 * functions keep no state apart from constant patterns and tables built on first use. formatHms
 * goes through formatDuration and formatEpochSeconds through formatDateYmd, so a change to either
 * shows in both. The two markup functions copy the text between matches and append a replacement
 * for each match, in a single pass.
 */
#include "core/util/textformat.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {
// Pads but does not cut: 7 gives "07", 123 gives "123".
QString twoDigits(qint64 value)
{
    return QString::number(value).rightJustified(2, u'0');
}
} // namespace

QString formatDuration(std::chrono::microseconds duration)
{
    const qint64 total = std::max<qint64>(duration.count(), 0);
    // For 3725 seconds: hours 1, totalMinutes 62, minutes 62 - 60 = 2, seconds 3725 - 3720 = 5, so
    // "01:02:05".
    const qint64 hours = total / 3'600'000'000;
    const qint64 totalMinutes = total / 60'000'000;
    const qint64 minutes = totalMinutes - hours * 60;
    const qint64 seconds = total / 1'000'000 - totalMinutes * 60;
    return twoDigits(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(seconds);
}

QString formatHms(qint64 seconds)
{
    // Clamped so that the conversion to microseconds cannot overflow.
    constexpr qint64 kMaxSeconds = std::numeric_limits<qint64>::max() / 1'000'000;
    return formatDuration(std::chrono::seconds(std::clamp<qint64>(seconds, 0, kMaxSeconds)));
}

QString formatBytes(qint64 bytes)
{
    if (bytes < 1)
        return u"0 B"_s;
    static constexpr std::array<QStringView, 5> kUnits{u"B", u"KB", u"MB", u"GB", u"TB"};
    const qsizetype digits = QString::number(bytes).size();
    // 1500 has four digits, so the index is (4 - 1) / 3 = 1 and the value 1500 / 1024, shown as
    // "1.46KB". The cap keeps numbers of 16 digits and more at TB.
    const qsizetype index = std::min<qsizetype>((digits - 1) / 3, qsizetype(kUnits.size()) - 1);
    const double value = double(bytes) / std::pow(1024.0, double(index));
    return QString::number(value, 'f', 2).append(kUnits[std::size_t(index)]);
}

QString formatByteCount(qint64 bytes)
{
    if (bytes < 1)
        return u"0B"_s;
    static constexpr std::array<QStringView, 5> kCountUnits{u"B", u"KB", u"MB", u"GB", u"TB"};
    double value = double(bytes);
    std::size_t unit = 0;
    // 1023 stays in B, 1536 is divided once to "1.50KB", 1048576 twice to "1.00MB". The second
    // condition stops at the last unit, so larger counts just grow in TB.
    while (value >= 1024.0 && unit + 1 < kCountUnits.size()) {
        value /= 1024.0;
        ++unit;
    }
    return QString::number(value, 'f', unit == 0 ? 0 : 2).append(kCountUnits[unit]);
}

QString formatDateYmd(qint64 secondsSinceEpoch)
{
    const QDate date = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch).date();
    if (!date.isValid())
        return {};
    return u"%1-%2-%3"_s.arg(date.year()).arg(date.month()).arg(date.day());
}

QString formatEpochSeconds(qint64 secondsSinceEpoch)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch);
    // Tested here as well, since an empty date would otherwise still be followed by a blank and a
    // time.
    if (!at.date().isValid())
        return {};
    return formatDateYmd(secondsSinceEpoch) + u' ' + at.time().toString(u"HH:mm:ss"_s);
}

QString formatMinutesSeconds(qint64 seconds)
{
    const qint64 s = std::max<qint64>(0, seconds);
    // The width of 2 is a minimum, so 100 minutes and more keep all their digits.
    return u"%1:%2"_s.arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString buildItemTag(const QString &itemId, qint64 libraryId)
{
    return QString::number(libraryId) + u'&' + itemId;
}

QString formatLrcTimeTag(qint64 seconds)
{
    const qint64 minutes = seconds / 60;
    // The % operator keeps the sign of its left side; adding 60 and reducing again holds the
    // seconds within 0 to 59.
    const qint64 rest = ((seconds % 60) + 60) % 60;
    return u"[%1:%2.00]"_s.arg(minutes, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
}

QString plainTextExcerpt(const QString &text, int maxChars)
{
    static const QRegularExpression hidden(u"(?is)<(script|style)\\b.*?</\\1\\s*>"_s);
    static const QRegularExpression tag(u"<[^>]*>"_s);
    static const QRegularExpression entity(u"&(#?[a-zA-Z0-9]+);"_s);
    static const QHash<QString, QString> named{{u"amp"_s, u"&"_s},   {u"lt"_s, u"<"_s},  {u"gt"_s, u">"_s},
                                               {u"quot"_s, u"\""_s}, {u"#39"_s, u"'"_s}, {u"nbsp"_s, u" "_s}};
    QString out = text;
    // Scripts and styles go first, with their content; removing just their tags would leave the
    // code behind as text.
    out.remove(hidden);
    // Done before entities are decoded, so an escaped "&lt;b&gt;" survives as the visible text
    // "<b>".
    out.replace(tag, u" "_s);
    QString decoded;
    qsizetype from = 0;
    for (auto it = entity.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        decoded += QStringView(out).sliced(from, m.capturedStart() - from);
        // Names match in any case. An entity outside the table becomes a blank, numeric ones other
        // than "&#39;" included.
        decoded += named.value(m.captured(1).toLower(), u" "_s);
        from = m.capturedEnd();
    }
    decoded += QStringView(out).sliced(from);
    // Folding comes before the cut, so maxChars counts the characters that are shown. A negative
    // maxChars means no limit.
    out = decoded.simplified();
    if (maxChars >= 0 && out.size() > maxChars) {
        qsizetype cut = maxChars;
        if (cut > 0 && out.at(cut - 1).isHighSurrogate())
            --cut; // never split a character in two
        out.truncate(cut);
    }
    return out;
}

QString decodeHtmlEntities(const QString &text)
{
    // The digit limits keep numbers within 32 bits: at most 9999999 in decimal and ffffff in
    // hexadecimal.
    static const QRegularExpression entity(u"&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z][a-zA-Z0-9]{1,31});"_s);
    static const QHash<QString, QString> named{
        {u"amp"_s, u"&"_s},         {u"lt"_s, u"<"_s},          {u"gt"_s, u">"_s},
        {u"quot"_s, u"\""_s},       {u"apos"_s, u"'"_s},        {u"nbsp"_s, QString(QChar(0x00a0))},
        {u"middot"_s, u"\u00b7"_s}, {u"hellip"_s, u"\u2026"_s}, {u"mdash"_s, u"\u2014"_s},
        {u"ndash"_s, u"\u2013"_s},  {u"ldquo"_s, u"\u201c"_s},  {u"rdquo"_s, u"\u201d"_s},
        {u"lsquo"_s, u"\u2018"_s},  {u"rsquo"_s, u"\u2019"_s},  {u"times"_s, u"\u00d7"_s},
        {u"copy"_s, u"\u00a9"_s},   {u"reg"_s, u"\u00ae"_s},    {u"trade"_s, u"\u2122"_s},
        {u"laquo"_s, u"\u00ab"_s},  {u"raquo"_s, u"\u00bb"_s},  {u"deg"_s, u"\u00b0"_s}};
    if (!text.contains(u'&'))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    // Matches come from the untouched input, so a decoded "&" cannot start a second reference.
    for (auto it = entity.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        QString replacement;
        if (name.startsWith(u'#')) {
            bool ok = false;
            const bool hex = name.size() > 1 && (name.at(1) == u'x' || name.at(1) == u'X');
            // "#x4E2D" drops two characters and is read in base 16, "#39" drops one and is read in
            // base 10.
            const uint code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            // NUL, surrogate halves and values beyond Unicode name no character: kept as written.
            if (ok && code != 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff)) {
                const char32_t c = code;
                replacement = QString::fromUcs4(&c, 1);
            }
        } else {
            // The lookup is case-sensitive, unlike the one in plainTextExcerpt: "&AMP;" is not
            // found and stays.
            replacement = named.value(name);
        }
        // `from` is not moved here, so the next slice copies the skipped reference along with the
        // text around it.
        if (replacement.isEmpty())
            continue; // an unknown name stays as written
        out += QStringView(text).sliced(from, m.capturedStart() - from);
        out += replacement;
        from = m.capturedEnd();
    }
    out += QStringView(text).sliced(from);
    return out;
}
