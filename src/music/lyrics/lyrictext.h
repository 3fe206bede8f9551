#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <vector>

// One timed word of a word-timed lyric line: where its text lies in the line's text, and its times
// in milliseconds. A word keeps no text of its own: a line of thousands of words is one string.
struct LyricTextWord
{
    qsizetype from = 0;
    qsizetype length = 0;
    qint64 startMs = 0;
    qint64 endMs = 0;

    bool operator==(const LyricTextWord &) const = default;
};

// One lyric line. LRC lines have no end and no words; the words of a word-timed line follow one
// another through its text.
struct LyricTextLine
{
    qint64 startMs = 0;
    std::optional<qint64> endMs;
    QString text;
    QList<LyricTextWord> words;

    QStringView wordText(const LyricTextWord &word) const { return QStringView(text).sliced(word.from, word.length); }

    bool operator==(const LyricTextLine &) const = default;
};

// Lyrics read from one text: LRC ("[mm:ss.xx]" time tags, any number per line) or word-timed
// ("[start,duration]" line tags and "(start,duration)" word tags in milliseconds, bare or as the
// value of a LyricContent="…" attribute), with their "[name:value]" id tags.
class LyricText
{
public:
    enum class Kind { None, Lrc, WordTimed };

    // Which reader a text gets: LRC when some line starts with an LRC time tag, else word-timed
    // when some line starts with a line tag, else none. Only ASCII digits count as digits.
    static Kind kindOf(QStringView text);
    // A text of either kind reads into lines ordered by start (lines of equal start keep their
    // input order); any other text gives no lines and no id tags.
    static LyricText read(QStringView text);

    Kind kind() const { return m_kind; }
    const QMap<QString, QString> &idTags() const { return m_idTags; }
    const QList<LyricTextLine> &lines() const { return m_lines; }
    // The "offset" id tag as signed milliseconds; 0 when missing or not a whole number.
    qint64 offsetMs() const { return m_offsetMs; }

    // The index of the last line starting at or before `positionMs` plus the offset; 0 before the
    // first line and without lines.
    int currentLine(qint64 positionMs) const;

private:
    void finish();

    Kind m_kind = Kind::None;
    QMap<QString, QString> m_idTags;
    QList<LyricTextLine> m_lines;
    std::vector<qint64> m_starts; // the lines' starts, for the search
    qint64 m_offsetMs = 0;
};

// Whether a text is shown as lyrics: not empty, and of one of the two kinds.
bool hasLyricsText(const std::optional<QString> &text);
