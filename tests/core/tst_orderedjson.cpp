/*
 * Checks that OrderedJson writes compact JSON with object keys in the order they were inserted,
 * where Qt's own objects sort them. Values are built by chained insert and append calls or
 * converted from a QJsonValue, then compared with exact bytes and in places read back through Qt.
 */
#include "core/json/jsonutil.h"
#include "core/json/orderedjson.h"
#include "support/testregistry.h"

#include <QJsonDocument>
#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;

class OrderedJsonTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keepsInsertionOrder()
    {
        OrderedJson o = OrderedJson::object();
        o.insert(u"z"_s, 1).insert(u"a"_s, u"x"_s).insert(u"m"_s, OrderedJson());
        o.insert(u"z"_s, 2); // replaced in place
        QCOMPARE(o.toJson(), QByteArray(R"({"z":2,"a":"x","m":null})"));
        o.remove(u"a"_s);
        QCOMPARE(o.keys(), (QStringList{u"z"_s, u"m"_s}));
    }

    void scalarsAndEscapes()
    {
        OrderedJson a = OrderedJson::array();
        a.append(true).append(qsizetype(3)).append(Q_INT64_C(72000000000)).append(0.5).append(2.0);
        // JSON has no infinity, so null is written.
        a.append(std::numeric_limits<double>::infinity());
        // Quote, backslash and control characters are escaped, while the slash and the Chinese
        // character go out unchanged, the latter as its three UTF-8 bytes.
        a.append(u"q\"b\\s\n\t\x01 中 /"_s);
        a.append(std::optional<int>());
        a.append(QStringList{u"u"_s});
        const QByteArray text = a.toJson();
        QCOMPARE(text, QByteArray(
                           "[true,3,72000000000,0.5,2,null,\"q\\\"b\\\\s\\n\\t\\u0001 \xe4\xb8\xad /\",null,[\"u\"]]"));
        // What we write, Qt reads back to the same values.
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
        QCOMPARE(err.error, QJsonParseError::NoError);
        // Index 6 is the string: it follows true, 3, 72000000000, 0.5, 2 and null.
        QCOMPARE(doc.array().at(6).toString(), u"q\"b\\s\n\t\x01 中 /"_s);
        QCOMPARE(doc.array().at(2).toInteger(), Q_INT64_C(72000000000));
    }

    void convertsQtValues()
    {
        const QJsonValue v = JsonUtil::parse(R"({"b":[1,1.5,"t",{"y":null}],"a":false})");
        const OrderedJson o(v);
        QCOMPARE(o.toJsonValue(), v);
        // Qt objects come in sorted order.
        QCOMPARE(o.toJson(), QByteArray(R"({"a":false,"b":[1,1.5,"t",{"y":null}]})"));
    }
};

TEST_CLASS(OrderedJsonTest);
#include "tst_orderedjson.moc"
