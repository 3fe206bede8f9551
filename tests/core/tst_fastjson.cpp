#include "core/json/fastjson.h"
#include "core/json/jsonutil.h"
#include "support/testregistry.h"

#include <QTest>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

// One JSON value through the simdjson readers; false where they leave it to QJsonDocument.
bool readOne(const QByteArray &json, QJsonValue *out)
{
    QByteArray body = "[" + json + "]";
    FastJson::ParserLease lease;
    FastJson::od::document doc;
    FastJson::od::array list;
    if (!FastJson::iterate(lease.parser(), body, &doc) || doc.get_array().get(list))
        return false;
    int count = 0;
    const bool ok = FastJson::forEachElement(list, [&](FastJson::od::value &v) {
        FastJson::Token t;
        if (++count > 1 || !FastJson::read(v, &t, 1))
            return false;
        if (t.isContainer()) {
            *out = QJsonValue(QJsonValue::Undefined);
            return true;
        }
        *out = FastJson::value(t);
        return !out->isUndefined();
    });
    return ok && count == 1;
}

} // namespace

// Values read by the simdjson readers are the values QJsonDocument holds; what they cannot read
// the same way they refuse, so the caller hands it to QJsonDocument.
class FastJsonTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void valuesAsQtHoldsThem_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("read"); // whether the simdjson readers take it themselves
        const QList<std::pair<const char *, bool>> rows{
            {"0", true},
            {"-0", true},
            {"-0.0", true},
            {"1999", true},
            {"1999.0", true},
            {"1999.000", true},
            {"1e3", true},
            {"1E+2", true},
            {"2.5e1", true},
            {"2.5", true},
            {"1e-5", true},
            {"6.02e23", true},
            {"-9223372036854775808", true},
            {"9223372036854775807", true},
            {"9223372036854775808", true},
            {"-9223372036854775809", true},
            {"99999999999999999999", true},
            {"1e300", true},
            {"123456789012345678", true},
            {"1234567890123456789", true},
            {"0.1000000000000000055511151231257827", true},
            {"true", true},
            {"false", true},
            {"null", true},
            {R"("")", true},
            {R"("plain")", true},
            {R"("tab\tnew\nline")", true},
            {R"("\u00e9\u0000")", true},
            {R"("\ud83d\ude00")", true},
            {R"("lone \udc00")", true},
            {"\"\\q\\'\\a\"", true},
            {R"("\/")", true},
            {"\"\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\"", true},
            // Fractions without digits on one side: read by QJsonDocument's grammar where simdjson
            // sees a number at all; a raw control character only QJsonDocument takes.
            {"5.", true},
            {"-.5", true},
            {".5", false},
            {"\"tab\there\"", false},
            // Neither takes these.
            {"01", false},
            {"-", false},
            {"+1", false},
            {"1e400", false},
            {"1.5e-400", false},
            {"NaN", false},
            {"tru", false},
            {"nul", false},
            {"truex", false},
            {R"("\u12G4")", false},
            {"\"\\\xC3\xA9\"", false},
            {"1 2", false},
            {R"("a" "b")", false},
        };
        for (const auto &[json, read] : rows)
            QTest::newRow(json) << QByteArray(json) << read;
    }
    void valuesAsQtHoldsThem()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, read);
        QJsonValue fast;
        const bool taken = readOne(json, &fast);
        QCOMPARE(taken, read);
        if (!taken)
            return;
        const QJsonValue qt = JsonUtil::parse(json);
        QVERIFY2(!qt.isUndefined(), "read a value QJsonDocument rejects");
        QCOMPARE(fast, qt);
        QCOMPARE(fast.toVariant().typeId(), qt.toVariant().typeId()); // an integer stays an integer
        QCOMPARE(JsonUtil::toStr(fast), JsonUtil::toStr(qt));
    }

    // Containers are checked throughout: a fault anywhere inside refuses the value.
    void containersAreChecked_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("read");
        QTest::newRow("nested") << QByteArray(R"({"a":[1,{"b":null,"c":"\u00e9"}],"d":{}})") << true;
        QTest::newRow("escaped key") << QByteArray(R"({"\u0061":1})") << true;
        QTest::newRow("bad literal inside") << QByteArray(R"({"a":[1,{"b":nul}]})") << false;
        QTest::newRow("trailing comma inside") << QByteArray(R"({"a":[1,2,]})") << false;
        QTest::newRow("bad escape in key") << QByteArray(R"({"\u00G0":1})") << false;
        QTest::newRow("backslash before non-ASCII inside") << QByteArray("{\"a\":[\"\\\xC3\xA9\"]}") << false;
        QTest::newRow("missing colon") << QByteArray(R"({"a" 1})") << false;
        QByteArray deep = "1";
        for (int i = 0; i < FastJson::kMaxDepth + 1; ++i)
            deep = "[" + deep + "]";
        QTest::newRow("too deep") << deep << false;
    }
    void containersAreChecked()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, read);
        QJsonValue ignored;
        QCOMPARE(readOne(json, &ignored), read);
        if (read)
            QVERIFY(!JsonUtil::parse(json).isUndefined());
    }

    // The body keeps its size and bytes; the parser's padding goes into its allocation.
    void paddingLeavesTheBodyAlone()
    {
        const QByteArray original = R"({"a":"b"})";
        QByteArray shared = original;
        FastJson::ParserLease lease;
        FastJson::od::document doc;
        QVERIFY(FastJson::iterate(lease.parser(), shared, &doc));
        QCOMPARE(shared, original);
        QVERIFY(shared.capacity() >= shared.size() + qsizetype(simdjson::SIMDJSON_PADDING));
        QCOMPARE(original, QByteArray(R"({"a":"b"})")); // the other holder saw nothing
        // A second reader on the same thread while the first is busy gets a parser of its own.
        FastJson::ParserLease second;
        QVERIFY(&second.parser() != &lease.parser());
    }
};

TEST_CLASS(FastJsonTest);

#include "tst_fastjson.moc"
