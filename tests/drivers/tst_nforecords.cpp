/*
 * Checks how NFO text becomes video data, stage by stage: parseNfoXml() builds an ordered
 * NfoXmlValue, NfoDocumentBean::fromXml() gives it types, and applyNfo() goes from the text
 * straight to a VideoBean. Failures return an empty result or false and put the reason into a
 * string, of which the tests check only a keyword. Where a video is filled, it holds marker values
 * beforehand, so that a field left alone differs from one overwritten with nothing. The slots
 * share no state.
 */
#include "drivers/files/common/nforecords.h"
#include "support/testregistry.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A billion-laughs document: ten levels of ten references each.
QString nfoLaughs()
{
    // The text stays short, but each entity from l1 on holds ten of the one before. Expanding &l9;
    // would give 10^9 times "lol", about three billion characters, so a parser that expands first
    // and checks later wouldn't survive this input.
    QString doc = u"<?xml version=\"1.0\"?><!DOCTYPE tvshow [<!ENTITY l0 \"lol\">"_s;
    for (int i = 1; i < 10; ++i) {
        doc += u"<!ENTITY l%1 \""_s.arg(i);
        for (int k = 0; k < 10; ++k)
            doc += u"&l%1;"_s.arg(i - 1);
        doc += u"\">"_s;
    }
    return doc + u"]><tvshow><title>&l9;</title></tvshow>"_s;
}

} // namespace

class NfoRecordsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected side is JSON text and not a parsed object, so the order of the keys is tested
    // along with the values.
    void convertsXmlToValues_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("json");
        QTest::newRow("text kept as written") << u"<movie><plot>Line 1\nLine 2 \\ back</plot></movie>"_s
                                              << u"{\"movie\":{\"plot\":\"Line 1\\nLine 2 \\\\ back\"}}"_s;
        // The title keeps its outer and doubled spaces, but the line break that opens the year is
        // gone: "\n2001" gives "2001". A line break in the middle of a text stays, as the row
        // above shows.
        QTest::newRow("white space between tags goes, inside text it stays")
            << u"  <movie>\n  <title> A  B </title>\r\n\t<year>\n2001</year>\n</movie>\n"_s
            << u"{\"movie\":{\"title\":\" A  B \",\"year\":\"2001\"}}"_s;
        // Attributes and child elements share one map in document order. Sorted keys would give a,
        // b, y, z instead of z, a, y, b.
        QTest::newRow("attributes, then children, in order")
            << u"<movie z=\"1\" a=\"2\"><y>3</y><b>4</b></movie>"_s
            << u"{\"movie\":{\"z\":\"1\",\"a\":\"2\",\"y\":\"3\",\"b\":\"4\"}}"_s;
        // An element with text becomes a plain string, so the max attribute and the child y are
        // lost.
        QTest::newRow("text wins over attributes and children")
            << u"<movie><rating max=\"10\">7.5</rating><x>t<y>c</y></x></movie>"_s
            << u"{\"movie\":{\"rating\":\"7.5\",\"x\":\"t\"}}"_s;
        // White space alone counts as no content, so both forms give null and not an empty string.
        QTest::newRow("empty element is null")
            << u"<movie><title/><plot>  </plot></movie>"_s << u"{\"movie\":{\"title\":null,\"plot\":null}}"_s;
        QTest::newRow("repeated maps gather into a list")
            << u"<tvshow><actor><name>A</name></actor><actor><name>B</name></actor><actor><name>C</name></actor></tvshow>"_s
            << u"{\"tvshow\":{\"actor\":[{\"name\":\"A\"},{\"name\":\"B\"},{\"name\":\"C\"}]}}"_s;
        // Only maps gather into a list. Of repeated text elements the first wins, which is why a
        // video ends up with one genre even if its file names several.
        QTest::newRow("a repeated text child is dropped")
            << u"<movie><genre>Drama</genre><genre>Crime</genre></movie>"_s << u"{\"movie\":{\"genre\":\"Drama\"}}"_s;
        // Predefined entities and numeric references need no document type, so they are resolved
        // here although declared entities are refused elsewhere.
        QTest::newRow("declaration, comments and instructions give nothing")
            << u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><!-- made by hand --><?pi x?><movie><!--c--><title>T&amp;&#x4E2D;</title></movie>"_s
            << u"{\"movie\":{\"title\":\"T&中\"}}"_s;
        // Markup inside CDATA stays literal and makes no child b.
        QTest::newRow("CDATA is text") << u"<movie><plot><![CDATA[<b>bold</b>]]></plot></movie>"_s
                                       << u"{\"movie\":{\"plot\":\"<b>bold</b>\"}}"_s;
        QTest::newRow("root with text") << u"<tvshow>just text</tvshow>"_s << u"{\"tvshow\":\"just text\"}"_s;
    }
    void convertsXmlToValues()
    {
        QFETCH(QString, xml);
        QFETCH(QString, json);
        QString error;
        const std::optional<NfoXmlValue> v = parseNfoXml(xml, &error);
        QVERIFY2(v, qPrintable(error));
        QCOMPARE(v->toJsonText(), json);
    }

    // The second column is a word that the error must contain, so a row also fails if the text is
    // refused for another reason.
    void refusesWhatIsNoNfo_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("error");
        QTest::newRow("not well-formed") << u"<tvshow><title>T</tvshow>"_s << u"well-formed"_s;
        QTest::newRow("two roots") << u"<a/><b/>"_s << u"well-formed"_s;
        QTest::newRow("no element") << u"  "_s << u"well-formed"_s;
        // This row and the next expect the document type to be named as the reason, not the entity
        // inside it.
        QTest::newRow("billion laughs") << nfoLaughs() << u"document type"_s;
        QTest::newRow("external entity")
            << u"<!DOCTYPE tvshow [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><tvshow><title>&x;</title></tvshow>"_s
            << u"document type"_s;
        QTest::newRow("undeclared entity") << u"<tvshow><title>&x;</title></tvshow>"_s << u"well-formed"_s;
        // 65 levels must lie above kMaxNfoDepth, so raising that limit means changing this row
        // too.
        QTest::newRow("nested too deep") << u"<a>"_s.repeated(65) + u"</a>"_s.repeated(65) << u"nested"_s;
    }
    void refusesWhatIsNoNfo()
    {
        QFETCH(QString, xml);
        QFETCH(QString, error);
        QString why;
        QVERIFY(!parseNfoXml(xml, &why));
        QVERIFY2(why.contains(error), qPrintable(why));
        // applyNfo() must refuse the same text and leave the video as it was, so that a bad file
        // can't wipe a name already known.
        VideoBean video;
        video.name = u"folder"_s;
        QVERIFY(!applyNfo(video, xml, &why));
        QCOMPARE(video.name, u"folder"_s);
    }

    // The other side of the limit: exactly kMaxNfoDepth elements around a text are still accepted.
    void nestingUpToTheLimitIsRead()
    {
        QString error;
        const QString xml = u"<a>"_s.repeated(kMaxNfoDepth) + u"x"_s + u"</a>"_s.repeated(kMaxNfoDepth);
        QVERIFY2(parseNfoXml(xml, &error), qPrintable(error));
    }

    // "(kept)" marks a list that was left alone, and an empty string marks a genre written without
    // a name. Within an item that has content, a missing genre gives one nameless genre and
    // missing actors give an empty list, but a missing director keeps the old ones.
    void appliesTheItem_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("genres");
        QTest::addColumn<QStringList>("actors");
        QTest::addColumn<QStringList>("directors");
        const QStringList none;
        // Only Drama arrives, because the parser has already dropped the second text element of
        // that name.
        QTest::newRow("tvshow, two genres, one actor")
            << u"<tvshow><title>T</title><genre>Drama</genre><genre>Crime</genre><actor><name>Ann</name><role>Lead</role></actor></tvshow>"_s
            << u"T"_s << QStringList{u"Drama"_s} << QStringList{u"Ann"_s} << QStringList{u"(kept)"_s};
        QTest::newRow("movie with a director and two actors")
            << u"<movie><title>M</title><director>D</director><actor><name>A</name></actor><actor><name>B</name></actor></movie>"_s
            << u"M"_s << QStringList{QString()} << QStringList{u"A"_s, u"B"_s} << QStringList{u"D"_s};
        QTest::newRow("season without actors") << u"<season><title>S1</title></season>"_s << u"S1"_s
                                               << QStringList{QString()} << none << QStringList{u"(kept)"_s};
        // An empty item is null rather than a map, so it succeeds and changes nothing, unlike the
        // season above, which has at least a title.
        QTest::newRow("empty movie element") << u"<movie/>"_s << u"before"_s << QStringList{u"(kept)"_s}
                                             << QStringList{u"(kept)"_s} << QStringList{u"(kept)"_s};
        // A root of this kind is no error: applyNfo() reports success and touches nothing.
        QTest::newRow("episodedetails gives nothing")
            << u"<episodedetails><title>E</title><genre>G</genre></episodedetails>"_s << u"before"_s
            << QStringList{u"(kept)"_s} << QStringList{u"(kept)"_s} << QStringList{u"(kept)"_s};
    }
    void appliesTheItem()
    {
        QFETCH(QString, xml);
        QFETCH(QString, name);
        QFETCH(QStringList, genres);
        QFETCH(QStringList, actors);
        QFETCH(QStringList, directors);
        // Handles beans whose name is a QString as well as those where it is optional. The branch
        // has to be chosen at compile time, since value_or() doesn't exist on a QString. An unset
        // name reads "(unset)", which no row expects, so it can't pass for an empty one.
        const auto names = [](const auto &list) {
            QStringList out;
            for (const auto &p : list) {
                if constexpr (std::is_same_v<std::decay_t<decltype(p.name)>, QString>)
                    out << p.name;
                else
                    out << p.name.value_or(u"(unset)"_s);
            }
            return out;
        };
        VideoBean video;
        video.name = u"before"_s;
        PersonBean kept;
        kept.name = u"(kept)"_s;
        video.genres = QList<GenreBean>{GenreBean{u"(kept)"_s}};
        video.actors = QList<ActorBean>{kept};
        video.directors = QList<DirectorBean>{kept};
        QString error;
        QVERIFY2(applyNfo(video, xml, &error), qPrintable(error));
        QCOMPARE(video.name, name);
        QCOMPARE(names(*video.genres), genres);
        QCOMPARE(names(*video.actors), actors);
        QCOMPARE(names(*video.directors), directors);
    }

    // One movie goes through both paths: first the typed bean, then the video, where some names
    // change. For example plot becomes overview, and country becomes area.
    void readsEveryField()
    {
        const QString xml = u"<movie><plot>P</plot><lockdata>true</lockdata><dateadded>2020-01-01</dateadded>"
                            "<title>T</title><originaltitle>O</originaltitle><director>D</director>"
                            "<rating>7.1</rating><year>1999</year><criticrating>88</criticrating>"
                            "<country>FR</country><genre>G</genre><tmdbid>9</tmdbid>"
                            "<ratings><rating name=\"imdb\"><value>7</value></rating></ratings>"
                            "<set><name>Coll</name></set><actor><name>A</name><role>R</role><type>Actor</type></actor>"
                            "</movie>"_s;
        QString error;
        const std::optional<NfoXmlValue> v = parseNfoXml(xml, &error);
        QVERIFY2(v, qPrintable(error));
        const std::optional<NfoDocumentBean> doc = NfoDocumentBean::fromXml(*v, &error);
        // The root element decides which of the three items is set; the others must stay empty.
        QVERIFY(doc && doc->movie && !doc->tvshow && !doc->season);
        const NfoItemBean &m = *doc->movie;
        // The text "true" becomes a bool here, while numbers such as the tmdbid stay text.
        QVERIFY(m.lockdata);
        QCOMPARE(m.originaltitle, u"O"_s);
        QCOMPARE(m.tmdbid, u"9"_s);
        // A map value is read as its JSON text.
        QCOMPARE(m.set, u"{\"name\":\"Coll\"}"_s);
        QCOMPARE(m.actor, (QList<NfoActorBean>{{u"A"_s, u"R"_s, u"Actor"_s}}));

        VideoBean video;
        QVERIFY(applyNfo(video, xml, &error));
        QCOMPARE(video.overview, u"P"_s);
        QCOMPARE(video.rating, u"7.1"_s);
        QCOMPARE(video.year, u"1999"_s);
        QCOMPARE(video.criticRating, u"88"_s);
        QCOMPARE(video.area, u"FR"_s);
        QCOMPARE(toActorBean(m.actor.first()).name, u"A"_s);
    }

    // Well-formed XML with the wrong shape passes the parser and fails only in fromXml(), whose
    // error has to name the element concerned.
    void anItemThatIsNoMapFails()
    {
        QString error;
        const std::optional<NfoXmlValue> v = parseNfoXml(u"<tvshow>just text</tvshow>"_s, &error);
        QVERIFY(v);
        QVERIFY(!NfoDocumentBean::fromXml(*v, &error));
        QVERIFY2(error.contains(u"tvshow"_s), qPrintable(error));
    }
};

TEST_CLASS(NfoRecordsTest);
#include "tst_nforecords.moc"
