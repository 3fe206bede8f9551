#include "core/json/fastjson.h"
#include "core/json/jsonutil.h"
#include "support/testregistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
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

// A whole document through the readers as a QJsonValue: containers member by member, scalars as
// read(); false where they leave it to QJsonDocument.
bool readTree(FastJson::od::value &v, QJsonValue *out, int depth)
{
    FastJson::od::json_type type;
    if (depth > FastJson::kMaxDepth || v.type().get(type))
        return false;
    if (type == FastJson::od::json_type::object) {
        FastJson::od::object object;
        if (v.get_object().get(object))
            return false;
        QJsonObject map;
        for (auto member : object) {
            FastJson::od::field field;
            std::string_view raw;
            bool escaped = false;
            QString name;
            QJsonValue value;
            if (std::move(member).get(field) || !FastJson::key(field, &raw, &escaped)
                || !FastJson::decode(raw, escaped, &name) || !readTree(field.value(), &value, depth + 1))
                return false;
            map.insert(name, value);
        }
        *out = map;
        return true;
    }
    if (type == FastJson::od::json_type::array) {
        FastJson::od::array array;
        QJsonArray list;
        const bool read = !v.get_array().get(array) && FastJson::forEachElement(array, [&](FastJson::od::value &e) {
            QJsonValue value;
            if (!readTree(e, &value, depth + 1))
                return false;
            list.append(value);
            return true;
        });
        *out = list;
        return read;
    }
    FastJson::Token t;
    if (!FastJson::read(v, &t, depth))
        return false;
    *out = FastJson::value(t);
    return !out->isUndefined();
}

enum class Walk { Tree, Check };

// `json` as a document, read whole or only checked; false where the readers leave it to Qt.
bool takeDocument(QByteArray json, Walk walk, QJsonValue *out)
{
    FastJson::ParserLease lease;
    FastJson::od::document doc;
    FastJson::od::value root;
    FastJson::od::json_type type;
    if (!FastJson::iterate(lease.parser(), json, &doc) || doc.get_value().get(root) || root.type().get(type)
        || (type != FastJson::od::json_type::object && type != FastJson::od::json_type::array))
        return false;
    if (walk == Walk::Tree ? !readTree(root, out, 0) : !FastJson::check(root, 0))
        return false;
    const char *rest = nullptr;
    return doc.current_location().get(rest) == simdjson::OUT_OF_BOUNDS; // nothing after the value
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

    // Whole documents: the readers take none that QJsonDocument::fromJson refuses, wherever the
    // fault sits, and read the ones both take as it does.
    void documentsAsQtTakesThem_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("qt");   // whether QJsonDocument::fromJson takes it
        QTest::addColumn<bool>("fast"); // whether the simdjson readers take it themselves
        const auto row = [](const char *name, const QByteArray &json, bool qt, bool fast) {
            QTest::newRow(name) << json << qt << fast;
        };
        row("well formed", R"({"a":[{"b":1,"c":"d"},[],{}],"e":null})", true, true);
        // A string before ':' where a value ends: simdjson's skipping takes it for a key and
        // counts brackets from there, so an extra closer makes the rest look whole.
        row("colon after a string value", R"({"Items":[{"Id":"x":1}}],"TotalRecordCount":6})", false, false);
        row("colon after a string in a list", R"({"a":["b":1}]})", false, false);
        row("colon after a string, members swallowed", R"({"a":"b":"c","d":1}})", false, false);
        row("colon after a string, nested", R"({"a":{"b":"c":1}}})", false, false);
        row("object without its opening brace", R"({"a":"k":"v","n":{"z":[]}}})", false, false);
        row("element without its opening brace", R"({"a":["k":"v","n":1}]})", false, false);
        // Brackets that do not match.
        row("extra closing brace inside", R"({"a":[{"b":1}}]})", false, false);
        row("extra closing brace at the end", R"({"a":1}})", false, false);
        row("brace closing a list", R"({"a":[1}]})", false, false);
        row("unclosed list", R"({"a":[1,{"b":2}})", false, false);
        // Around the document.
        row("garbage before the first brace", R"(x{"a":1})", false, false);
        row("closer before the first brace", R"(]{"a":1})", false, false);
        row("trailing garbage", R"({"a":1} x)", false, false);
        row("trailing closer", R"({"a":1}])", false, false);
        row("NUL after the document", QByteArray("{\"a\":1}\0", 8), false, false);
        row("truncated after a closer", R"({"a":[{"b":1}})", false, false);
        row("truncated in a string", "{\"a\":\"b", false, false);
        row("truncated after a comma", R"({"a":1,)", false, false);
        // Members without their parts.
        row("two colons", R"({"a"::1})", false, false);
        row("name without a value", R"({"a"})", false, false);
        row("colon without a value", R"({"a":})", false, false);
        row("comma before the first member", R"({,"a":1})", false, false);
        // Escapes in names, as QJsonDocument decodes them (moc loses track of quotes after a
        // backslash in a raw string: written without).
        row("unicode escape in a name", "{\"\\u0049d\":1}", true, true);
        row("unknown escape in a name", "{\"I\\d\":1}", true, true);
        row("escaped quote in a name", "{\"\\\"\":1}", true, true);
        row("surrogate pair in a name", "{\"\\ud83d\\ude00\":1}", true, true);
        row("lone surrogate in a name", "{\"\\ud800\":1}", true, true);
        row("bad unicode escape in a name", "{\"\\u12G4\":1}", false, false);
        row("backslash before non-ASCII in a name", "{\"a\\\xC3\xA9\":1}", false, false);
        row("name ending in a backslash", "{\"a\\\":1}", false, false);
        row("backslash before a control character in a name", "{\"a\\\x01\":1}", true, false);
    }
    void documentsAsQtTakesThem()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, qt);
        QFETCH(bool, fast);
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
        QCOMPARE(error.error == QJsonParseError::NoError, qt);
        QJsonValue tree;
        QCOMPARE(takeDocument(json, Walk::Tree, &tree), fast);
        QCOMPARE(takeDocument(json, Walk::Check, nullptr), fast);
        if (fast)
            QCOMPARE(tree, doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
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
