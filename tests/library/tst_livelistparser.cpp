/*
 * Feeds short channel lists in two formats, #genre# text and M3U, to LiveListParser and compares
 * the parsed records with hand-written results. Qt Test runs each _data slot before the slot it is
 * named after and repeats the test for every row. The list tests flatten the parsed groups into
 * one line through liveShape, so a row can state a whole result as a string. The byte test states
 * no result of its own: it measures the parse of raw UTF-8 against the parse of the same text
 * decoded first, so it leans on the other tests for what a correct parse is.
 */
#include "library/live/livelistparser.h"
#include "support/testregistry.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// "group: name[url url] name[url]; group2: ..." — a compact picture of parsed groups.
QString liveShape(const QList<LiveGroupBean> &groups)
{
    // An unset channel list and an empty one look the same here: both give the group name, a colon
    // and a space, as in "空: ". Logos are not shown either, so a test that cares about those must
    // compare the records themselves.
    QStringList out;
    for (const LiveGroupBean &g : groups) {
        QStringList channels;
        for (const LiveChannelBean &c : g.channels.value_or(QList<LiveChannelBean>()))
            channels << c.name + u'[' + c.urls.join(u' ') + u']';
        out << g.groupName + u": "_s + channels.join(u' ');
    }
    return out.join(u"; "_s);
}

} // namespace

class LiveListParserTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void textLists_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shape");
        // The key of a merge is the name inside its group: both addresses of CCTV1 under 央视 end up
        // in one channel in file order, while the CCTV1 under 卫视 stays a channel of its own.
        QTest::newRow("merge within a group only") << u"央视,#genre#\nCCTV1,u1\nCCTV1,u2\n卫视,#genre#\nCCTV1,u3\n"_s
                                                   << u"央视: CCTV1[u1 u2]; 卫视: CCTV1[u3]"_s;
        QTest::newRow("lines before the first group dropped")
            << u"CCTV1,u0\n央视,#genre#\nCCTV2,u2"_s << u"央视: CCTV2[u2]"_s;
        // The address is the second field, not the rest of the line: "a,b,c" gives the name a and
        // the address b, and c is lost.
        QTest::newRow("second comma ends the address") << u"g,#genre#\na,b,c\n"_s << u"g: a[b]"_s;
        QTest::newRow("no comma skipped") << u"g,#genre#\njust a line\nx,y\n"_s << u"g: x[y]"_s;
        // Without a comma the marker opens no group, so the channel line after it has nowhere to
        // go and is dropped as well.
        QTest::newRow("marker without comma gives no groups") << u"#genre#\nCCTV1,u1\n"_s << QString();
        // Names and addresses are trimmed and blank lines are passed over. A group without
        // channels is kept, and a second 新闻 header opens a new group at its own place instead of
        // adding to the first.
        QTest::newRow("CRLF, blanks, empty group, same group twice")
            << u"  新闻 ,#genre#\r\n\r\n 凤凰 , http://a/1 \r\n空,#genre#\r\n新闻,#genre#\r\nx,u\r\n"_s
            << u"新闻: 凤凰[http://a/1]; 空: ; 新闻: x[u]"_s;
        QTest::newRow("byte-order mark") << u"\uFEFF央视,#genre#\nCCTV1,u1"_s << u"央视: CCTV1[u1]"_s;
    }
    void textLists()
    {
        QFETCH(QString, text);
        QFETCH(QString, shape);
        const QList<LiveGroupBean> groups = LiveListParser::parseTxt(text);
        QCOMPARE(liveShape(groups), shape);
        for (const LiveGroupBean &g : groups)
            for (const LiveChannelBean &c : g.channels.value_or(QList<LiveChannelBean>()))
                QVERIFY(!c.cover); // text lists carry no logo
    }

    void m3uLists_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shape");
        // The first #EXTINF stands on the very first line here, so a reader that skips line one as
        // the header would lose channel A.
        QTest::newRow("headerless first channel kept")
            << u"#EXTINF:-1 tvg-name=\"A\" group-title=\"G\",A\nhttp://a\n#EXTINF:-1 tvg-name=\"B\" group-title=\"G\",B\nhttp://b"_s
            << u"G: A[http://a] B[http://b]"_s;
        // Lines starting with # between an entry and its address must not be taken as the address,
        // nor make the parser forget the entry that waits for one.
        QTest::newRow("option line between #EXTINF and its address")
            << u"#EXTM3U\n#EXTINF:-1 group-title=\"G\",A\n#EXTVLCOPT:http-user-agent=x\n#KODIPROP:k=v\nhttp://a\n"_s
            << u"G: A[http://a]"_s;
        QTest::newRow("no group-title: one group named empty")
            << u"#EXTM3U\n#EXTINF:-1,A\nhttp://a\n#EXTINF:-1,B\nhttp://b\n"_s << u": A[http://a] B[http://b]"_s;
        // M3U groups are joined by title even when another group stands between: u2 comes after H
        // but lands in G beside u1. Text lists differ, since there a repeated header starts a
        // second group. The display names x, y and z play no part, because tvg-name is set.
        QTest::newRow("one tvg-name twice in a group, then in another group")
            << u"#EXTM3U\n#EXTINF:-1 tvg-name=\"C1\" group-title=\"G\",x\nu1\n#EXTINF:-1 tvg-name=\"C1\" group-title=\"H\",y\nu3\n"
               "#EXTINF:-1 tvg-name=\"C1\" group-title=\"G\",z\nu2\n"_s
            << u"G: C1[u1 u2]; H: C1[u3]"_s;
        QTest::newRow("an #EXTINF without address is dropped")
            << u"#EXTM3U\n#EXTINF:-1,Lost\n#EXTINF:-1,Kept\nhttp://k\nhttp://stray\n"_s << u": Kept[http://k]"_s;
        QTest::newRow("CR-only line ends and a byte-order mark")
            << u"\uFEFF#EXTM3U\r#EXTINF:-1,A\rhttp://a\r"_s << u": A[http://a]"_s;
    }
    void m3uLists()
    {
        QFETCH(QString, text);
        QFETCH(QString, shape);
        QCOMPARE(liveShape(LiveListParser::parseM3u(text)), shape);
    }

    void extinfLines_data()
    {
        // The expected QString() also matches an empty string, since Qt compares null and empty
        // strings as equal. These rows therefore don't tell an absent attribute from an empty one.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("tvgName");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("groupTitle");
        QTest::addColumn<QString>("tvgLogo");
        // tvgName takes over the trimmed display name when the attribute is missing, so code that
        // groups by tvgName still has a key.
        QTest::newRow("no tvg-name: trimmed display name")
            << u"#EXTINF:-1 tvg-id=\"x\",  CCTV-1 综合  "_s << u"CCTV-1 综合"_s << u"CCTV-1 综合"_s << QString()
            << QString();
        QTest::newRow("comma only at the end") << u"#EXTINF:-1 tvg-logo=\"http://l/1.png\","_s << QString() << QString()
                                               << QString() << u"http://l/1.png"_s;
        // The display name starts after the comma outside the quotes. Splitting at the first comma
        // would cut the title to A and push the rest into the name.
        QTest::newRow("comma inside group-title")
            << u"#EXTINF:-1 group-title=\"A,B\" tvg-name=\"N\",Name"_s << u"N"_s << u"Name"_s << u"A,B"_s << QString();
        QTest::newRow("empty tvg-name falls back")
            << u"#EXTINF:-1 tvg-name=\"\",Shown"_s << u"Shown"_s << u"Shown"_s << QString() << QString();
        QTest::newRow("later attribute wins")
            << u"#EXTINF:-1 group-title=\"A\" group-title=\"B\",x"_s << u"x"_s << u"x"_s << u"B"_s << QString();
        // The catchup-source value holds =, ?, $ and braces inside its quotes. None of them may
        // end the value early, or group-title after it would be misread.
        QTest::newRow("catch-up attributes")
            << u"#EXTINF:-1 tvg-id=\"cctv1\" tvg-name=\"CCTV1\" tvg-logo=\"http://l/c.png\" "
               "catchup=\"append\" catchup-source=\"?playseek=${(b)yyyyMMddHHmmss}\" "
               "group-title=\"央视\",CCTV-1 综合"_s
            << u"CCTV1"_s << u"CCTV-1 综合"_s << u"央视"_s << u"http://l/c.png"_s;
    }
    void extinfLines()
    {
        QFETCH(QString, line);
        QFETCH(QString, tvgName);
        QFETCH(QString, displayName);
        QFETCH(QString, groupTitle);
        QFETCH(QString, tvgLogo);
        // The address is not part of the #EXTINF line, so the caller passes it in; a fixed one
        // shows that it reaches streamUrl whatever the line holds.
        const M3uEntryBean e = LiveListParser::parseExtinf(line, u"http://s"_s);
        QCOMPARE(e.tvgName, tvgName);
        QCOMPARE(e.displayName, displayName);
        QCOMPARE(e.groupTitle, groupTitle);
        QCOMPARE(e.tvgLogo, tvgLogo);
        QCOMPARE(e.streamUrl, u"http://s"_s);
    }

    void formats_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("format");
        // An #EXTINF decides for M3U even though the #genre# marker comes first in the text.
        QTest::newRow("both markers: M3U") << u"g,#genre#\n#EXTINF:-1,A\nu\n"_s << int(LiveListParser::Format::M3u);
        QTest::newRow("text") << u"g,#genre#\nA,u\n"_s << int(LiveListParser::Format::Text);
        // The header is not enough: without an #EXTINF there is no channel to read, so the text
        // counts as neither format.
        QTest::newRow("header alone") << u"#EXTM3U\n"_s << int(LiveListParser::Format::None);
        QTest::newRow("HTML page") << u"<html><body>502</body></html>"_s << int(LiveListParser::Format::None);
    }
    void formats()
    {
        QFETCH(QString, text);
        QFETCH(int, format);
        QCOMPARE(int(LiveListParser::detectFormat(text)), format);
        // parse returns no value exactly when no format is found, which lets a caller tell an
        // error page from a real list.
        QCOMPARE(LiveListParser::parse(text).has_value(), format != int(LiveListParser::Format::None));
    }

    // A list read from its UTF-8 bytes gives the groups of its decoded text: white space trimmed
    // as in the text (Unicode spaces too), bad bytes read as replacement characters.
    void utf8AsDecoded_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("M3U: groups, merges, option lines, CRLF")
            << QByteArray("#EXTM3U\r\n#EXTINF:-1 tvg-name=\"C1\" group-title=\"央视\" tvg-logo=\"l\",x\r\nu1\r\n"
                          "#EXTINF:-1 group-title=\"A,B\",  卫视 综合  \r\n#EXTVLCOPT:k=v\r\nu2\r\n"
                          "#EXTINF:-1 tvg-name=\"C1\" group-title=\"央视\",y\r\nu3\r\n");
        QTest::newRow("M3U: byte-order mark, CR-only lines")
            << QByteArray("\xEF\xBB\xBF#EXTM3U\r#EXTINF:-1,A\rhttp://a\r");
        // These spaces take two or three bytes in UTF-8, so trimming ASCII white space byte by
        // byte would leave them in. The line holding just a no-break space must count as blank,
        // not as the address of the entry before it.
        QTest::newRow("M3U: Unicode spaces around lines and names")
            << QByteArray("#EXTM3U\n\u3000#EXTINF:-1,\u00A0频道\u2028\n\u2003http://a\u3000\u0085\n"
                          "#EXTINF:-1,\u3000\n\u00A0\nhttp://b\n");
        // The bytes ff and fe differ, but both decode to U+FFFD, so the two groups and the two
        // channels have equal names once decoded. Comparing raw bytes as keys would keep them
        // apart. The last name ends in a cut-off three-byte sequence.
        QTest::newRow("M3U: names that decode alike merge")
            << QByteArray("#EXTM3U\n#EXTINF:-1 group-title=\"g\xff\",A\xff\nu1\n"
                          "#EXTINF:-1 group-title=\"g\xfe\",A\xfe\nu2\n#EXTINF:-1,\xe6\x96\nu3\n");
        QTest::newRow("text: groups, merges, Unicode spaces")
            << QByteArray("\xEF\xBB\xBF\u3000央视 ,#genre#\r\nCCTV1,u1\r\n\u00A0CCTV1\u3000, u2 \r\n\u3000\r\n"
                          "卫视,#genre#\nCCTV1,u3,extra\nno comma\n");
        // c3 opens a two-byte sequence, but a comma follows it. The comma must survive as the
        // separator and not be swallowed with the bad byte.
        QTest::newRow("text: bad bytes") << QByteArray("g\xc3,#genre#\nA\xff,u1\nA\xfe,u2\n");
        QTest::newRow("neither format") << QByteArray("<html>502</html>");
    }
    void utf8AsDecoded()
    {
        QFETCH(QByteArray, bytes);
        const std::optional<QList<LiveGroupBean>> decoded = LiveListParser::parse(QString::fromUtf8(bytes));
        const std::optional<QList<LiveGroupBean>> read = LiveListParser::parseUtf8(bytes);
        QCOMPARE(read.has_value(), decoded.has_value());
        if (decoded) {
            // The shapes come first because they make a readable failure message; the full
            // comparison after them also covers logos and unset against empty lists.
            QCOMPARE(liveShape(*read), liveShape(*decoded));
            QCOMPARE(*read, *decoded);
        }
    }

    // The logo of the first entry of a name is kept; the channel record's JSON keeps its key order.
    void recordsAndJson()
    {
        const QList<LiveGroupBean> groups = LiveListParser::parseM3u(
            u"#EXTM3U\n#EXTINF:-1 tvg-logo=\"l1\",A\nu1\n#EXTINF:-1 tvg-logo=\"l2\",A\nu2\n"_s);
        QCOMPARE(groups.size(), 1);
        const LiveChannelBean c = groups[0].channels->at(0);
        QCOMPARE(c.cover, std::optional<QString>(u"l1"_s));
        // The comparison is on bytes because key order matters: name comes before cover, while a
        // QJsonObject would sort cover first.
        QCOMPARE(c.toJson().toJson(), QByteArray(R"({"name":"A","cover":"l1","urls":["u1","u2"]})"));
        // value(0) gives a default entry if nothing was read, so a failure shows up in the
        // comparison below instead of as an out-of-range access.
        const M3uEntryBean e = LiveListParser::readM3uEntries(u"#EXTINF:-1 tvg-name=\"n\",d\nu"_s).value(0);
        QCOMPARE(e.toJson().toJson(),
                 QByteArray(R"({"tvgName":"n","tvgLogo":"","groupTitle":"","streamUrl":"u","displayName":"d"})"));
    }
};

// The moc output is included at the end because the Q_OBJECT class is declared in a source file;
// without it the class would lack its meta-object and Qt Test could not find the slots.
TEST_CLASS(LiveListParserTest);
#include "tst_livelistparser.moc"
