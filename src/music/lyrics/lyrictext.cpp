#include "music/lyrics/lyrictext.h"

#include <QVarLengthArray>

#include <algorithm>
#include <bit>
#include <optional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// `value` with one more digit behind it, held at kMaxNumber.
qint64 withDigit(qint64 value, QChar digit)
{
    return value >= kMaxNumber / 10 ? kMaxNumber : value * 10 + (digit.unicode() - u'0');
}

qint64 numberOf(QStringView digits)
{
    qint64 value = 0;
    for (QChar c : digits)
        value = withDigit(value, c);
    return value;
}

// The run of digits at `at`: where it ends (== at when there is none) and its number.
struct Number
{
    qsizetype end = 0;
    qint64 value = 0;
};

Number numberAt(QStringView s, qsizetype at)
{
    // Fourteen digits stay below kMaxNumber / 10: only longer runs need holding.
    const qsizetype unchecked = std::min(s.size(), at + 14);
    qint64 value = 0;
    for (; at < unchecked && isDigit(s[at]); ++at)
        value = value * 10 + (s[at].unicode() - u'0');
    for (; at < s.size() && isDigit(s[at]); ++at)
        value = withDigit(value, s[at]);
    return Number{at, value};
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
    const Number first = numberAt(s, at + 1);
    if (first.end == at + 1 || first.end >= s.size() || s[first.end] != u',')
        return std::nullopt;
    const Number second = numberAt(s, first.end + 1);
    if (second.end == first.end + 1 || second.end >= s.size() || s[second.end] != close)
        return std::nullopt;
    return TimedPair{second.end + 1, first.value, first.value + second.value};
}

// An id tag "[name:value]" at the start of the line at `from`: the name holds no digit (it may
// hold ":"), the value runs to the first "]" and holds no line terminator. Whatever follows is
// ignored. The line ends at the first "\n" or at `end`; a "\r" before that "\n", which the
// readers drop, is a terminator as well, so it makes no difference here.
std::optional<std::pair<QString, QString>> idTagAt(QStringView s, qsizetype from, qsizetype end)
{
    if (from >= end || s[from] != u'[')
        return std::nullopt;
    qsizetype bracket = from + 1;    // the first "]" at or after the position searched from
    qsizetype terminator = from + 1; // the first line terminator at or after it
    for (qsizetype colon = from + 1; colon < end && s[colon] != u'\n' && !isDigit(s[colon]); ++colon) {
        if (s[colon] != u':')
            continue;
        bracket = std::max(bracket, colon + 1);
        while (bracket < end && s[bracket] != u']' && s[bracket] != u'\n')
            ++bracket;
        terminator = std::max(terminator, colon + 1);
        while (terminator < end && !isLineTerminator(s[terminator]))
            ++terminator;
        if (bracket >= end || s[bracket] != u']')
            return std::nullopt; // no "]" after any later colon either
        if (bracket < terminator)
            return std::pair{s.sliced(from + 1, colon - from - 1).toString(),
                             s.sliced(colon + 1, bracket - colon - 1).toString()};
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

bool isLineStart(QStringView text, qsizetype at)
{
    return at == 0 || isLineTerminator(text[at - 1]);
}

// What the line starts (in the multi-line sense) between `from` and `to` make of the text: LRC
// when one starts with an LRC time tag, else word-timed when one starts with a line tag.
LyricText::Kind lineStartKind(QStringView text, qsizetype from, qsizetype to)
{
    LyricText::Kind kind = LyricText::Kind::None;
    for (qsizetype at = text.indexOf(u'[', from); at >= 0 && at < to; at = text.indexOf(u'[', at + 1)) {
        if (!isLineStart(text, at))
            continue;
        if (timeTagAt(text, at))
            return LyricText::Kind::Lrc;
        if (startsWithLineTagShape(text, at))
            kind = LyricText::Kind::WordTimed;
    }
    return kind;
}

void readLrcLine(QStringView line, QList<LyricTextLine> &out)
{
    QVarLengthArray<qint64, 4> starts;
    QString text;
    qsizetype copiedTo = 0;
    for (qsizetype at = line.indexOf(u'['); at >= 0 && at < line.size();) {
        if (const std::optional<TimeTag> tag = timeTagAt(line, at)) {
            starts.append(tag->ms);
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

// The units the word-timed reader has to look at: "\n", the rare line terminators "\r", U+2028
// and U+2029, the "(" of a word tag and the "=" of a LyricContent attribute.
bool isStop(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == u'(' || c == u'=' || (c & 0xFFFE) == 0x2028;
}

// The first stop at or after `at`, or `end` when there is none. Sixteen units at a time where
// SSE2 is there: most units of a long line are none.
qsizetype nextStop(const char16_t *s, qsizetype at, qsizetype end)
{
#if defined(__SSE2__)
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const __m128i parenthesis = _mm_set1_epi8('(');
    const __m128i equals = _mm_set1_epi8('=');
    const __m128i separatorBits = _mm_set1_epi16(static_cast<short>(0xFFFE));
    const __m128i separator = _mm_set1_epi16(0x2028);
    for (; at + 16 <= end; at += 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at + 8));
        // One byte a unit; units above U+00FF become 0xFF or 0x00, neither of them a stop.
        const __m128i bytes = _mm_packus_epi16(low, high);
        __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(bytes, lineFeed), _mm_cmpeq_epi8(bytes, carriageReturn));
        hits = _mm_or_si128(hits, _mm_or_si128(_mm_cmpeq_epi8(bytes, parenthesis), _mm_cmpeq_epi8(bytes, equals)));
        const __m128i lowSeparators = _mm_cmpeq_epi16(_mm_and_si128(low, separatorBits), separator);
        const __m128i highSeparators = _mm_cmpeq_epi16(_mm_and_si128(high, separatorBits), separator);
        hits = _mm_or_si128(hits, _mm_packs_epi16(lowSeparators, highSeparators));
        if (const int mask = _mm_movemask_epi8(hits))
            return at + std::countr_zero(static_cast<unsigned>(mask));
    }
#endif
    for (; at < end; ++at)
        if (isStop(s[at]))
            return at;
    return end;
}

// Reads a text as word-timed in one pass over it: splits the lines, finds the word tags and their
// numbers, finds a LyricContent attribute, and looks at every line start (in the multi-line
// sense) for the tags that decide the kind. Lines without a word tag, text after a line's last
// word tag and word tags in id tag lines are passed over.
class WordTimedReader
{
public:
    WordTimedReader(QStringView text, QMap<QString, QString> &idTags, QList<LyricTextLine> &lines)
        : m_text(text)
        , m_units(text.utf16())
        , m_inputEnd(text.size())
        , m_idTags(idTags)
        , m_lines(lines)
    {
    }

    // The text's kind; the id tags and lines hold the word-timed reading only when that is it.
    // An LRC line start ends the reading at once: that text is read as LRC.
    LyricText::Kind read()
    {
        if (noteLineStart(0))
            return LyricText::Kind::Lrc;
        startLine(0);
        const qsizetype size = m_text.size();
        for (qsizetype at = nextStop(m_units, 0, m_inputEnd); at < m_inputEnd; at = nextStop(m_units, at, m_inputEnd)) {
            const char16_t c = m_units[at];
            if (c == u'(') {
                at = word(at);
            } else if (c == u'=') {
                at = attribute(at);
            } else {
                if (noteLineStart(at + 1))
                    return LyricText::Kind::Lrc;
                if (c == u'\n') {
                    endLine();
                    startLine(at + 1);
                } else {
                    m_matchAt = at + 1; // nothing matches across a line terminator
                }
                ++at;
            }
        }
        endLine();
        // Behind a LyricContent attribute's value the lines still count for the kind.
        const LyricText::Kind rest = m_inputEnd < size ? lineStartKind(m_text, m_inputEnd, size)
                                                       : LyricText::Kind::None;
        if (rest == LyricText::Kind::Lrc)
            return rest;
        return m_sawLineTag || rest == LyricText::Kind::WordTimed ? LyricText::Kind::WordTimed : LyricText::Kind::None;
    }

private:
    // Notes what a line start at `at` says of the kind; true for an LRC time tag.
    bool noteLineStart(qsizetype at)
    {
        if (at >= m_text.size() || m_units[at] != u'[')
            return false;
        if (timeTagAt(m_text, at))
            return true;
        m_sawLineTag = m_sawLineTag || startsWithLineTagShape(m_text, at);
        return false;
    }

    void startLine(qsizetype at)
    {
        m_matchAt = at;
        m_line = LyricTextLine{0, 0, {}, {}};
        m_matched = false;
        m_textLength = 0;
        m_inIdTag = false;
        if (std::optional<std::pair<QString, QString>> tag = idTagAt(m_text, at, m_inputEnd)) {
            m_idTags.insert(tag->first, tag->second);
            m_inIdTag = true;
        }
    }

    void endLine()
    {
        if (m_matched) {
            // The words' text in one allocation; each word becomes a range of it.
            m_line.text.resize(m_textLength);
            QChar *out = m_line.text.data();
            qsizetype written = 0;
            for (LyricTextWord &word : m_line.words) {
                std::copy_n(m_text.data() + word.from, word.length, out + written);
                word.from = written;
                written += word.length;
            }
            m_lines.append(std::move(m_line));
        }
        m_matched = false;
    }

    // A "(" at `at`: a word tag ends a match begun at m_matchAt, the optional line tag there and the
    // word's text up to the tag. Any other "(" is text. Where to go on.
    qsizetype word(qsizetype at)
    {
        if (m_inIdTag)
            return at + 1;
        const std::optional<TimedPair> tag = pairAt(m_text, at, u'(', u')');
        if (!tag)
            return at + 1;
        const std::optional<TimedPair> lineTag = m_units[m_matchAt] == u'[' ? pairAt(m_text, m_matchAt, u'[', u']')
                                                                            : std::nullopt;
        const qsizetype textAt = lineTag ? lineTag->end : m_matchAt;
        if (lineTag) {
            m_line.startMs = lineTag->start;
            m_line.endMs = lineTag->endMs;
        }
        // The word's place in the input for now: its text is copied once the line's length is known.
        const qsizetype length = at - textAt;
        m_line.words.append(LyricTextWord{textAt, length, tag->start, tag->endMs});
        m_textLength += length;
        m_matched = true;
        m_matchAt = tag->end;
        return tag->end;
    }

    // A "=" at `at`. When it ends the text's first "LyricContent=" and a quote mark directly
    // followed by "/>" comes after it, the input is the attribute's value, from behind its
    // opening quote to the last such quote: what was read before lay outside it. Where to go on.
    qsizetype attribute(qsizetype at)
    {
        static constexpr QStringView kName = u"LyricContent";
        if (m_attributeSeen || at < kName.size() || m_text.sliced(at - kName.size(), kName.size()) != kName)
            return at + 1;
        m_attributeSeen = true;
        const qsizetype valueAt = at + 1;
        qsizetype close = -1;
        for (qsizetype i = m_text.size() - 3; i >= valueAt; --i) {
            if ((m_units[i] == u'"' || m_units[i] == u'\'') && m_units[i + 1] == u'/' && m_units[i + 2] == u'>') {
                close = i;
                break;
            }
        }
        if (close < 0)
            return at + 1;
        qsizetype from = valueAt;
        if (from < close && (m_units[from] == u'"' || m_units[from] == u'\''))
            ++from;
        m_idTags.clear();
        m_lines.clear();
        m_inputEnd = close;
        startLine(from);
        return from;
    }

    QStringView m_text;
    const char16_t *m_units;
    qsizetype m_inputEnd; // the end of what is read: the text's, or its attribute value's
    QMap<QString, QString> &m_idTags;
    QList<LyricTextLine> &m_lines;
    bool m_sawLineTag = false;
    bool m_attributeSeen = false;
    // The line being read.
    LyricTextLine m_line;
    qsizetype m_matchAt = 0; // where the next match begins
    bool m_matched = false;
    bool m_inIdTag = false;
    qsizetype m_textLength = 0; // of the line's words so far
};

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
    return lineStartKind(text, 0, text.size());
}

LyricText LyricText::read(QStringView text)
{
    LyricText lyrics;
    lyrics.m_kind = WordTimedReader(text, lyrics.m_idTags, lyrics.m_lines).read();
    if (lyrics.m_kind != Kind::WordTimed) {
        lyrics.m_idTags.clear();
        lyrics.m_lines.clear();
    }
    if (lyrics.m_kind == Kind::Lrc) {
        forEachLine(text, [&lyrics](QStringView line) {
            if (std::optional<std::pair<QString, QString>> tag = idTagAt(line, 0, line.size()))
                lyrics.m_idTags.insert(tag->first, tag->second);
            else
                readLrcLine(line, lyrics.m_lines);
        });
    }
    lyrics.finish();
    return lyrics;
}

void LyricText::finish()
{
    // Word-timed lines are ordered as well: the search below needs ordered starts. Most texts
    // come in order, and are left as they are.
    const auto byStart = [](const LyricTextLine &a, const LyricTextLine &b) { return a.startMs < b.startMs; };
    if (!std::is_sorted(m_lines.cbegin(), m_lines.cend(), byStart))
        std::stable_sort(m_lines.begin(), m_lines.end(), byStart);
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
