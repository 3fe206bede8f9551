/*
 * Fixes the exact text produced for durations, sizes, dates, tags and HTML fragments, and the
 * behaviour of a few small value types and a call wrapper. Rows from the _data slots feed the slot
 * of the same name, with expected strings written out in full so that padding, rounding and unit
 * changes show up. Extreme and negative numbers sit beside ordinary ones, because the formatters
 * must clamp them or return empty text. The state shared beyond a single test is the process time
 * zone, which one date test changes and puts back before it compares.
 */
#include "core/util/callutil.h"
#include "core/util/optionbean.h"
#include "core/util/pair.h"
#include "core/util/textformat.h"
#include "support/testregistry.h"

#include <QDateTime>
#include <QMetaProperty>
#include <QTest>
#include <QVariant>

#include <ctime>
#include <limits>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class TextFormatTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void formatDuration_data()
    {
        // Cells must have exactly the column's type, which Qt Test checks at run time; hence the
        // qint64 casts. They also make the multiplications below run in 64 bits.
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << u"00:00:00"_s;
        QTest::newRow("59 min 59 s") << qint64(3599) * 1'000'000 << u"00:59:59"_s;
        // 90061 s is 25 * 3600 + 61, so the hours run past 24 and no day part appears.
        QTest::newRow("90061 s") << qint64(90061) * 1'000'000 << u"25:01:01"_s;
        QTest::newRow("100 hours do not wrap") << qint64(360000) * 1'000'000 << u"100:00:00"_s;
        QTest::newRow("fraction truncates") << qint64(1'999'999) << u"00:00:01"_s;
        QTest::newRow("just under a minute") << qint64(59'999'999) << u"00:00:59"_s;
        QTest::newRow("negative clamps") << qint64(-5'000'000) << u"00:00:00"_s;
        // This value has no positive counterpart in qint64, so negating it would overflow; the
        // clamp must work without that.
        QTest::newRow("lowest value") << std::numeric_limits<qint64>::min() << u"00:00:00"_s;
    }
    void formatDuration()
    {
        QFETCH(qint64, micros);
        QFETCH(QString, expected);
        QCOMPARE(::formatDuration(std::chrono::microseconds(micros)), expected);
    }

    void formatMinutesSecondsKeepsHoursInMinutes_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << u"00:00"_s;
        QTest::newRow("under a minute") << qint64(59) << u"00:59"_s;
        QTest::newRow("two minutes five") << qint64(125) << u"02:05"_s;
        QTest::newRow("ten minutes") << qint64(600) << u"10:00"_s;
        // There is no hour field: 3725 s is 62 * 60 + 5, so minutes grow beyond 59.
        QTest::newRow("over an hour") << qint64(3725) << u"62:05"_s;
        QTest::newRow("negative") << qint64(-3) << u"00:00"_s;
    }
    void formatMinutesSecondsKeepsHoursInMinutes()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(formatMinutesSeconds(seconds), text);
    }

    // Same layout as formatDuration, but the argument is whole seconds. Mixing up the two units
    // would be off by a factor of a million.
    void formatHmsTakesSeconds()
    {
        QCOMPARE(formatHms(0), u"00:00:00"_s);
        QCOMPARE(formatHms(59), u"00:00:59"_s);
        QCOMPARE(formatHms(3725), u"01:02:05"_s);
        QCOMPARE(formatHms(360000), u"100:00:00"_s);
        QCOMPARE(formatHms(90061), u"25:01:01"_s);
        QCOMPARE(formatHms(-1), u"00:00:00"_s);
        // Seconds too large for microseconds must not overflow into a negative text.
        QVERIFY(!formatHms(std::numeric_limits<qint64>::max()).contains(u'-'));
    }

    void formatLrcTimeTag_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << u"[00:00.00]"_s;
        QTest::newRow("minute and a quarter") << qint64(75) << u"[01:15.00]"_s;
        QTest::newRow("last of the hour") << qint64(3599) << u"[59:59.00]"_s;
        // Minutes take a third digit when needed: 6000 s is 100 minutes. The hundredths are 00 in
        // these rows since the input has whole seconds only.
        QTest::newRow("minutes past two digits") << qint64(6000) << u"[100:00.00]"_s;
    }

    void formatLrcTimeTag()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, expected);
        QCOMPARE(::formatLrcTimeTag(seconds), expected);
    }

    void formatBytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");
        // Zero and negative sizes give "0 B" with a blank, while other sizes have two decimals and
        // no blank.
        QTest::newRow("zero") << qint64(0) << u"0 B"_s;
        QTest::newRow("negative") << qint64(-10) << u"0 B"_s;
        QTest::newRow("one byte") << qint64(1) << u"1.00B"_s;
        QTest::newRow("999") << qint64(999) << u"999.00B"_s;
        // The unit changes at 1000 but the divisor is 1024: 1000 / 1024 = 0.977, shown as 0.98KB.
        // That keeps the number before the point to three digits up to the largest unit.
        QTest::newRow("1000 shows as KB") << qint64(1000) << u"0.98KB"_s;
        QTest::newRow("1023") << qint64(1023) << u"1.00KB"_s;
        QTest::newRow("1536") << qint64(1536) << u"1.50KB"_s;
        QTest::newRow("1 MiB") << qint64(1048576) << u"1.00MB"_s;
        QTest::newRow("1.5 GiB") << qint64(1610612736) << u"1.50GB"_s;
        QTest::newRow("2 TiB") << qint64(2) * 1024 * 1024 * 1024 * 1024 << u"2.00TB"_s;
        // 10^15 / 1024^4 is about 909.49, and TB is the last unit used.
        QTest::newRow("beyond TB stays TB") << qint64(1'000'000'000'000'000) << u"909.49TB"_s;
    }
    void formatBytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, expected);
        QCOMPARE(::formatBytes(bytes), expected);
    }

    // Differs from formatBytes in three ways: zero has no blank, plain bytes have no decimals, and
    // 1000 is still shown in bytes.
    void formatByteCount_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << u"0B"_s;
        QTest::newRow("negative") << qint64(-3) << u"0B"_s;
        QTest::newRow("512 whole bytes") << qint64(512) << u"512B"_s;
        QTest::newRow("1000 stays bytes") << qint64(1000) << u"1000B"_s;
        QTest::newRow("1536") << qint64(1536) << u"1.50KB"_s;
        QTest::newRow("1 MiB") << qint64(1048576) << u"1.00MB"_s;
        // With no unit above TB the number itself grows: 2048 * 1024^4 bytes is shown as
        // 2048.00TB.
        QTest::newRow("beyond TB stays TB") << qint64(2048) * 1024 * 1024 * 1024 * 1024 << u"2048.00TB"_s;
    }
    void formatByteCount()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, expected);
        QCOMPARE(::formatByteCount(bytes), expected);
    }

    void formatDateYmd_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no padding") << QDate(2024, 3, 7) << u"2024-3-7"_s;
        QTest::newRow("two-digit parts") << QDate(2023, 12, 25) << u"2023-12-25"_s;
        // The seconds are negative here, and unlike a negative duration they are a valid input
        // that must not be clamped to zero.
        QTest::newRow("before the epoch") << QDate(1969, 7, 20) << u"1969-7-20"_s;
    }
    void formatDateYmd()
    {
        QFETCH(QDate, date);
        QFETCH(QString, expected);
        // Noon local time keeps the date whatever the machine's zone is.
        const qint64 secs = QDateTime(date, QTime(12, 0)).toSecsSinceEpoch();
        QCOMPARE(::formatDateYmd(secs), expected);
    }

    // Seconds that no date can represent give empty text instead of a wrapped or invented date.
    void formatDateYmdOutOfRange()
    {
        QCOMPARE(::formatDateYmd(std::numeric_limits<qint64>::max()), QString());
        QCOMPARE(::formatDateYmd(std::numeric_limits<qint64>::min()), QString());
    }

    void formatEpochSeconds()
    {
        // Local time, like the rows of the history page.
        const qint64 secs = QDateTime(QDate(2024, 3, 7), QTime(9, 5, 0)).toSecsSinceEpoch();
        // Month and day have no padding, but hours, minutes and seconds always have two digits.
        QCOMPARE(::formatEpochSeconds(secs), u"2024-3-7 09:05:00"_s);
        QCOMPARE(::formatEpochSeconds(QDateTime(QDate(2023, 12, 25), QTime(23, 59, 59)).toSecsSinceEpoch()),
                 u"2023-12-25 23:59:59"_s);
        QCOMPARE(::formatEpochSeconds(std::numeric_limits<qint64>::max()), QString());

        // A zone far from UTC: the date and hours are the local ones.
        const QByteArray oldTz = qgetenv("TZ");
        qputenv("TZ", "Asia/Shanghai");
        // Changing the variable is not enough by itself; tzset makes the C library read the zone
        // again.
        tzset();
        // The text is stored and compared only after the zone is restored. A failing QCOMPARE
        // returns from the slot at once, which would leave the changed zone to later tests. The
        // moment is 00:04:09 UTC, eight hours behind the expected text.
        const QString shanghai = ::formatEpochSeconds(1709597049);
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing, so isNull restores either state exactly.
        if (oldTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz);
        tzset();
        QCOMPARE(shanghai, u"2024-3-5 08:04:09"_s);
    }

    void itemTagsKeepItemsApart()
    {
        // The number comes first and the first "&" ends it. "3&1&2" therefore reads as 3 and
        // "1&2", and stays apart from "31&2", which is 31 and "2".
        QCOMPARE(buildItemTag(u"abc"_s, 3), u"3&abc"_s);
        // The library id never holds "&", so ids that share digits still give different tags.
        QVERIFY(buildItemTag(u"1&2"_s, 3) != buildItemTag(u"2"_s, 31));
    }

    void plainTextExcerpt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("expected");
        // Outer blanks go and inner runs, line breaks included, shrink to one blank.
        QTest::newRow("plain") << u"  wrong\n password "_s << 200 << u"wrong password"_s;
        // Script and style blocks must vanish with their content; removing tags alone would leave
        // "var a" in the text. Headings and paragraphs are kept apart by a blank, &nbsp; becomes
        // an ordinary one, and the trailing &#8230; leaves nothing behind.
        QTest::newRow("markup") << u"<html><head><script>var a = '<b>';</script><style>p{}</style></head>"
                                   "<body><h1>502</h1><p>Bad&nbsp;gateway &amp; more&#8230;</p></body></html>"_s
                                << 200 << u"502 Bad gateway & more"_s;
        QTest::newRow("cut") << u"abcdef"_s << 4 << u"abcd"_s;
        // The limit counts UTF-16 units. Three units would end on the first half of the emoji, so
        // the result stops at two.
        QTest::newRow("never half a character") << u"ab😀cd"_s << 3 << u"ab"_s;
        QTest::newRow("empty") << QString() << 10 << QString();
    }
    void plainTextExcerpt()
    {
        QFETCH(QString, text);
        QFETCH(int, max);
        QFETCH(QString, expected);
        QCOMPARE(::plainTextExcerpt(text, max), expected);
    }

    void decodeHtmlEntities_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("named") << u"Tom &amp; Jerry &lt;3 &quot;x&quot; &apos;y&apos;"_s
                               << u"Tom & Jerry <3 \"x\" 'y'"_s;
        // Decoded text must not be scanned again: "&amp;lt;" becomes "&lt;" and stops there.
        // Replacing names one after another over the whole string could turn it into "<".
        QTest::newRow("once, not twice") << u"&amp;lt;b&amp;gt; &amp;amp;"_s << u"&lt;b&gt; &amp;"_s;
        // Decimal and hexadecimal forms both work, with "x" in either case. 128512 lies above
        // U+FFFF and needs a surrogate pair.
        QTest::newRow("numeric") << u"&#39;&#x4E2D;&#X6587;&#128512;"_s << u"'中文😀"_s;
        // Here the no-break space stays U+00A0, whereas plainTextExcerpt gives an ordinary blank.
        QTest::newRow("no-break space") << u"a&nbsp;b"_s << u"a\u00a0b"_s;
        QTest::newRow("unknown name kept") << u"&bogus; &Amp;"_s << u"&bogus; &Amp;"_s;
        QTest::newRow("no semicolon kept") << u"AT&T &amp no"_s << u"AT&T &amp no"_s;
        // Zero, a lone surrogate and a number above 0x10FFFF are not usable characters, so the
        // source text is left as written.
        QTest::newRow("no character kept") << u"&#0; &#xD800; &#x110000;"_s << u"&#0; &#xD800; &#x110000;"_s;
        QTest::newRow("plain") << u"中文 & more"_s << u"中文 & more"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void decodeHtmlEntities()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(::decodeHtmlEntities(text), expected);
    }
};

class SmallRecordsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pairText()
    {
        const Pair<QString, int> pair{u"movie"_s, 2};
        QCOMPARE(pair.toString(), u"Pair(first: movie, second: 2)"_s);
        // The extra parentheses are needed because the preprocessor splits macro arguments at
        // commas inside angle brackets and braces.
        QCOMPARE(pair, (Pair<QString, int>{u"movie"_s, 2}));
        QVERIFY(pair != (Pair<QString, int>{u"movie"_s, 3}));
    }

    void optionBeanReadsAsGadget()
    {
        const OptionBean option{u"tv"_s, u"TV"_s};
        QCOMPARE(option, (OptionBean{u"tv"_s, u"TV"_s}));
        QVERIFY(option != (OptionBean{u"tv"_s, u"Series"_s}));
        // QML reads the two texts through the gadget's properties.
        const QVariant v = QVariant::fromValue(option);
        const QMetaObject *meta = QMetaType::fromType<OptionBean>().metaObject();
        QVERIFY(meta);
        // indexOfProperty gives -1 for an unknown name, so a renamed property ends in an empty
        // text and fails the comparisons below.
        const QMetaProperty value = meta->property(meta->indexOfProperty("value"));
        const QMetaProperty label = meta->property(meta->indexOfProperty("label"));
        QCOMPARE(value.readOnGadget(v.constData()).toString(), u"tv"_s);
        QCOMPARE(label.readOnGadget(v.constData()).toString(), u"TV"_s);
    }

    // A normal result comes back wrapped in an optional. A bad index and an empty optional's
    // value() both throw, and the wrapper turns those into an empty result.
    void callIgnoringStateError()
    {
        const std::vector<int> tracks{7, 8};
        QCOMPARE(::callIgnoringStateError([&] { return tracks.at(1); }), std::optional<int>(8));
        QCOMPARE(::callIgnoringStateError([&] { return tracks.at(5); }), std::optional<int>());
        const std::optional<int> none;
        QCOMPARE(::callIgnoringStateError([&] { return none.value(); }), std::optional<int>());
        // Other exceptions must pass through. invalid_argument and the out_of_range thrown by at()
        // share the base logic_error, so catching that base would swallow too much. The "-> int"
        // is needed because a lambda that only throws would otherwise return void.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 ::callIgnoringStateError([]() -> int { throw std::invalid_argument("bad"); }));
    }
};

TEST_CLASS(TextFormatTest);
TEST_CLASS(SmallRecordsTest);
#include "tst_utiltext.moc"
