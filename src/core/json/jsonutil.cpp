/*
 * Converts loosely typed JSON values to C++ types and falls back to a caller's default whenever a
 * value does not fit. The scalar converters switch on the JSON type; strings go through two text
 * parsers, one for integers and one for doubles. The get functions first find a key with lookupKey
 * and pass what they find to the matching converter, so a missing key and an unusable value end
 * alike. Maps and lists may also arrive as JSON text, which parse decodes. Nothing here keeps
 * state between calls.
 */
#include "core/json/jsonutil.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace JsonUtil {

namespace {

bool isInteger(const QJsonValue &value)
{
    // Qt keeps numbers that were written without fraction as 64-bit integers.
    return value.isDouble() && value.toVariant().typeId() == QMetaType::LongLong;
}

// Reads an integer text: optional sign, decimal digits or 0x and hex digits; blanks around ignored.
bool parseIntegerText(const QString &raw, qint64 *out)
{
    QString text = raw.trimmed();
    if (text.isEmpty())
        return false;
    bool negative = false;
    if (text.front() == u'+' || text.front() == u'-') {
        negative = text.front() == u'-';
        text.remove(0, 1);
    }
    // Stops a lone sign and a doubled one, such as "-" or "+-5".
    if (text.isEmpty() || text.front() == u'+' || text.front() == u'-')
        return false;
    bool ok = false;
    qint64 value = 0;
    if (text.startsWith(u"0x"_s, Qt::CaseInsensitive))
        value = text.mid(2).toLongLong(&ok, 16);
    else {
        // isDigit also accepts digits of other scripts, hence the ASCII bound. "1.5" and "1e3"
        // fail here too, and toInt64 then tries them as doubles.
        for (const QChar c : text)
            if (!c.isDigit() || c.unicode() > 127)
                return false;
        value = text.toLongLong(&ok, 10);
    }
    if (!ok)
        return false;
    *out = negative ? -value : value;
    return true;
}

bool parseDoubleText(const QString &raw, double *out)
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return false;
    const QString lower = text.toLower();
    const auto signedName = [&lower](const QString &name) {
        return lower == name || lower == u'+' + name || lower == u'-' + name;
    };
    if (signedName(u"nan"_s)) {
        *out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (signedName(u"infinity"_s)) {
        *out = lower.startsWith(u'-') ? -std::numeric_limits<double>::infinity()
                                      : std::numeric_limits<double>::infinity();
        return true;
    }
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return false;
    *out = value;
    return true;
}

// Cuts towards zero: 2.9 gives 2 and -2.9 gives -2. When *ok is false the result is def.
qint64 truncateToInt64(double d, qint64 def, bool *ok)
{
    *ok = false;
    if (!std::isfinite(d))
        return def;
    const double t = std::trunc(d);
    // The literal is 2^63. The upper bound is excluded because qint64 ends one below it, while
    // -2^63 itself fits. Casting a double outside this range would be undefined behaviour, so the
    // test must come before the cast.
    if (t >= 9.2233720368547758e18 || t < -9.2233720368547758e18)
        return def;
    *ok = true;
    return static_cast<qint64>(t);
}

QString shortestDouble(double d)
{
    if (std::isnan(d))
        return u"NaN"_s;
    if (std::isinf(d))
        return d > 0 ? u"Infinity"_s : u"-Infinity"_s;
    QString s = QString::number(d, 'g', QLocale::FloatingPointShortest);
    // Keeps a whole double recognisable as a double: 3 becomes "3.0", while "1e+20" already shows
    // it by its exponent.
    if (!s.contains(u'.') && !s.contains(u'e'))
        s += u".0"_s;
    return s;
}

} // namespace

// Null, undefined, arrays and objects give def. Fractions are cut, not rounded.
qint64 toInt64(const QJsonValue &value, qint64 def)
{
    switch (value.type()) {
    case QJsonValue::Double: {
        if (isInteger(value))
            return value.toInteger();
        bool ok = false;
        const qint64 v = truncateToInt64(value.toDouble(), def, &ok);
        return ok ? v : def;
    }
    case QJsonValue::Bool:
        return value.toBool() ? 1 : 0;
    case QJsonValue::String: {
        qint64 v = 0;
        if (parseIntegerText(value.toString(), &v))
            return v;
        // Second try for text the integer parser refused: "1e3" gives 1000 and "12.7" gives 12. It
        // also rescues "-9223372036854775808", whose magnitude overflows before the sign is
        // applied but which is exact as a double. "9223372036854775808" reaches the upper bound
        // and gives def.
        double d = 0;
        if (!parseDoubleText(value.toString(), &d))
            return def;
        bool ok = false;
        v = truncateToInt64(d, def, &ok);
        return ok ? v : def;
    }
    default:
        return def;
    }
}

// Narrows the result of toInt64 and gives def instead of wrapping: 3000000000 does not fit an int.
// def itself passes the range check, being an int already.
int toInt(const QJsonValue &value, int def)
{
    const qint64 v = toInt64(value, def);
    if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min())
        return def;
    return static_cast<int>(v);
}

// The texts "NaN" and "Infinity" count as valid numbers, so callers can get a non-finite result
// rather than def.
double toDouble(const QJsonValue &value, double def)
{
    switch (value.type()) {
    case QJsonValue::Double:
        return value.toDouble();
    case QJsonValue::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QJsonValue::String: {
        double d = 0;
        return parseDoubleText(value.toString(), &d) ? d : def;
    }
    default:
        return def;
    }
}

// Numbers are true unless zero, but text must be one of the listed words. The number 2 is
// therefore true, while the text "2" gives def.
bool toBool(const QJsonValue &value, bool def)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        if (isInteger(value))
            return value.toInteger() != 0;
        return value.toDouble() != 0.0; // NaN reads as true
    case QJsonValue::String: {
        const QString t = value.toString().trimmed().toLower();
        if (t == u"1"_s || t == u"true"_s || t == u"yes"_s || t == u"y"_s)
            return true;
        if (t == u"0"_s || t == u"false"_s || t == u"no"_s || t == u"n"_s)
            return false;
        return def;
    }
    default:
        return def;
    }
}

// Objects and arrays come back as compact JSON text, which toMap and toList can decode again. Null
// and undefined give def.
QString toStr(const QJsonValue &value, const QString &def)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        if (isInteger(value))
            return QString::number(value.toInteger());
        return shortestDouble(value.toDouble());
    case QJsonValue::Bool:
        return value.toBool() ? u"true"_s : u"false"_s;
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    default:
        return def;
    }
}

QJsonValue parse(const QByteArray &text)
{
    QJsonParseError error{};
    // Wrap so that scalars decode too ("1", "\"x\"").
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text + "]", &error);
    // The size check rejects text that is valid only because of the brackets: "" turns into an
    // empty array and "1,2" into two elements. Failure is reported as Undefined, so it can be told
    // apart from a parsed null.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return QJsonValue(QJsonValue::Undefined);
    return doc.array().at(0);
}

// Text is decoded one level only: a string that decodes to another string gives def.
QJsonObject toMap(const QJsonValue &value, const QJsonObject &def)
{
    if (value.isObject())
        return value.toObject();
    if (value.isString()) {
        const QJsonValue decoded = parse(value.toString().toUtf8());
        return decoded.isObject() ? decoded.toObject() : def;
    }
    return def;
}

QJsonArray toList(const QJsonValue &value, const QJsonArray &def)
{
    if (value.isArray())
        return value.toArray();
    if (value.isString()) {
        const QJsonValue decoded = parse(value.toString().toUtf8());
        return decoded.isArray() ? decoded.toArray() : def;
    }
    return def;
}

namespace {
// A key that holds null counts as found; the getters still return their default for it, because
// the converters do so for null. *out is untouched when the result is false.
bool lookupKey(const QJsonValue &map, const QString &key, QJsonValue *out)
{
    if (!map.isObject())
        return false;
    // The iterator points into obj, so this copy has to live until the value has been read.
    const QJsonObject obj = map.toObject();
    const auto it = obj.constFind(key);
    if (it == obj.constEnd())
        return false;
    *out = it.value();
    return true;
}
} // namespace

QString getString(const QJsonValue &map, const QString &key, const QString &def)
{
    QJsonValue v;
    return lookupKey(map, key, &v) ? toStr(v, def) : def;
}

int getInt(const QJsonValue &map, const QString &key, int def)
{
    QJsonValue v;
    return lookupKey(map, key, &v) ? toInt(v, def) : def;
}

qint64 getInt64(const QJsonValue &map, const QString &key, qint64 def)
{
    QJsonValue v;
    return lookupKey(map, key, &v) ? toInt64(v, def) : def;
}

bool getBool(const QJsonValue &map, const QString &key, bool def)
{
    QJsonValue v;
    return lookupKey(map, key, &v) ? toBool(v, def) : def;
}

double getDouble(const QJsonValue &map, const QString &key, double def)
{
    QJsonValue v;
    return lookupKey(map, key, &v) ? toDouble(v, def) : def;
}

QJsonObject getMap(const QJsonValue &map, const QString &key)
{
    QJsonValue v;
    return lookupKey(map, key, &v) ? toMap(v) : QJsonObject();
}

QJsonArray getList(const QJsonValue &map, const QString &key)
{
    QJsonValue v;
    return lookupKey(map, key, &v) ? toList(v) : QJsonArray();
}

QStringList getStringList(const QJsonValue &map, const QString &key)
{
    QStringList out;
    const QJsonArray list = getList(map, key);
    out.reserve(list.size());
    // Elements without a text form become empty strings instead of being skipped, so positions
    // match the source array.
    for (const QJsonValue &v : list)
        out << toStr(v);
    return out;
}

// With {"a":"{\"b\":5}"} and the path a, b, the text under "a" is decoded on the way and 5 is
// returned. An empty path counts as not found. *found is needed to tell a stored null from a
// missing step.
QJsonValue valueAtPath(const QJsonValue &value, const QStringList &path, bool *found)
{
    *found = false;
    if (path.isEmpty())
        return {};
    QJsonValue current = value;
    for (qsizetype i = 0; i < path.size(); ++i) {
        // Anything that is not a map becomes an empty object here, so the lookup below fails and
        // ends the walk.
        const QJsonObject map = toMap(current);
        const auto it = map.constFind(path.at(i));
        if (it == map.constEnd())
            return {};
        // Copies the value out before map, which the iterator refers to, goes out of scope at the
        // end of this round.
        current = it.value();
    }
    *found = true;
    return current;
}

} // namespace JsonUtil
