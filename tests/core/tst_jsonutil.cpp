/*
 * Checks how JsonUtil turns loosely typed JSON into C++ values and when it falls back to the
 * caller's default. A slot with a matching _data slot runs once per row of that table; the other
 * slots hold their cases inline. The plain conversions come first, then the getters that read one
 * key of a map, then getValueByPath, which walks several keys. The getters and the path reader are
 * as lenient as the conversions, so a number or a map stored as text still reads as wanted.
 */
#include "core/json/jsonutil.h"
#include "support/testregistry.h"

#include <QJsonDocument>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {
QJsonValue j(const char *json)
{
    return JsonUtil::parse(QByteArray(json));
}
} // namespace

class JsonUtilTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A row pairs an input with the default handed in and the expected result. Rows that expect a
    // fallback use a non-zero default, so a conversion that quietly yields 0 would not pass.
    void toInt_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<int>("def");
        QTest::addColumn<int>("expected");
        QTest::newRow("fraction text truncates") << QJsonValue(u"12.7"_s) << 0 << 12;
        QTest::newRow("negative fraction toward zero") << QJsonValue(u"-3.9"_s) << 0 << -3;
        QTest::newRow("blanks around") << QJsonValue(u" 42 "_s) << 0 << 42;
        // The 0x prefix is honoured: 1 * 16 + 15 = 31.
        QTest::newRow("hex text") << QJsonValue(u"0x1F"_s) << 0 << 31;
        QTest::newRow("exponent text") << QJsonValue(u"1e3"_s) << 0 << 1000;
        QTest::newRow("NaN text gives default") << QJsonValue(u"NaN"_s) << 5 << 5;
        QTest::newRow("Infinity text gives default") << QJsonValue(u"Infinity"_s) << 5 << 5;
        // Trailing letters spoil the whole text; the leading 12 is not salvaged.
        QTest::newRow("garbage text") << QJsonValue(u"12abc"_s) << 9 << 9;
        QTest::newRow("true") << QJsonValue(true) << 0 << 1;
        QTest::newRow("double") << QJsonValue(7.99) << 0 << 7;
        QTest::newRow("list gives default") << j("[1,2]") << 4 << 4;
        QTest::newRow("null gives default") << QJsonValue(QJsonValue::Null) << 3 << 3;
        // Above 2147483647 the default is returned; the value is neither wrapped nor clamped.
        QTest::newRow("out of int range") << QJsonValue(u"99999999999"_s) << 1 << 1;
    }
    void toInt()
    {
        QFETCH(QJsonValue, value);
        QFETCH(int, def);
        QFETCH(int, expected);
        QCOMPARE(JsonUtil::toInt(value, def), expected);
    }

    // 72000000000 cut to 32 bits would come out as 3280523264, so both the number and the text
    // form must stay in 64 bits all the way.
    void toInt64KeepsLargeTicks()
    {
        // Media-server ticks exceed 32 bits for anything longer than four minutes.
        QCOMPARE(JsonUtil::toInt64(j("72000000000")), Q_INT64_C(72000000000));
        QCOMPARE(JsonUtil::toInt64(QJsonValue(u"72000000000"_s)), Q_INT64_C(72000000000));
    }

    // Wherever a value is recognised, the default is its opposite, so a fallback cannot pass for a
    // conversion. In the maybe and map rows the default itself is expected.
    void toBool_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("def");
        QTest::addColumn<bool>("expected");
        QTest::newRow("Yes with blanks") << QJsonValue(u" Yes "_s) << false << true;
        QTest::newRow("N") << QJsonValue(u"N"_s) << true << false;
        QTest::newRow("maybe keeps default") << QJsonValue(u"maybe"_s) << true << true;
        QTest::newRow("0.0 is false") << QJsonValue(0.0) << true << false;
        QTest::newRow("2 is true") << QJsonValue(2) << false << true;
        QTest::newRow("NaN is true") << QJsonValue(std::nan("")) << false << true;
        QTest::newRow("text 0") << QJsonValue(u"0"_s) << true << false;
        QTest::newRow("map gives default") << j("{\"a\":1}") << true << true;
    }
    void toBool()
    {
        QFETCH(QJsonValue, value);
        QFETCH(bool, def);
        QFETCH(bool, expected);
        QCOMPARE(JsonUtil::toBool(value, def), expected);
    }

    void toDoubleAndStr()
    {
        QCOMPARE(JsonUtil::toDouble(QJsonValue(u" 2.5e1 "_s)), 25.0);
        QVERIFY(std::isnan(JsonUtil::toDouble(QJsonValue(u"NaN"_s))));
        QCOMPARE(JsonUtil::toDouble(QJsonValue(u"x"_s), 1.5), 1.5);
        QCOMPARE(JsonUtil::toStr(QJsonValue(QJsonValue::Null), u"x"_s), u"x"_s);
        QCOMPARE(JsonUtil::toStr(j("{\"a\":1}")), u"{\"a\":1}"_s);
        QCOMPARE(JsonUtil::toStr(QJsonValue(false)), u"false"_s);
        QCOMPARE(JsonUtil::toStr(QJsonValue(12)), u"12"_s);
        QCOMPARE(JsonUtil::toStr(QJsonValue(0.1)), u"0.1"_s);
    }

    void toMapAndList()
    {
        QVERIFY(JsonUtil::toMap(QJsonValue(u"[1,2]"_s)).isEmpty());
        const QJsonObject def{{u"d"_s, 1}};
        // The text is valid JSON but a list, so toMap gives the default, which is an empty map
        // when none is passed.
        QCOMPARE(JsonUtil::toMap(QJsonValue(u"[1,2]"_s), def), def);
        QCOMPARE(JsonUtil::toMap(QJsonValue(u"{\"a\":{\"b\":2}}"_s)).value(u"a"_s).toObject().value(u"b"_s).toInt(), 2);
        const QJsonArray defList{1};
        QCOMPARE(JsonUtil::toList(QJsonValue(u"not json"_s), defList), defList);
        QVERIFY(JsonUtil::toList(QJsonValue(u"{\"a\":1}"_s)).isEmpty());
        QCOMPARE(JsonUtil::toList(QJsonValue(u"[1,2,3]"_s)).size(), 3);
    }

    void readersOfOneKey()
    {
        QCOMPARE(JsonUtil::getString(QJsonValue(QJsonValue::Null), u"a"_s), QString());
        const QJsonValue obj = j("{\"n\":null,\"m\":\"{\\\"x\\\":1}\",\"s\":[1,null,\"t\"],\"l\":\"[1]\"}");
        // An explicit null is treated like a missing key: the default is returned.
        QCOMPARE(JsonUtil::getString(obj, u"n"_s, u"dflt"_s), u"dflt"_s);
        QCOMPARE(JsonUtil::getInt(obj, u"missing"_s, 8), 8);
        QCOMPARE(JsonUtil::getMap(obj, u"m"_s).value(u"x"_s).toInt(), 1);
        QVERIFY(JsonUtil::getMap(obj, u"n"_s).isEmpty());
        // The number turns into its text and the null stays as an empty string, so later elements
        // keep their positions.
        QCOMPARE(JsonUtil::getStringList(obj, u"s"_s), (QStringList{u"1"_s, QString(), u"t"_s}));
        QCOMPARE(JsonUtil::getList(obj, u"l"_s).size(), 1);
        QCOMPARE(JsonUtil::getDouble(obj, u"missing"_s, 2.5), 2.5);
    }

    void valueByPath()
    {
        const QJsonValue v = j("{\"a\":{\"b\":\"7\",\"l\":[1]},\"t\":\"{\\\"in\\\":{\\\"x\\\":3}}\"}");
        QCOMPARE(JsonUtil::getValueByPath<int>(v, {u"a"_s, u"b"_s}), 7);
        // No default is passed, so a missing key gives the plain value of the type, 0 for int.
        QCOMPARE(JsonUtil::getValueByPath<int>(v, {u"a"_s, u"c"_s}), 0);
        QCOMPARE(JsonUtil::getValueByPath<int>(v, {}), 0);
        // A JSON text in the middle of the path is decoded.
        QCOMPARE(JsonUtil::getValueByPath<int>(v, {u"t"_s, u"in"_s, u"x"_s}), 3);
        // A list where a map is wanted gives the default.
        QCOMPARE(JsonUtil::getValueByPath<QString>(v, {u"a"_s, u"l"_s, u"x"_s}), QString());
        QCOMPARE(JsonUtil::getValueByPath<QString>(v, {u"a"_s, u"b"_s}), u"7"_s);
        QCOMPARE(JsonUtil::getValueByPath<QJsonArray>(v, {u"a"_s, u"l"_s}).size(), 1);
    }
};

TEST_CLASS(JsonUtilTest);
#include "tst_jsonutil.moc"
