/*
 * Checks how XMLTV text becomes a guide of channels with their programmes, and which documents are
 * refused as a whole. Small helpers build documents from snippets, which go through
 * EpgGuideBean::parseXmltv() in one piece or through XmltvGuideReader in several, add() for each
 * piece and then finish(). Both ways give either a guide or no value plus an error text, and the
 * tests hold them to the same result. Times are also tested on their own through parseXmltvTime().
 * The remaining tests cover document type declarations, size limits, cancelling and a guide of
 * more than 80 MiB.
 */
#include "core/epg/epgguidebean.h"
#include "support/guidefixtures.h"
#include "support/testregistry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

// The body is inserted as it is, so callers supply well-formed UTF-8 markup unless the test is
// about broken input. The DOCTYPE names an external DTD, so most documents here also pass through
// the handling of that declaration.
QByteArray xmltvDoc(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n<tv>\n" + body + "</tv>\n";
}

// Nothing is escaped: callers write references such as &amp; themselves, and a title may even
// close its element and open others, as limits() does.
QByteArray programme(const char *channel, const char *start, const char *stop, const char *title)
{
    return QByteArray("<programme channel=\"") + channel + "\" start=\"" + start + "\" stop=\"" + stop
           + "\"><title lang=\"zh\">" + title + "</title></programme>\n";
}

// A guide with something to cut at every few bytes: a declaration, a DOCTYPE, attributes,
// multi-byte characters, entity and character references, nested text, a comment after the root.
QByteArray awkwardGuide()
{
    // The programmes of cctv1 are listed with the later one first, so a correct result also
    // depends on sorting. The comment is added outside xmltvDoc() to put it after the root
    // element.
    return xmltvDoc("<channel id=\"cctv1\"><display-name lang=\"zh\">央视一套 &amp; 高清</display-name>"
                    "<display-name>CCTV-1</display-name></channel>\n"
                    "<channel id=\"卫视\"><display-name>湖南<b>卫视</b>&#20013;</display-name></channel>\n"
                    + programme("cctv1", "20240101220000 +0800", "20240101230000 +0800", "晚间新闻")
                    + programme("卫视", "20240101200000 +0800", "20240101210000 +0800", "快乐大本营 &lt;直播&gt;")
                    + programme("cctv1", "20240101200000 +0800", "20240101210000 +0800", "新闻联播"))
           + "<!-- 结束 -->\n";
}

// Reads `doc` cut at `cuts` (offsets, ascending) through one XmltvGuideReader.
std::optional<EpgGuideBean> readInPieces(const QByteArray &doc, const QList<qsizetype> &cuts, QString *error)
{
    // The document's size is added as a last cut so that the rest is fed too: a cut at 3 in 10
    // bytes gives the pieces 0 to 3 and 3 to 10. An empty document becomes one empty piece.
    XmltvGuideReader reader;
    qsizetype from = 0;
    for (const qsizetype cut : cuts + QList<qsizetype>{doc.size()}) {
        reader.add(doc.mid(from, cut - from));
        from = cut;
    }
    return reader.finish(error);
}

// Keeps the stored order, so comparing the titles also checks how the programmes were sorted.
QStringList titlesOf(const EpgChannelBean &c)
{
    QStringList out;
    for (const EpgProgrammeBean &p : c.programmes)
        out << p.title;
    return out;
}

} // namespace

class XmltvTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A row with an empty error expects success. In the failing rows the seconds are only a filler
    // and are not compared.
    void times_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("error");
        // The offset is subtracted to get UTC: 20:30 at +0800 is 12:30 UTC, which is 45,000
        // seconds after 1704067200, the start of 2024.
        QTest::newRow("eight hours ahead") << u"20240101203000 +0800"_s << qint64(1704112200) << QString();
        // A negative offset moves the time forward: 20:30 at -0130 is 22:00 UTC.
        QTest::newRow("ninety minutes behind") << u"20240101203000 -0130"_s << qint64(1704146400) << QString();
        // Fields out of range are carried over instead of refused. February 2024 has 29 days, so
        // day 30 is 1 March.
        QTest::newRow("30 February rolls into March") << u"20240230120000 +0000"_s << qint64(1709294400) << QString();
        QTest::newRow("month 0 is the December before") << u"20240001000000 +0000"_s << qint64(1701388800) << QString();
        // Half past midnight at +0100 is 23:30 UTC on the day before, 1,800 seconds before the
        // year starts.
        QTest::newRow("offset crosses midnight back") << u"20240101003000 +0100"_s << qint64(1704065400) << QString();
        QTest::newRow("surrounding and inner blanks")
            << u"  20240101203000 \t +0800 "_s << qint64(1704112200) << QString();
        QTest::newRow("hour 24 rolls into the next day")
            << u"20231231240000 +0000"_s << qint64(1704067200) << QString();
        // The text must split at blanks into exactly two parts. If it does not, the error quotes
        // the whole text, while the later checks quote only the part they refuse.
        QTest::newRow("no offset") << u"20240101203000"_s << qint64(0) << u"Invalid datetime format: 20240101203000"_s;
        QTest::newRow("offset glued on") << u"20240101203000+0800"_s << qint64(0)
                                         << u"Invalid datetime format: 20240101203000+0800"_s;
        QTest::newRow("empty") << QString() << qint64(0) << u"Invalid datetime format: "_s;
        QTest::newRow("three parts") << u"20240101203000 +0800 x"_s << qint64(0)
                                     << u"Invalid datetime format: 20240101203000 +0800 x"_s;
        QTest::newRow("twelve digits") << u"202401012030 +0800"_s << qint64(0)
                                       << u"Invalid datetime part: 202401012030"_s;
        QTest::newRow("colon in the offset")
            << u"20240101203000 +08:00"_s << qint64(0) << u"Invalid timezone offset: +08:00"_s;
        QTest::newRow("zone name") << u"20240101203000 UTC"_s << qint64(0) << u"Invalid timezone offset: UTC"_s;
        // These characters count as digits in Unicode, so a check built on QChar::isDigit() would
        // let them through. Only ASCII digits are accepted.
        QTest::newRow("full-width digits in the offset")
            << u"20240101203000 +０８００"_s << qint64(0) << u"Invalid timezone offset: +０８００"_s;
    }
    void times()
    {
        QFETCH(QString, text);
        QFETCH(qint64, seconds);
        QFETCH(QString, error);
        QString why;
        const std::optional<qint64> got = parseXmltvTime(text, &why);
        if (error.isEmpty()) {
            QVERIFY2(got, qPrintable(why));
            QCOMPARE(*got, seconds);
        } else {
            QVERIFY(!got);
            QCOMPARE(why, error);
        }
    }

    // One document covers the rules for building records: repeated and missing ids, several names,
    // nested markup, an unknown channel and a programme without a title.
    void guideShape()
    {
        const QByteArray doc =
            xmltvDoc("<channel id=\"cctv1\"><display-name lang=\"zh\">CCTV-1</display-name>"
                     "<display-name>CCTV1 综合</display-name><icon src=\"http://x/logo.png\"/></channel>\n"
                     "<channel id=\"shared\"><display-name>A</display-name></channel>\n"
                     "<channel id=\"shared\"><display-name>B</display-name></channel>\n"
                     "<channel><display-name>No <b>id</b> here</display-name></channel>\n"
                     + programme("cctv1", "20240101220000 +0800", "20240101230000 +0800", "晚间新闻")
                     + programme("cctv1", "20240101200000 +0800", "20240101210000 +0800", "新闻联播 &amp; 天气")
                     + programme("ghost", "20240101200000 +0800", "20240101210000 +0800", "nobody")
                     + programme("shared", "20240101200000 +0000", "20240101210000 +0000", "S1")
                     + "<programme channel=\"cctv1\" start=\"20240101210000 +0800\" stop=\"20240101220000 +0800\"/>\n");
        QString error;
        const std::optional<EpgGuideBean> guide = EpgGuideBean::parseXmltv(doc, &error);
        QVERIFY2(guide, qPrintable(error));
        // Channels are neither merged nor dropped: the two that share an id stay separate, and the
        // one without an id is kept.
        QCOMPARE(guide->channels.size(), 4);
        const EpgChannelBean &cctv = guide->channels[0];
        QCOMPARE(cctv.id, u"cctv1"_s);
        // The first display-name wins, the second is ignored.
        QCOMPARE(cctv.displayName, u"CCTV-1"_s);
        // Sorted by start; a programme without title has an empty one.
        QCOMPARE(titlesOf(cctv), (QStringList{u"新闻联播 & 天气"_s, QString(), u"晚间新闻"_s}));
        // 20:00 at +0800 is 12:00 UTC, 43,200 seconds after the start of 2024. The stop is one
        // hour later.
        QCOMPARE(cctv.programmes[0].start, qint64(1704110400));
        QCOMPARE(cctv.programmes[0].stop, qint64(1704114000));
        // Both channels of one id get its programmes; the unknown channel's programme is gone.
        QCOMPARE(titlesOf(guide->channels[1]), QStringList{u"S1"_s});
        QCOMPARE(titlesOf(guide->channels[2]), QStringList{u"S1"_s});
        QCOMPARE(guide->channels[3].id, QString());
        // Text inside nested elements is joined with the text around it, and the tags leave no gap
        // or mark.
        QCOMPARE(guide->channels[3].displayName, u"No id here"_s);
        QVERIFY(guide->channels[3].programmes.isEmpty());
    }

    // A programme may come before its channel element.
    void programmeBeforeItsChannel()
    {
        const QByteArray doc = xmltvDoc(programme("late", "20240101200000 +0000", "20240101210000 +0000", "early bird")
                                        + "<channel id=\"late\"><display-name>Late</display-name></channel>");
        // The error argument is left out here, so parsing has to work without a place to report
        // to.
        const std::optional<EpgGuideBean> guide = EpgGuideBean::parseXmltv(doc);
        QVERIFY(guide);
        QCOMPARE(titlesOf(guide->channels.value(0)), QStringList{u"early bird"_s});
    }

    // The error column holds a part of the expected message. Where it is empty the wording is left
    // open, and the test only asks that there is a message.
    void refusedDocuments_data()
    {
        QTest::addColumn<QByteArray>("doc");
        QTest::addColumn<QString>("error");
        const QByteArray channel = "<channel id=\"c\"><display-name>C</display-name></channel>";
        const QByteArray whole = xmltvDoc(channel
                                          + programme("c", "20240101200000 +0000", "20240101210000 +0000", "t"));
        // Every record is complete at this cut and only the root's end tag is missing. The guide
        // is still refused, so a broken download cannot pass for a shorter guide.
        QTest::newRow("cut before </tv>") << whole.left(whole.indexOf("</tv>")) << u"Premature end of document"_s;
        QTest::newRow("cut inside a programme")
            << whole.left(whole.indexOf("</title>")) << u"Premature end of document"_s;
        // A single unreadable time refuses the whole guide, not just its programme.
        QTest::newRow("one bad start") << xmltvDoc(channel
                                                   + programme("c", "20240101200000", "20240101210000 +0000", "t"))
                                       << u"Invalid datetime format: 20240101200000"_s;
        // Times are checked even for a programme that would be discarded because no channel has
        // its id.
        QTest::newRow("bad time of an unknown channel")
            << xmltvDoc(channel + programme("ghost", "20240101200000 +0000", "2024 +0000", "t"))
            << u"Invalid datetime part: 2024"_s;
        // A missing attribute is read as empty text, so the message ends right after the colon.
        QTest::newRow("stop missing") << xmltvDoc(channel + "<programme channel=\"c\" start=\"20240101200000 +0000\"/>")
                                      << u"Invalid datetime format: "_s;
        QTest::newRow("no element") << QByteArray("<?xml version=\"1.0\"?>\n") << QString();
        QTest::newRow("empty body") << QByteArray() << QString();
        QTest::newRow("HTML error page") << QByteArray("<html><body><h1>502 Bad Gateway</h1><hr></body></html>")
                                         << QString();
        QTest::newRow("bad UTF-8") << xmltvDoc("<channel id=\"c\"><display-name>\xff\xfe</display-name></channel>")
                                   << u"incorrectly encoded"_s;
        QTest::newRow("trailing garbage") << whole + "<tv>" << QString();
        // Each entity repeats the one before it ten times, so the six steps from b to g would
        // expand to a million copies of a. The expected message names the declaration, not the
        // size of the expanded text.
        QTest::newRow("billion laughs") << QByteArray(
            "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [\n"
            "<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n"
            "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
            "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n"
            "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
            "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n"
            "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">\n"
            "]>\n<tv><channel id=\"c\"><display-name>&g;</display-name></channel></tv>\n")
                                        << u"document type declaration"_s;
        QTest::newRow("one 4,000-character entity a million times")
            << quadraticEntityGuide() << u"a document type declaration with an internal subset is not accepted"_s;
        // The brackets alone are enough for a refusal, even with nothing declared between them.
        QTest::newRow("empty internal subset")
            << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\" [ ]>\n<tv/>\n")
            << u"document type declaration"_s;
        QTest::newRow("external entity") << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE tv [\n"
                                                       "<!ENTITY ext SYSTEM \"file:///etc/passwd\">\n]>\n"
                                                       "<tv><channel id=\"d\"><display-name>&ext;</display-name>"
                                                       "</channel></tv>")
                                         << u"document type declaration"_s;
    }
    void refusedDocuments()
    {
        QFETCH(QByteArray, doc);
        QFETCH(QString, error);
        QString why;
        const std::optional<EpgGuideBean> guide = EpgGuideBean::parseXmltv(doc, &why);
        QVERIFY(!guide);
        QVERIFY(!why.isEmpty());
        // Case is ignored because the expected part may stand at the start of the message or in
        // the middle of a sentence.
        QVERIFY2(why.contains(error, Qt::CaseInsensitive), qPrintable(why));
    }

    // A guide read piece by piece as it arrives yields exactly what the whole document yields, and
    // the same error, wherever the pieces are cut.
    void piecesReadAsTheWhole_data()
    {
        QTest::addColumn<QByteArray>("doc");
        QTest::addColumn<QList<qsizetype>>("cuts"); // empty: cut after every single byte
        const QByteArray doc = awkwardGuide();
        // Gives a byte offset, counted from the first occurrence of the text. The cuts in a row
        // must ascend, because readInPieces() takes each piece from the previous cut onwards.
        const auto at = [&doc](const QByteArray &text, qsizetype plus) { return doc.indexOf(text) + plus; };
        QTest::newRow("inside the declaration") << doc << QList<qsizetype>{3, at("encoding", 4)};
        QTest::newRow("inside the DOCTYPE") << doc << QList<qsizetype>{at("DOCTYPE", 2), at("xmltv.dtd", 5)};
        QTest::newRow("inside a tag name and an attribute value")
            << doc << QList<qsizetype>{at("<programme", 5), at("start=\"2024", 9)};
        // These characters take three bytes each in UTF-8. The offsets 1 and 2 fall inside the
        // first character found, and 4 falls after the first byte of the second one.
        QTest::newRow("inside a multi-byte character")
            << doc << QList<qsizetype>{at("央", 1), at("视", 2), at("卫视\"", 4)};
        QTest::newRow("inside entity and character references")
            << doc << QList<qsizetype>{at("&amp;", 2), at("&#20013;", 4), at("&lt;", 1)};
        QTest::newRow("around the root's end tag")
            << doc << QList<qsizetype>{at("</tv>", 0), at("</tv>", 3), at("</tv>", 5), at("<!--", 2)};
        QTest::newRow("after every byte") << doc << QList<qsizetype>();
        // Shortens the time to twelve digits wherever it occurs, so the error must be the same
        // although the cut leaves only half of the date in the first piece.
        const QByteArray bad = QByteArray(doc).replace("20240101210000 +0800", "202401012100 +0800");
        QTest::newRow("a bad time, cut inside it") << bad << QList<qsizetype>{bad.indexOf("202401012100 ") + 6};
        QTest::newRow("trailing garbage after the root")
            << doc + "<tv>" << QList<qsizetype>{at("</tv>", 5), doc.size() + 2};
        // The document stops after the first three bytes of the title, which is one whole
        // character. The error must therefore be about the missing end and not about the encoding.
        QTest::newRow("cut inside a programme, nothing after")
            << doc.left(at("新闻联播", 3)) << QList<qsizetype>{at("<programme", 1)};
        QTest::newRow("HTML page") << QByteArray("<html><body><p>Bad gateway<br></body></html>")
                                   << QList<qsizetype>{7, 20};
        QTest::newRow("nothing") << QByteArray() << QList<qsizetype>();
    }
    void piecesReadAsTheWhole()
    {
        QFETCH(QByteArray, doc);
        QFETCH(QList<qsizetype>, cuts);
        QString wholeError;
        const std::optional<EpgGuideBean> whole = EpgGuideBean::parseXmltv(doc, &wholeError);
        // Errors are compared as well as guides, so documents that are refused take part in the
        // test too. The channels are compared only if the whole document gave a guide.
        const auto same = [&](const QList<qsizetype> &at) {
            QString error;
            const std::optional<EpgGuideBean> pieces = readInPieces(doc, at, &error);
            QCOMPARE(error, wholeError);
            QCOMPARE(pieces.has_value(), whole.has_value());
            if (whole)
                QCOMPARE(pieces->channels, whole->channels);
        };
        // Cuts run from 1 to size - 1, so each piece is exactly one byte. For the empty document
        // the list stays empty and the reader gets a single empty piece.
        if (cuts.isEmpty()) {
            QList<qsizetype> every;
            for (qsizetype i = 1; i < doc.size(); ++i)
                every << i;
            same(every);
        } else {
            same(cuts);
        }
        // A failing QCOMPARE inside the lambda returns only from the lambda. Without this check,
        // and the one in the loop, the test would go on and report the same failure for many cuts.
        if (QTest::currentTestFailed())
            return;
        // And at each single cut.
        for (qsizetype i = 1; i < doc.size() && !QTest::currentTestFailed(); ++i)
            same({i});
    }

    // The awkward guide's records, to know that the comparisons above compare a real guide.
    void awkwardGuideRecords()
    {
        QString error;
        const std::optional<EpgGuideBean> guide = EpgGuideBean::parseXmltv(awkwardGuide(), &error);
        QVERIFY2(guide, qPrintable(error));
        QCOMPARE(guide->channels.size(), 2);
        QCOMPARE(guide->channels[0].displayName, u"央视一套 & 高清"_s);
        QCOMPARE(titlesOf(guide->channels[0]), (QStringList{u"新闻联播"_s, u"晚间新闻"_s}));
        QCOMPARE(guide->channels[1].id, u"卫视"_s);
        // The name is put together from plain text, a nested element and the character reference
        // 20013, which is the last character.
        QCOMPARE(guide->channels[1].displayName, u"湖南卫视中"_s);
        QCOMPARE(titlesOf(guide->channels[1]), QStringList{u"快乐大本营 <直播>"_s});
    }

    // A declaration that only names an external DTD, as grabbers write it, is read past: that DTD
    // is never loaded, and what it would declare stays undeclared. A bracket inside its quoted
    // address opens no internal subset.
    void externalDtdIsReadPast()
    {
        const QByteArray doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE tv SYSTEM \"file:///etc/passwd?[x]\">\n"
                               "<tv><channel id=\"c\"><display-name>CCTV&#45;1 &amp; &lt;HD&gt;</display-name>"
                               "</channel><channel id=\"d\"><display-name>a&nbsp;b</display-name></channel></tv>";
        QString why;
        const std::optional<EpgGuideBean> guide = EpgGuideBean::parseXmltv(doc, &why);
        QVERIFY2(guide, qPrintable(why));
        // Numeric references and the five entities built into XML need no DTD, so they are decoded
        // as usual.
        QCOMPARE(guide->channels.value(0).displayName, u"CCTV-1 & <HD>"_s);
        // The entity nbsp is declared only in DTDs, and none is loaded. It adds nothing to the
        // name, and the guide is still accepted.
        QCOMPARE(guide->channels.value(1).displayName, u"ab"_s);
    }

    // The text kept and the records built are capped over the whole guide, as is a parse stopped
    // by its caller.
    void limits_data()
    {
        QTest::addColumn<qsizetype>("textChars");
        QTest::addColumn<qsizetype>("entries");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("error"); // empty: the guide loads
        // Kept text: the ids "c" and "d", names "CC" and "DD", titles "t1" and "t2": 10 characters
        // in 4 records; descriptions and other elements are not kept.
        QTest::newRow("at the limits") << qsizetype(10) << qsizetype(4) << false << QString();
        // The limits are inclusive: 10 characters pass a limit of 10 and fail a limit of 9. The
        // same holds for the 4 records, which are two channels and two programmes counted
        // together.
        QTest::newRow("one character over")
            << qsizetype(9) << qsizetype(4) << false << u"the guide holds more than 9 characters of text"_s;
        QTest::newRow("one record over") << qsizetype(10) << qsizetype(3) << false
                                         << u"the guide holds more than 3 channels and programmes"_s;
        QTest::newRow("cancelled") << qsizetype(10) << qsizetype(4) << true << EpgGuideBean::cancelledError();
    }
    void limits()
    {
        QFETCH(qsizetype, textChars);
        QFETCH(qsizetype, entries);
        QFETCH(bool, cancelled);
        QFETCH(QString, error);
        // The last title closes its element early, adds a description and opens a second, empty
        // title for the helper's end tag to close. The result must still be "t2", and the
        // description must not count towards the limit.
        const QByteArray doc =
            xmltvDoc("<channel id=\"c\"><display-name>CC</display-name></channel>\n"
                     "<channel id=\"d\"><display-name>D<b>D</b></display-name><icon src=\"long long\"/></channel>\n"
                     + programme("c", "20240101200000 +0000", "20240101210000 +0000", "t1")
                     + programme("d", "20240101200000 +0000", "20240101210000 +0000",
                                 "t2</title><desc>a description that is not kept</desc><title>"));
        // The limits hold only a pointer to this flag, so it has to outlive the parse. In the
        // cancelled row it is already set before parsing starts.
        std::atomic_bool cancel = cancelled;
        XmltvReadLimits limits;
        limits.textChars = textChars;
        limits.entries = entries;
        limits.cancel = &cancel;
        QString why;
        const std::optional<EpgGuideBean> guide = EpgGuideBean::parseXmltv(doc, &why, limits);
        if (error.isEmpty()) {
            QVERIFY2(guide, qPrintable(why));
            QCOMPARE(guide->channels.value(1).displayName, u"DD"_s);
            QCOMPARE(titlesOf(guide->channels.value(1)), QStringList{u"t2"_s});
        } else {
            QVERIFY(!guide);
            // The whole message is compared, so the number in it must be the limit that was passed
            // in and not a default.
            QCOMPARE(why, error);
        }
    }

    // A real-sized guide without a DTD loads under the default limits. It is mapped from a file,
    // not read into memory.
    void largeGuideLoads()
    {
        // Declared before the file so that it is destroyed after it: the file is closed by the
        // time the directory is removed.
        QTemporaryDir dir;
        QFile file(dir.filePath(u"guide.xml"_s));
        QVERIFY(file.open(QIODevice::ReadWrite));
        const XmltvGuideShape shape = writeXmltvGuide(file, 80LL * 1024 * 1024);
        QVERIFY(file.size() > 80LL * 1024 * 1024);
        const uchar *mapped = file.map(0, file.size());
        QVERIFY(mapped);
        // fromRawData() makes no copy, so these bytes are valid only while the file stays mapped.
        // The file must not be closed before parsing is done.
        const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), file.size());
        QString why;
        const std::optional<EpgGuideBean> guide = EpgGuideBean::parseXmltv(bytes, &why);
        QVERIFY2(guide, qPrintable(why));
        QCOMPARE(guide->channels.size(), shape.channels);
        // Adds up the programmes of all channels for comparison with what the writer reported, so
        // a record lost anywhere in the guide is noticed.
        qint64 programmes = 0;
        for (const EpgChannelBean &c : guide->channels)
            programmes += c.programmes.size();
        QCOMPARE(programmes, shape.programmes);
        const EpgChannelBean &first = guide->channels.first();
        QCOMPARE(first.displayName, u"频道0"_s);
        QCOMPARE(first.programmes.value(0).title, u"节目 0 & 回顾"_s);
    }
};

TEST_CLASS(XmltvTest);
#include "tst_xmltv.moc"
