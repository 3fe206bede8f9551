#include "music/lyrics/lyrictext.h"

#include <algorithm>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

// Every reader below scans a line once, by hand: a megabyte line must not cost a backtracking
// pattern's quadratic time on the UI thread. Digits are ASCII digits only.
namespace {

// Numbers saturate here (about 31,000 years in milliseconds), so no sum or product overflows.
constexpr qint64 kMaxNumber = 1'000'000'000'000'000;

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Where a line may start in a pattern's multi-line sense, and what "." does not match.
bool isLineTerminator(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
}

// The end of the run of digits at `at` (== at when there is none).
qsizetype digitsEnd(QStringView s, qsizetype at)
{
    while (at < s.size() && isDigit(s[at]))
        ++at;
    return at;
}

qint64 numberOf(QStringView digits)
{
    qint64 value = 0;
    for (QChar c : digits) {
        value = value * 10 + (c.unicode() - u'0');
        if (value >= kMaxNumber)
            return kMaxNumber;
    }
    return value;
}

// An LRC time tag "[m+:ss]" or "[m+:ss.f+]" / "[m+:ss:f+]" at `at`: its end and its time.
struct TimeTag
{
    qsizetype end = 0;
    qint64 ms = 0;
};

std::optional<TimeTag> timeTagAt(QStringView s, qsizetype at)
{
    if (at >= s.size() || s[at] != u'[')
        return std::nullopt;
    const qsizetype minutesEnd = digitsEnd(s, at + 1);
    if (minutesEnd == at + 1 || minutesEnd >= s.size() || s[minutesEnd] != u':')
        return std::nullopt;
    const qsizetype secondsAt = minutesEnd + 1;
    if (secondsAt + 2 > s.size() || !isDigit(s[secondsAt]) || !isDigit(s[secondsAt + 1]))
        return std::nullopt;
    qsizetype i = secondsAt + 2;
    QStringView fraction;
    if (i < s.size() && (s[i] == u'.' || s[i] == u':')) {
        const qsizetype fractionEnd = digitsEnd(s, i + 1);
        if (fractionEnd > i + 1 && fractionEnd < s.size() && s[fractionEnd] == u']') {
            fraction = s.sliced(i + 1, fractionEnd - i - 1);
            i = fractionEnd;
        }
    }
    if (i >= s.size() || s[i] != u']')
        return std::nullopt;
    qint64 ms = 0;
    for (qsizetype k = 0; k < 3; ++k)
        ms = ms * 10 + (k < fraction.size() ? fraction[k].unicode() - u'0' : 0);
    const qint64 minutes = std::min(numberOf(s.sliced(at + 1, minutesEnd - at - 1)), kMaxNumber / 60'000);
    const qint64 seconds = numberOf(s.sliced(secondsAt, 2));
    return TimeTag{i + 1, minutes * 60'000 + seconds * 1'000 + ms};
}

// A line tag "[d+,d*]" at `at`, as the recognition asks (the duration may be missing).
bool startsWithLineTagShape(QStringView s, qsizetype at)
{
    if (at >= s.size() || s[at] != u'[')
        return false;
    const qsizetype startEnd = digitsEnd(s, at + 1);
    if (startEnd == at + 1 || startEnd >= s.size() || s[startEnd] != u',')
        return false;
    const qsizetype durationEnd = digitsEnd(s, startEnd + 1);
    return durationEnd < s.size() && s[durationEnd] == u']';
}

// A "[d+,d+]" or "(d+,d+)" pair at `at`: its end, the first number and the first plus the second.
struct TimedPair
{
    qsizetype end = 0;
    qint64 start = 0;
    qint64 endMs = 0;
};

std::optional<TimedPair> pairAt(QStringView s, qsizetype at, QChar open, QChar close)
{
    if (at >= s.size() || s[at] != open)
        return std::nullopt;
    const qsizetype firstEnd = digitsEnd(s, at + 1);
    if (firstEnd == at + 1 || firstEnd >= s.size() || s[firstEnd] != u',')
        return std::nullopt;
    const qsizetype secondEnd = digitsEnd(s, firstEnd + 1);
    if (secondEnd == firstEnd + 1 || secondEnd >= s.size() || s[secondEnd] != close)
        return std::nullopt;
    const qint64 start = numberOf(s.sliced(at + 1, firstEnd - at - 1));
    const qint64 duration = numberOf(s.sliced(firstEnd + 1, secondEnd - firstEnd - 1));
    return TimedPair{secondEnd + 1, start, start + duration};
}

// An id tag "[name:value]" at the start of a line: the name holds no digit (it may hold ":"),
// the value runs to the first "]" and holds no line terminator. Whatever follows is ignored.
std::optional<std::pair<QString, QString>> idTagOf(QStringView line)
{
    if (line.isEmpty() || line[0] != u'[')
        return std::nullopt;
    qsizetype bracket = 1;    // the first "]" at or after the position searched from
    qsizetype terminator = 1; // the first line terminator at or after it
    for (qsizetype colon = 1; colon < line.size() && !isDigit(line[colon]); ++colon) {
        if (line[colon] != u':')
            continue;
        bracket = std::max(bracket, colon + 1);
        while (bracket < line.size() && line[bracket] != u']')
            ++bracket;
        terminator = std::max(terminator, colon + 1);
        while (terminator < line.size() && !isLineTerminator(line[terminator]))
            ++terminator;
        if (bracket >= line.size())
            return std::nullopt; // no "]" after any later colon either
        if (bracket < terminator)
            return std::pair{line.sliced(1, colon - 1).toString(),
                             line.sliced(colon + 1, bracket - colon - 1).toString()};
    }
    return std::nullopt;
}

// The text split at "\n", each piece without one trailing "\r".
template<typename Fn>
void forEachLine(QStringView text, Fn &&fn)
{
    qsizetype from = 0;
    while (from <= text.size()) {
        qsizetype to = text.indexOf(u'\n', from);
        if (to < 0)
            to = text.size();
        QStringView line = text.sliced(from, to - from);
        if (line.endsWith(u'\r'))
            line.chop(1);
        fn(line);
        from = to + 1;
    }
}

// Whether any line (in the multi-line sense) starts with what `startsHere` accepts.
template<typename Fn>
bool someLineStartsWith(QStringView text, Fn &&startsHere)
{
    for (qsizetype at = text.indexOf(u'['); at >= 0; at = text.indexOf(u'[', at + 1))
        if ((at == 0 || isLineTerminator(text[at - 1])) && startsHere(text, at))
            return true;
    return false;
}

void readLrcLine(QStringView line, QList<LyricTextLine> &out)
{
    QList<qint64> starts;
    QString text;
    qsizetype copiedTo = 0;
    for (qsizetype at = line.indexOf(u'['); at >= 0 && at < line.size();) {
        if (const std::optional<TimeTag> tag = timeTagAt(line, at)) {
            starts << tag->ms;
            text += line.sliced(copiedTo, at - copiedTo);
            copiedTo = tag->end;
            at = tag->end;
        } else {
            ++at;
        }
        at = line.indexOf(u'[', at);
    }
    if (starts.isEmpty())
        return;
    text += line.sliced(copiedTo);
    for (qint64 start : std::as_const(starts))
        out.append(LyricTextLine{start, std::nullopt, text, {}});
}

// The first word tag at or after `from`, unless a line terminator comes before it: its position
// and the pair, or the terminator's position (negative pair) to go on after.
struct WordTagSearch
{
    qsizetype at = -1;
    std::optional<TimedPair> tag;
};

WordTagSearch nextWordTag(QStringView line, qsizetype from, bool hasTerminators)
{
    if (!hasTerminators) {
        // The common case: jump from "(" to "(".
        for (qsizetype at = line.indexOf(u'(', from); at >= 0; at = line.indexOf(u'(', at + 1))
            if (std::optional<TimedPair> tag = pairAt(line, at, u'(', u')'))
                return WordTagSearch{at, tag};
        return WordTagSearch{};
    }
    for (qsizetype at = from; at < line.size(); ++at) {
        const QChar c = line[at];
        if (isLineTerminator(c))
            return WordTagSearch{at, std::nullopt};
        if (c == u'(')
            if (std::optional<TimedPair> tag = pairAt(line, at, u'(', u')'))
                return WordTagSearch{at, tag};
    }
    return WordTagSearch{};
}

void readWordTimedLine(QStringView line, QList<LyricTextLine> &out)
{
    LyricTextLine result;
    result.endMs = 0;
    result.text.reserve(line.size()); // the words' text is the line less its tags
    bool matched = false;
    // Lines are split at "\n" already; the other terminators are rare.
    const bool hasTerminators = line.contains(u'\r') || line.contains(QChar(0x2028)) || line.contains(QChar(0x2029));
    for (qsizetype at = 0; at < line.size();) {
        const std::optional<TimedPair> lineTag = pairAt(line, at, u'[', u']');
        const qsizetype textAt = lineTag ? lineTag->end : at;
        const WordTagSearch word = nextWordTag(line, textAt, hasTerminators);
        if (word.at < 0)
            break; // no word tag ahead: the rest of the line is dropped
        if (!word.tag) {
            at = word.at + 1; // nothing matches across a line terminator
            continue;
        }
        matched = true;
        if (lineTag) {
            result.startMs = lineTag->start;
            result.endMs = lineTag->endMs;
        }
        const QStringView text = line.sliced(textAt, word.at - textAt);
        result.words.append(LyricTextWord{result.text.size(), text.size(), word.tag->start, word.tag->endMs});
        result.text += text;
        at = word.tag->end;
    }
    if (matched)
        out.append(std::move(result));
}

// The value of a LyricContent="…" attribute, when the text holds one that is closed by a quote
// mark directly followed by "/>": from behind its opening quote to the last such closing quote.
std::optional<QStringView> lyricContentOf(QStringView text)
{
    static const QString kAttribute = u"LyricContent="_s;
    const qsizetype attribute = text.indexOf(kAttribute);
    if (attribute < 0)
        return std::nullopt;
    const qsizetype valueAt = attribute + kAttribute.size();
    qsizetype close = -1;
    for (qsizetype at = text.size() - 3; at >= valueAt; --at) {
        if ((text[at] == u'"' || text[at] == u'\'') && text[at + 1] == u'/' && text[at + 2] == u'>') {
            close = at;
            break;
        }
    }
    if (close < 0)
        return std::nullopt;
    qsizetype from = valueAt;
    if (from < close && (text[from] == u'"' || text[from] == u'\''))
        ++from;
    return text.sliced(from, close - from);
}

std::optional<qint64> signedNumber(QStringView text)
{
    text = text.trimmed();
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        text = text.sliced(1);
    }
    if (text.isEmpty() || text.size() > 18 || digitsEnd(text, 0) != text.size())
        return std::nullopt;
    const qint64 value = numberOf(text);
    return negative ? -value : value;
}

} // namespace

LyricText::Kind LyricText::kindOf(QStringView text)
{
    if (someLineStartsWith(text, [](QStringView s, qsizetype at) { return timeTagAt(s, at).has_value(); }))
        return Kind::Lrc;
    if (someLineStartsWith(text, startsWithLineTagShape))
        return Kind::WordTimed;
    return Kind::None;
}

LyricText LyricText::read(QStringView text)
{
    LyricText lyrics;
    lyrics.m_kind = kindOf(text);
    if (lyrics.m_kind == Kind::None)
        return lyrics;
    QStringView input = text;
    if (lyrics.m_kind == Kind::WordTimed)
        input = lyricContentOf(text).value_or(text);
    forEachLine(input, [&lyrics](QStringView line) {
        if (std::optional<std::pair<QString, QString>> tag = idTagOf(line)) {
            lyrics.m_idTags.insert(tag->first, tag->second);
            return;
        }
        if (lyrics.m_kind == Kind::Lrc)
            readLrcLine(line, lyrics.m_lines);
        else
            readWordTimedLine(line, lyrics.m_lines);
    });
    lyrics.finish();
    return lyrics;
}

void LyricText::finish()
{
    // Word-timed lines are ordered as well: the search below needs ordered starts.
    std::stable_sort(m_lines.begin(), m_lines.end(),
                     [](const LyricTextLine &a, const LyricTextLine &b) { return a.startMs < b.startMs; });
    m_starts.reserve(static_cast<size_t>(m_lines.size()));
    for (const LyricTextLine &line : std::as_const(m_lines))
        m_starts.push_back(line.startMs);
    const auto offset = m_idTags.constFind(u"offset"_s);
    m_offsetMs = offset == m_idTags.cend() ? 0 : signedNumber(*offset).value_or(0);
}

int LyricText::currentLine(qint64 positionMs) const
{
    if (m_starts.empty())
        return 0;
    const qint64 target = positionMs + m_offsetMs;
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), target);
    if (after == m_starts.begin())
        return 0;
    return static_cast<int>(after - m_starts.begin() - 1);
}

bool hasLyricsText(const std::optional<QString> &text)
{
    return text && !text->isEmpty() && LyricText::kindOf(*text) != LyricText::Kind::None;
}
