/*
 * Checks how a lyrics text is recognised and turned into timed lines, both for LRC time tags and
 * for lines whose words carry times of their own. Qt Test calls the slot with the _data suffix
 * first and then the test of that name once per row, so a new case is mostly one more row.
 * Readings are flattened to plain strings by shapeOf() and compared whole, which pins text, times
 * and order together. Several tests also put the same input through hasLyricsText() or kindOf(),
 * so recognition and reading cannot drift apart. Rows share no state.
 */
#include "music/lyrics/lyrictext.h"
#include "support/testregistry.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The lines of a reading as "start|text" (word-timed lines as "start-end|text").
QStringList shapeOf(const LyricText &lyrics)
{
    // Lines go out in the order the reading holds them, without sorting here, so a comparison with
    // the expected list checks the reader's ordering too.
    QStringList out;
    for (const LyricTextLine &line : lyrics.lines()) {
        QString start = QString::number(line.startMs);
        // This asks whether an end exists, not whether it is above zero: a word-timed line without
        // a line tag ends at 0 and must still print as "0-0|Hello".
        if (line.endMs)
            start += u'-' + QString::number(*line.endMs);
        out << start + u'|' + line.text;
    }
    return out;
}

} // namespace

class LyricTextTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lrcLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("whole seconds") << u"[00:01]Hello"_s << true << QStringList{u"1000|Hello"_s};
        // Fraction digits count from the left as tenths, hundredths and thousandths: .5 is 500 ms
        // and .05 in the next row is 50 ms. Digits after the third are cut, not rounded.
        QTest::newRow("one fraction digit") << u"[00:01.5]a"_s << true << QStringList{u"1500|a"_s};
        QTest::newRow("two fraction digits") << u"[00:01.05]a"_s << true << QStringList{u"1050|a"_s};
        QTest::newRow("long fraction cut") << u"[00:01.123456]a"_s << true << QStringList{u"1123|a"_s};
        QTest::newRow("colon fraction") << u"[00:01:50]a"_s << true << QStringList{u"1500|a"_s};
        // Seconds of a single digit make no time tag, and as nothing else in the text is one, the
        // whole text counts as no lyrics.
        QTest::newRow("one-digit seconds") << u"[1:2.3]x"_s << false << QStringList{};
        // Seconds are not held below 60: 75 of them simply add up to 75000 ms. Minutes may have
        // more than two digits, as 100 * 60000 = 6000000 in the next row shows.
        QTest::newRow("seconds past 59") << u"[00:75]a"_s << true << QStringList{u"75000|a"_s};
        QTest::newRow("three-digit minutes") << u"[100:00.00]a"_s << true << QStringList{u"6000000|a"_s};
        // Each time tag of a line yields a line of its own with the same text, and the result is
        // ordered by start, so Verse at 30000 lands between the two copies of Chorus.
        QTest::newRow("two tags, ordered among the others")
            << u"[00:10.00][00:50.00]Chorus\n[00:30.00]Verse"_s << true
            << QStringList{u"10000|Chorus"_s, u"30000|Verse"_s, u"50000|Chorus"_s};
        // A tag within a line counts once another line starts with one. The tag is taken out and
        // the blanks on both sides stay, hence the two spaces in the expected text. Alone, as in
        // the next row, such a tag does not make the text lyrics.
        QTest::newRow("tag inside a line beside a tagged line")
            << u"[00:01.00]a\nText [00:05.00] more"_s << true << QStringList{u"1000|a"_s, u"5000|Text  more"_s};
        QTest::newRow("tag inside a line alone") << u"Text [00:05.00] more"_s << false << QStringList{};
        QTest::newRow("empty lyric line") << u"[00:20.00]"_s << true << QStringList{u"20000|"_s};
        // The leading id tag claims the whole line, so the time tag behind it yields nothing and
        // only y remains.
        QTest::newRow("id tag line is no lyric line")
            << u"[ar:Artist][00:01.00]x\n[00:02.00]y"_s << true << QStringList{u"2000|y"_s};
        QTest::newRow("only id tags") << u"[ti:Song]\n[offset:500]"_s << false << QStringList{};
        QTest::newRow("full-width digits") << u"[０１:００.００]x"_s << false << QStringList{};
        QTest::newRow("full-width beside a tagged line")
            << u"[０１:００.００]x\n[00:01.00]y"_s << true << QStringList{u"1000|y"_s};
        QTest::newRow("windows line ends")
            << u"[00:02.00]b\r\n[00:01.00]a\r\n"_s << true << QStringList{u"1000|a"_s, u"2000|b"_s};
        // Ordering by start has to be stable, or lines with the same start could swap places.
        QTest::newRow("equal starts keep input order")
            << u"[00:01.00]first\n[00:01.00]second"_s << true << QStringList{u"1000|first"_s, u"1000|second"_s};
        QTest::newRow("blanks kept") << u"[00:01.00]  a "_s << true << QStringList{u"1000|  a "_s};
        QTest::newRow("broken tag stays text") << u"[00:01.00]a[00:0x]b"_s << true << QStringList{u"1000|a[00:0x]b"_s};
        // Oversized numbers are limited instead of overflowing. The expected start is 16666666666
        // whole minutes, the largest multiple of 60000 ms that stays within 1000000000000000, the
        // limit the word-timed rows show as well.
        QTest::newRow("huge minutes saturate")
            << u"[99999999999999999999:00]a"_s << true << QStringList{u"999999999960000|a"_s};
        QTest::newRow("empty") << QString() << false << QStringList{};
        QTest::newRow("plain text") << u"just words\nand more"_s << false << QStringList{};
    }
    void lrcLines()
    {
        // The row's flag is checked apart from its lines, so a text turned down by hasLyricsText()
        // has to give an empty reading too. LRC lines carry no word times, which the loop at the
        // end confirms.
        QFETCH(QString, text);
        QFETCH(bool, shown);
        QFETCH(QStringList, lines);
        QCOMPARE(hasLyricsText(text), shown);
        const LyricText lyrics = LyricText::read(text);
        QCOMPARE(shapeOf(lyrics), lines);
        for (const LyricTextLine &line : lyrics.lines())
            QVERIFY(line.words.isEmpty());
    }

    void idTags()
    {
        // One text covers several rules: of two tags with the same key the later wins, an empty
        // key is allowed, and only the first colon splits key from value, so [a:b:c] gives a =
        // b:c. The time tag needed to make this an LRC text is on the last line.
        const LyricText lyrics = LyricText::read(u"[ar:Artist][00:01.00]x\n[ti:One]\n[ti:Two]\n[:empty]\n"
                                                 u"[a:b:c]\n[０１:００.００]\n[00:03.00]y"_s);
        QCOMPARE(lyrics.kind(), LyricText::Kind::Lrc);
        QCOMPARE(lyrics.idTags().value(u"ar"_s), u"Artist"_s);
        QCOMPARE(lyrics.idTags().value(u"ti"_s), u"Two"_s);
        QCOMPARE(lyrics.idTags().value(QString()), u"empty"_s);
        QCOMPARE(lyrics.idTags().value(u"a"_s), u"b:c"_s);
        // Full-width digits are no digits: that line is an id tag, never a time tag.
        QCOMPARE(lyrics.idTags().value(u"０１"_s), u"００.００"_s);
        QCOMPARE(shapeOf(lyrics), QStringList{u"3000|y"_s});
        // Having no text at all and having an empty one give the same answer.
        QVERIFY(!hasLyricsText(std::nullopt));
        QVERIFY(!hasLyricsText(QString()));
        // A text of no kind keeps no id tags either.
        QVERIFY(LyricText::read(u"[ti:Song]\nwords"_s).idTags().isEmpty());
    }

    void currentLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<int>("line");
        const QString lrc = u"[00:05.00]a\n[00:10.00]b\n[00:20.00]c\n"_s;
        QTest::newRow("offset +500 early") << lrc + u"[offset:500]"_s << qint64(9'500) << 1;
        QTest::newRow("offset +500 not yet") << lrc + u"[offset:500]"_s << qint64(9'499) << 0;
        QTest::newRow("offset -500 from 10.5 s") << lrc + u"[offset:-500]"_s << qint64(10'500) << 1;
        QTest::newRow("offset -500 not at 10.499 s") << lrc + u"[offset:-500]"_s << qint64(10'499) << 0;
        QTest::newRow("offset not a number") << lrc + u"[offset:abc]"_s << qint64(9'999) << 0;
        QTest::newRow("offset with plus") << lrc + u"[offset:+500]"_s << qint64(9'500) << 1;
        QTest::newRow("start itself is current") << lrc << qint64(10'000) << 1;
        // Index 0 is also the answer before the first start and, two rows on, for a text without
        // lines. A caller cannot tell from 0 that a line exists and has to check lines() itself.
        QTest::newRow("before the first line") << lrc << qint64(1'000) << 0;
        QTest::newRow("after the last line") << lrc << qint64(999'000) << 2;
        QTest::newRow("no lines") << u"[ti:x]"_s << qint64(5'000) << 0;
        QTest::newRow("equal starts: the last of them")
            << u"[00:01.00]a\n[00:02.00]b\n[00:02.00]c\n[00:03.00]d"_s << qint64(2'000) << 2;
        // The index refers to the ordered lines, not to the input: after sorting they are a, b, c,
        // so 1500 falls in a at index 0 although c was written first.
        QTest::newRow("word-timed lines out of order")
            << u"[3000,500]c(3000,100)\n[1000,500]a(1000,100)\n[2000,500]b(2000,100)"_s << qint64(1'500) << 0;
    }
    void currentLine()
    {
        QFETCH(QString, text);
        QFETCH(qint64, position);
        QFETCH(int, line);
        const LyricText lyrics = LyricText::read(text);
        QCOMPARE(lyrics.currentLine(position), line);
    }

    void offsets_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("offset");
        QTest::newRow("plain") << u"500"_s << qint64(500);
        QTest::newRow("plus") << u"+500"_s << qint64(500);
        QTest::newRow("minus") << u"-500"_s << qint64(-500);
        QTest::newRow("word") << u"abc"_s << qint64(0);
        QTest::newRow("fraction") << u"1.5"_s << qint64(0);
        QTest::newRow("sign only") << u"-"_s << qint64(0);
        // An offset too long for the number falls back to 0, whereas start times that are too
        // large are limited to a maximum.
        QTest::newRow("too long") << u"1234567890123456789012"_s << qint64(0);
    }
    void offsets()
    {
        QFETCH(QString, value);
        QFETCH(qint64, offset);
        // The leading timed line makes the text LRC; without it the reading would have no kind and
        // keep no id tags, so no row could show an offset.
        QCOMPARE(LyricText::read(u"[00:01.00]a\n[offset:"_s + value + u']').offsetMs(), offset);
    }

    void wordTimed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("words"); // of the first line: "text start-end", joined by ";"
        // Both tag forms hold start and duration, while the reading holds start and end:
        // [1000,2000] becomes 1000-3000 and lo(1300,400) becomes 1300-1700. A word's tag follows
        // its text.
        QTest::newRow("line and words") << u"[1000,2000]Hel(1000,300)lo(1300,400)"_s
                                        << QStringList{u"1000-3000|Hello"_s} << u"Hel 1000-1300;lo 1300-1700"_s;
        // A line without a line tag gets 0-0 and so sorts ahead of x, though it comes second in
        // the input. The [5,5] line is there to make the text word-timed. The words column follows
        // the ordered first line, here Hello.
        QTest::newRow("no line tag") << u"[5,5]x(1,1)\nHel(1000,300)lo(1300,400)"_s
                                     << QStringList{u"0-0|Hello"_s, u"5-10|x"_s} << u"Hel 1000-1300;lo 1300-1700"_s;
        QTest::newRow("text after the last word dropped")
            << u"[1000,2000]a(1000,1)b(1001,1) tail"_s << QStringList{u"1000-3000|ab"_s}
            << u"a 1000-1001;b 1001-1002"_s;
        // A second line tag within a line does not begin a new line: both words are kept and only
        // the times of the line change.
        QTest::newRow("later line tag replaces") << u"[1000,2000]a(1000,1)[4000,10]b(4000,1)"_s
                                                 << QStringList{u"4000-4010|ab"_s} << u"a 1000-1001;b 4000-4001"_s;
        QTest::newRow("attribute value")
            << u"<Lyric LyricContent=\"[ti:Song]\n[1000,2000]Hel(1000,300)lo(1300,400)\"/>"_s
            << QStringList{u"1000-3000|Hello"_s} << u"Hel 1000-1300;lo 1300-1700"_s;
        // The first line tag stands behind the quote and not at a line start, so the kind is
        // decided by [4000,1], yet both lines of the value are read.
        QTest::newRow("attribute, first line timed")
            << u"<Lyric LyricContent=\"[1000,2000]Hel(1000,300)lo(1300,400)\n[4000,1]x(4000,1)\"/>"_s
            << QStringList{u"1000-3000|Hello"_s, u"4000-4001|x"_s} << u"Hel 1000-1300;lo 1300-1700"_s;
        QTest::newRow("line without word tags skipped")
            << u"[1000,2000]no words\n[3000,1]x(3000,1)"_s << QStringList{u"3000-3001|x"_s} << u"x 3000-3001"_s;
        // Without its duration the bracket is no line tag to the reader and becomes part of the
        // word's text, with the line at 0-0. The text still has to count as word-timed, so
        // recognition is more lenient here than reading.
        QTest::newRow("missing duration shape")
            << u"[1000,]a(1000,5)"_s << QStringList{u"0-0|[1000,]a"_s} << u"[1000,]a 1000-1005"_s;
        QTest::newRow("windows line ends") << u"[1000,2000]a(1000,1)\r\n[3000,1]b(3000,1)\r\n"_s
                                           << QStringList{u"1000-3000|a"_s, u"3000-3001|b"_s} << u"a 1000-1001"_s;
        // Nothing matches across a line terminator: the match begins again behind it.
        QTest::newRow("carriage return inside a line")
            << u"[1000,2000]a\rb(5,1)c(6,1)"_s << QStringList{u"0-0|bc"_s} << u"b 5-6;c 6-7"_s;
        QTest::newRow("line separator inside a line")
            << u"[1000,2000]a\u2028b(5,1)"_s << QStringList{u"0-0|b"_s} << u"b 5-6"_s;
        QTest::newRow("paragraph separator after a word")
            << u"[1000,2000]a(5,1)\u2029b(6,1)"_s << QStringList{u"1000-3000|ab"_s} << u"a 5-6;b 6-7"_s;
        // None of the incomplete forms ends a word, so all of them stay in the text of the one
        // word closed by (7,1).
        QTest::newRow("broken word tags are text")
            << u"[1000,2000]a(1,)b(x,1)c(,1)(1,1"_s + u"(7,1)"_s << QStringList{u"1000-3000|a(1,)b(x,1)c(,1)(1,1"_s}
            << u"a(1,)b(x,1)c(,1)(1,1 7-8"_s;
        QTest::newRow("word tags of an id tag line are no words")
            << u"[ti:a(1,1)]\n[1000,1]x(1000,1)"_s << QStringList{u"1000-1001|x"_s} << u"x 1000-1001"_s;
        // The start is limited before the duration is added, so the end may pass the limit by that
        // duration, here by 1.
        QTest::newRow("huge numbers saturate")
            << u"[1000,2000]a(99999999999999999999,1)"_s << QStringList{u"1000-3000|a"_s}
            << u"a 1000000000000000-1000000000000001"_s;
        // The value decides and not the count of digits: a long run of zeros before 7 still gives
        // 7, and the end is 7 + 3 = 10.
        QTest::newRow("leading zeros") << u"[1000,2000]a(0000000000000000000000007,3)"_s
                                       << QStringList{u"1000-3000|a"_s} << u"a 7-10"_s;
        // Word text of every length up to two blocks of sixteen, of units below and above U+00FF,
        // U+8000 and U+2028, so the tag falls at every place of a block and behind it.
        const QString filler = u"字\u0A28\u8028x\u00FF\u2027\u202A("_s;
        // Length 0 is a word with empty text, and 33 is one unit past two blocks. Two of the
        // filler's characters, U+0A28 and U+8028, share their low byte with the opening
        // parenthesis U+0028, so a search comparing bytes alone would stop too early. The filler's
        // own parenthesis begins no valid tag.
        for (int length = 0; length <= 33; ++length) {
            QString text;
            for (int i = 0; i < length; ++i)
                text += filler[i % filler.size()];
            QTest::addRow("word of %d units", length) << u"[1000,2000]"_s + text + u"(1000,5)"_s
                                                      << QStringList{u"1000-3000|"_s + text} << text + u" 1000-1005"_s;
        }
    }
    void wordTimed()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QFETCH(QString, words);
        QVERIFY(hasLyricsText(text));
        const LyricText lyrics = LyricText::read(text);
        QCOMPARE(lyrics.kind(), LyricText::Kind::WordTimed);
        QCOMPARE(shapeOf(lyrics), lines);
        QStringList got;
        // Safe to take only because the comparison above has passed: every row expects at least
        // one line, and constFirst() must not be called on an empty list.
        const LyricTextLine &first = lyrics.lines().constFirst();
        for (const LyricTextWord &w : first.words)
            got << first.wordText(w).toString() + u' ' + QString::number(w.startMs) + u'-' + QString::number(w.endMs);
        QCOMPARE(got.join(u';'), words);
    }

    // Which reader a text gets, decided by every line start of the whole text (after any line
    // terminator), around a LyricContent attribute's value too.
    void kinds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<LyricText::Kind>("kind");
        QTest::addColumn<QStringList>("lines");
        using Kind = LyricText::Kind;
        // Word tags alone are not enough; a line tag at some line start is needed before a text
        // counts as word-timed.
        QTest::newRow("word tags without a line tag") << u"a(1,1)"_s << Kind::None << QStringList{};
        // A line separator counts as a line start when the kind is decided, but it does not split
        // the reading: a and b end up in one line with the times of [5,5].
        QTest::newRow("line tag after a line separator")
            << u"a(1,1)\u2028[5,5]b(5,1)"_s << Kind::WordTimed << QStringList{u"5-10|ab"_s};
        QTest::newRow("time tag after a line separator")
            << u"a\u2028[00:01.00]b"_s << Kind::Lrc << QStringList{u"1000|a\u2028b"_s};
        // A time tag wins over line tags, and the text is then read as LRC throughout: the
        // word-timed part stays as plain text, carriage return included.
        QTest::newRow("time tag after a carriage return")
            << u"[5,5]a(5,1)\r[00:01.00]b"_s << Kind::Lrc << QStringList{u"1000|[5,5]a(5,1)\rb"_s};
        // The only time tag comes after a hundred word-timed lines, so a decision made from the
        // first lines alone would give the wrong kind.
        QString late;
        for (int i = 0; i < 100; ++i)
            late += u"[%1,1]x(%1,1)\n"_s.arg(i);
        QTest::newRow("time tag after many word-timed lines")
            << late + u"[00:02.00]y"_s << Kind::Lrc << QStringList{u"2000|y"_s};
        // Once there is a closed attribute, only its value is read, and x outside is dropped. The
        // kind still comes from the whole text, here from [1,1] at the start.
        QTest::newRow("attribute after other lines")
            << u"[1,1]x(1,1)\nk=v <Lyric LyricContent=\"[2000,1]y(2000,1)\"/>"_s << Kind::WordTimed
            << QStringList{u"2000-2001|y"_s};
        QTest::newRow("attribute in single quotes") << u"[9,9]\n<Lyric LyricContent='[2000,1]y(2000,1)'/>"_s
                                                    << Kind::WordTimed << QStringList{u"2000-2001|y"_s};
        // Without a closing quote there is no value to extract, so the whole text is read and the
        // attribute's opening becomes part of a word.
        QTest::newRow("attribute never closed") << u"[5,5]x(5,1)\nLyricContent=\"y(7,1)"_s << Kind::WordTimed
                                                << QStringList{u"0-0|LyricContent=\"y"_s, u"5-10|x"_s};
        QTest::newRow("line tag only before the attribute")
            << u"[9,9]\n<Lyric LyricContent=\"a(1,1)\"/>"_s << Kind::WordTimed << QStringList{u"0-0|a"_s};
        QTest::newRow("line tag only behind the attribute")
            << u"<Lyric LyricContent=\"a(1,1)\"/>\n[9,9]"_s << Kind::WordTimed << QStringList{u"0-0|a"_s};
        // The line tag inside the value follows a quote and no other stands at a line start, so
        // the text has no kind, although the value alone would be word-timed.
        QTest::newRow("no line tag at a line start")
            << u"<Lyric LyricContent=\"[1,1]a(1,1)\"/>"_s << Kind::None << QStringList{};
        QTest::newRow("time tag behind the attribute")
            << u"<Lyric LyricContent=\"[2000,1]y(2000,1)\"/>\n[00:01.00]z"_s << Kind::Lrc << QStringList{u"1000|z"_s};
    }
    void kinds()
    {
        QFETCH(QString, text);
        QFETCH(LyricText::Kind, kind);
        QFETCH(QStringList, lines);
        // The kind is asked for three ways, by kindOf(), by hasLyricsText() and by the finished
        // reading, and the three have to agree for each row.
        QCOMPARE(LyricText::kindOf(text), kind);
        QCOMPARE(hasLyricsText(text), kind != LyricText::Kind::None);
        const LyricText lyrics = LyricText::read(text);
        QCOMPARE(lyrics.kind(), kind);
        QCOMPARE(shapeOf(lyrics), lines);
    }

    void attributeIdTag()
    {
        const LyricText lyrics =
            LyricText::read(u"<Lyric LyricContent=\"[ti:Song]\n[1000,2000]Hel(1000,300)lo(1300,400)\"/>"_s);
        QCOMPARE(lyrics.idTags().value(u"ti"_s), u"Song"_s);
        // Exactly one tag proves that the markup around the value left no id tags behind.
        QCOMPARE(lyrics.idTags().size(), 1);
    }

    void bothKindsReadAsLrc()
    {
        // The word-timed line comes first and still loses: one time tag at a line start settles
        // the kind, and the first line, having no time tag, is left out.
        const LyricText lyrics = LyricText::read(u"[1000,2000]a(1000,1)\n[00:02.00]b"_s);
        QCOMPARE(lyrics.kind(), LyricText::Kind::Lrc);
        QCOMPARE(shapeOf(lyrics), QStringList{u"2000|b"_s});
    }
};

TEST_CLASS(LyricTextTest);
#include "tst_lyrictext.moc"
