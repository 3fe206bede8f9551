#include "drivers/media_server/mediabrowser/mediabrowserjson.h"
#include "support/testregistry.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// How the fast reader got to its result; the comparisons are only worth something where it did
// the reading itself, so every row says which way it must go.
enum class Path { Fast, ItemsByQt, AnswerByQt };

const ItemContext kContext{u"http://media.local:8096"_s, 7, u"maxWidth=840&maxHeight=1260&quality=90"_s,
                           u"maxWidth=854&maxHeight=480&quality=90"_s};

QByteArray page(const QByteArray &items, const QByteArray &total = "3")
{
    return "{\"Items\":[" + items + "],\"TotalRecordCount\":" + total + "}";
}

QByteArray describe(const VideoItemList &list)
{
    QByteArray out = "hasList=" + QByteArray(list.hasList ? "1" : "0") + " sent=" + QByteArray::number(list.sent)
                     + " total=" + QJsonValue(list.total).toVariant().toString().toUtf8() + "/"
                     + QByteArray::number(int(list.total.type())) + "\n";
    for (const VideoBean &v : list.items)
        out += v.toJson().toJson() + "\n";
    for (const QString &s : list.skipped)
        out += "skipped: " + s.toUtf8() + "\n";
    return out;
}

Path pathOf(const VideoItemList &list)
{
    return list.readByQt ? Path::AnswerByQt : list.itemsByQt > 0 ? Path::ItemsByQt : Path::Fast;
}

// The fast reader against the QJsonDocument readers on the same bytes, for both rule sets.
void compareWithQt(const QByteArray &body, const QString &key, bool emby, Path path)
{
    const VideoItemList qt = readVideoItemsByQt(body, key, emby, kContext);
    const VideoItemList fast = readVideoItems(QByteArray(body.constData(), body.size()), key, emby, kContext);
    QCOMPARE(describe(fast), describe(qt));
    QVERIFY(fast.items == qt.items);
    QCOMPARE(fast.total, qt.total);
    QCOMPARE(fast.skipped, qt.skipped);
    QCOMPARE(int(pathOf(fast)), int(path));
}

} // namespace

Q_DECLARE_METATYPE(Path)

// The simdjson reader of item lists gives what QJsonDocument and the QJsonObject readers give.
class MediaBrowserJsonTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameAsQt_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("key");
        QTest::addColumn<Path>("path");
        const auto row = [](const char *name, const QByteArray &body, Path path, const QString &key = u"Items"_s) {
            QTest::newRow(name) << body << key << path;
        };
        const QByteArray fine = R"({"Id":"fine","Name":"Fine","ImageTags":{"Primary":"p1"},"Type":"Series"})";

        // Null and missing values.
        row("nulls",
            page(R"({"Id":null,"Name":null,"Overview":null,"PremiereDate":null,"ProductionYear":null,)"
                 R"("Type":null,"CommunityRating":null,"Genres":null,"ProductionLocations":null,)"
                 R"("ImageTags":null,"UserData":null})"),
            Path::Fast);
        row("empty item", page("{}"), Path::Fast);
        row("null tags and count",
            page(R"({"Id":"a","ImageTags":{"Primary":null,"Thumb":null},)"
                 R"("UserData":{"UnplayedItemCount":null}})"),
            Path::Fast);
        row("empty texts",
            page(R"({"Id":"","Name":"","ImageTags":{"Primary":""},"Genres":[],"ProductionLocations":[]})"), Path::Fast);
        // Values of the wrong kind.
        row("scalars where texts are wanted",
            page(R"({"Id":42,"Name":12,"Overview":true,"PremiereDate":1.5,"Type":5,"ProductionYear":1999.0,)"
                 R"("CommunityRating":7,"Genres":[1,true,null,2.5],"ProductionLocations":[false,3],)"
                 R"("ImageTags":{"Primary":17,"Thumb":false}})"),
            Path::Fast);
        row("scalars where maps and lists are wanted",
            page(R"({"Id":"a","ImageTags":[1],"UserData":7,"ProductionLocations":{"a":[1,{"b":null}]},"Genres":5})"),
            Path::Fast);
        row("type of another kind", page(R"({"Id":"a","Type":{"Movie":1}},{"Id":"b","Type":["Movie"]})"), Path::Fast);
        row("containers where texts are wanted",
            page(R"({"Id":"a","Name":{"b":1,"a":[1,2.50,"x"]},"Genres":[{"x":1},"Drama"]})"), Path::ItemsByQt);
        row("container as tag", page(R"({"Id":"a","ImageTags":{"Primary":{"t":1}}})"), Path::ItemsByQt);
        row("JSON texts where lists and maps are wanted",
            page(R"({"Id":"a","Genres":"[\u0022Drama\u0022,1]","ImageTags":"{\u0022Primary\u0022:\u0022t\u0022}",)"
                 R"("UserData":"{\u0022UnplayedItemCount\u0022:3}"})"),
            Path::ItemsByQt);
        // Numbers written as text, and numbers in every spelling.
        row("numbers as text",
            page(R"({"Id":"a","ProductionYear":"1999","CommunityRating":"7.5",)"
                 R"("UserData":{"UnplayedItemCount":" 12 "}},)"
                 R"({"Id":"b","UserData":{"UnplayedItemCount":"0x1F"}},)"
                 R"({"Id":"c","UserData":{"UnplayedItemCount":"12.7"}},)"
                 R"({"Id":"d","UserData":{"UnplayedItemCount":"NaN"}},)"
                 R"({"Id":"e","UserData":{"UnplayedItemCount":true}})",
                 R"("12")"),
            Path::Fast);
        row("one text in several kinds",
            page(R"({"Id":"a","ProductionYear":2000.0,"CommunityRating":"7","Genres":[true,"1.0",null],)"
                 R"("ProductionLocations":["1",2.0]},)"
                 R"({"Id":"b","ProductionYear":"2000.0","CommunityRating":7,"Genres":["true",1.0,"null"],)"
                 R"("ProductionLocations":[1,"2.0"]})"),
            Path::Fast);
        row("whole numbers spelt otherwise",
            page(R"({"Id":1e3,"ProductionYear":-0.0,"CommunityRating":7.50,"UserData":{"UnplayedItemCount":3.0}},)"
                 R"({"Id":5.,"ProductionYear":2E3,"CommunityRating":1e-2,"UserData":{"UnplayedItemCount":1.5}},)"
                 R"({"Id":-0,"ProductionYear":1999.000,"CommunityRating":6.25e1,"UserData":{"UnplayedItemCount":-4}})",
                 "3.0"),
            Path::Fast);
        row("ticks and counts above 2^31",
            page(R"({"Id":"a","RunTimeTicks":72000000000,"ProductionYear":3000000000,"CommunityRating":1e300,)"
                 R"("UserData":{"UnplayedItemCount":3000000000,"PlaybackPositionTicks":9223372036854775807}},)"
                 R"({"Id":9223372036854775808,"ProductionYear":-9223372036854775809,)"
                 R"("UserData":{"UnplayedItemCount":-2147483649}},)"
                 R"({"Id":99999999999999999999,"UserData":{"UnplayedItemCount":2147483647}})",
                 "3000000000"),
            Path::Fast);
        // Texts beyond ASCII, escapes and the escapes only QJsonDocument takes.
        row("non-ASCII",
            page(R"({"Id":"ä1","Name":"Der Untergang – 帝国の崩壊 😀","Overview":"﻿starts with a BOM",)"
                 R"("Genres":["Drama","Комедия"],"ProductionLocations":["Österreich","日本"],)"
                 R"("ImageTags":{"Primary":"tägg","Thumb":"t"},"Type":"Movie"})"),
            Path::Fast);
        // (Written without raw strings: moc loses track of quotes after a backslash in one.)
        row("escapes",
            page("{\"Id\":\"a\\/b\",\"Name\":\"Tab\\there \\\"quoted\\\" \\\\ back\\u0000\","
                 "\"Type\":\"Mo\\u0076ie\",\"Overview\":\"\\u00e9\\ud83d\\ude00 lone \\ud800 and \\q\","
                 "\"Genres\":[\"\\q\",\"\\u0041\"],\"ImageTags\":{\"Pr\\u0069mary\":\"t\\u00e4\"},"
                 "\"N\\u0061me\":\"escaped key\"}"),
            Path::Fast);
        row("duplicate keys keep the last",
            page(R"({"Id":"x","Name":{"a":1},"Name":"second","ImageTags":{"Primary":"a"},)"
                 R"("ImageTags":{"Thumb":"b"},"UserData":{"UnplayedItemCount":"x",)"
                 R"("UnplayedItemCount":2},"Genres":["a"],"Genres":null})"),
            Path::Fast);
        // Items left out, and elements that are no items.
        row("one malformed item skipped",
            page(fine + R"(,{"Id":12,"Name":12,"ImageTags":{"Primary":"t"}},)"
                     + R"({"Id":"u","UserData":{"UnplayedItemCount":1.5}},)" + fine,
                 "4"),
            Path::Fast);
        row("elements that are not objects",
            page(
                R"(null,5,"text","{\u0022Id\u0022:\u0022s\u0022,\u0022Name\u0022:\u0022from text\u0022}",[1,{"a":2}],true,)"
                    + fine,
                "7"),
            Path::ItemsByQt);
        // Lists and totals of every shape.
        row("null list", R"({"Items":null,"TotalRecordCount":0})", Path::Fast);
        row("no list", R"({"TotalRecordCount":"12"})", Path::Fast);
        row("object as list", R"({"Items":{"a":[1]},"TotalRecordCount":12.5})", Path::Fast);
        row("number as list", R"({"Items":5,"TotalRecordCount":true})", Path::Fast);
        row("JSON text as list", R"({"Items":"[{\u0022Id\u0022:\u0022a\u0022}]","TotalRecordCount":null})",
            Path::AnswerByQt);
        row("container totals", R"({"Items":[],"TotalRecordCount":{"a":1}})", Path::Fast);
        row("list as total", R"({"TotalRecordCount":[1],"Items":[{"Id":"late total"}]})", Path::Fast);
        row("list given twice", R"({"Items":[{"Id":"first"}],"Items":[{"Id":"second"},{"Id":"third"}]})", Path::Fast);
        row("bare list", "[" + fine + R"(,{"Id":"b","Name":7}])", Path::Fast, QString());
        row("search hints", R"({"SearchHints":[)" + fine + "]}", Path::Fast, u"SearchHints"_s);
        row("escaped list key", "{\"\\u0049tems\":[" + fine + "],\"Total\\RecordCount\":2}", Path::Fast);
        row("bare list expected, object sent", "{\"Items\":[" + fine + "]}", Path::AnswerByQt, QString());
        // Documents QJsonDocument rejects, also where the fault sits in a value nobody reads.
        row("bad literal unread", page(R"({"Id":"a","Played":tru})"), Path::AnswerByQt);
        row("trailing comma unread", page(R"({"Id":"a","Tags":[1,2,]})"), Path::AnswerByQt);
        row("leading zero unread", page(R"({"Id":"a","Count":01})"), Path::AnswerByQt);
        row("number out of range unread", page(R"({"Id":"a","Big":1e400})"), Path::AnswerByQt);
        row("number below range unread", page(R"({"Id":"a","Tiny":1.5e-400})"), Path::AnswerByQt);
        row("bad unicode escape unread", page(R"({"Id":"a","Path":"C:\u12G4"})"), Path::AnswerByQt);
        row("missing comma unread", page(R"({"Id":"a","UserData":{"Played":false "Key":"k"}})"), Path::AnswerByQt);
        // Faults the parser's skipping passes over when a string is followed by ':' (it takes the
        // string for a key and counts brackets from there).
        row("colon after a string value", R"({"Items":[{"Id":"x":1}}],"TotalRecordCount":6})", Path::AnswerByQt);
        row("colon after a string in a list", page(R"({"Id":"a","Genres":["Drama":1}]})"), Path::AnswerByQt);
        row("colon after a string unread", page(R"({"Id":"a","Path":"p":"q","Size":1}})"), Path::AnswerByQt);
        row("colon after a string in the answer", "{\"Items\":[" + fine + R"(],"Note":"n":1}})", Path::AnswerByQt);
        row("item without its opening brace", page(R"("Id":"a","Name":"b"})"), Path::AnswerByQt);
        row("garbage after the answer", page(fine) + " x", Path::AnswerByQt);
        row("two answers", page(fine) + page(fine), Path::AnswerByQt);
        row("byte order mark", "\xEF\xBB\xBF" + page(fine), Path::AnswerByQt);
        row("not JSON", "<html>Bad gateway</html>", Path::AnswerByQt);
        row("empty body", "", Path::AnswerByQt);
        row("cut off", page(fine).chopped(7), Path::AnswerByQt);
        // Documents only QJsonDocument takes.
        row("fraction without digits", page(R"({"Id":"a","Score":.5,"Other":5.})"), Path::AnswerByQt);
        row("raw control character", page("{\"Id\":\"a\",\"Name\":\"tab\there\"}"), Path::AnswerByQt);
        QByteArray deep = "1";
        for (int i = 0; i < 100; ++i)
            deep = "[" + deep + "]";
        row("deeply nested unread", page(R"({"Id":"a","Deep":)" + deep + "}"), Path::AnswerByQt);
    }
    void sameAsQt()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, key);
        QFETCH(Path, path);
        for (const bool emby : {true, false}) {
            compareWithQt(body, key, emby, path);
            if (QTest::currentTestFailed())
                qWarning("with the %s rules", emby ? "Emby" : "Jellyfin");
        }
    }

    // The page counts what the server sent, skipped elements included.
    void skippedItemsStillCount()
    {
        const QByteArray body = page(R"({"Id":"a"},{"Id":"b","Name":12},{"Id":"c"})");
        const VideoItemList jellyfin = readVideoItems(body, u"Items"_s, false, kContext);
        QCOMPARE(jellyfin.sent, 3);
        QCOMPARE(jellyfin.items.size(), 2);
        QCOMPARE(jellyfin.items[1].id, u"c"_s);
        QCOMPARE(jellyfin.skipped, QStringList{u"\"Name\" is not text"_s});
        QCOMPARE(readVideoItems(body, u"Items"_s, true, kContext).items.size(), 3); // Emby reads it as "12"
    }

    // Generated answers where every field takes every kind of value.
    void generatedAnswers()
    {
        QRandomGenerator random(20240537);
        const QList<QByteArray> texts{
            R"("plain")",      R"("")",      R"("Ünïcødé 日本")", R"("esc\u0022aped\n\u00e9")",
            "\"esc\\\"aped\"", R"("12")",    R"("7.5")",          R"(" 3 ")",
            R"("0x10")",       R"("Movie")", R"("TV")",           R"("tv")",
            R"("\q")"};
        const QList<QByteArray> numbers{"0",    "-1",         "1999",
                                        "2.5",  "1e3",        "3.0",
                                        "-0.0", "3000000000", "9223372036854775808",
                                        "1e-5", "6.02e23"};
        const QList<QByteArray> others{"null",
                                       "true",
                                       "false",
                                       "[]",
                                       "{}",
                                       R"(["a",1,null])",
                                       R"({"Primary":"t"})",
                                       R"("[\u0022x\u0022]")",
                                       R"("{\u0022Primary\u0022:\u0022j\u0022}")"};
        const auto any = [&]() -> QByteArray {
            const quint32 pick = random.bounded(3u);
            const QList<QByteArray> &from = pick == 0 ? texts : pick == 1 ? numbers : others;
            return from[qsizetype(random.bounded(quint32(from.size())))];
        };
        const QList<QByteArray> keys{"Id",
                                     "Name",
                                     "Overview",
                                     "PremiereDate",
                                     "ProductionYear",
                                     "Type",
                                     "CommunityRating",
                                     "Genres",
                                     "ProductionLocations",
                                     "RunTimeTicks"};
        for (int round = 0; round < 20; ++round) {
            QByteArray items;
            for (int n = 0; n < 40; ++n) {
                QByteArray item = "{";
                for (const QByteArray &k : keys)
                    if (random.bounded(4u) != 0)
                        item += "\"" + k + "\":" + any() + ",";
                const auto list = [&] { return "[" + any() + "," + any() + "]"; };
                if (random.bounded(3u) != 0)
                    item += R"("Genres":)" + list() + ",";
                if (random.bounded(3u) != 0)
                    item += R"("ImageTags":{"Primary":)" + any() + R"(,"Thumb":)" + any() + "},";
                if (random.bounded(3u) != 0)
                    item += R"("UserData":{"UnplayedItemCount":)" + any() + R"(,"Played":false},)";
                item += R"("End":1})";
                items += (n ? "," : "") + item;
            }
            const QByteArray body = page(items, any());
            for (const bool emby : {true, false}) {
                const VideoItemList qt = readVideoItemsByQt(body, u"Items"_s, emby, kContext);
                const VideoItemList fast = readVideoItems(body, u"Items"_s, emby, kContext);
                QCOMPARE(describe(fast), describe(qt));
                QVERIFY(fast.items == qt.items);
                QVERIFY(!fast.readByQt);
            }
        }
    }
};

TEST_CLASS(MediaBrowserJsonTest);

#include "tst_mediabrowserjson.moc"
