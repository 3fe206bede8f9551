/*
 * Turns loosely typed JSON values into optional C++ values for the records' fromJson functions,
 * and database rows into JSON objects. The overloads that take a key look the value up and pass it
 * to the value overload, so an absent key arrives as undefined and is treated like null.
 * Conversion between text and numbers is left to JsonUtil, except in strictInt, which checks the
 * JSON type itself.
 */
#include "library/records/beanjson.h"

#include "core/json/jsonutil.h"

#include <cmath>
#include <limits>

namespace BeanJson {

std::optional<QJsonObject> asObject(const QJsonValue &value)
{
    if (value.isObject())
        return value.toObject();
    if (value.isString()) {
        const QJsonValue decoded = JsonUtil::parse(value.toString().toUtf8());
        if (decoded.isObject())
            return decoded.toObject();
    }
    return std::nullopt;
}

std::optional<QString> optString(const QJsonObject &obj, const QString &key)
{
    return optString(obj.value(key));
}

std::optional<QString> optString(const QJsonValue &v)
{
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return JsonUtil::toStr(v);
}

QString string(const QJsonObject &obj, const QString &key)
{
    return optString(obj, key).value_or(QString());
}

std::optional<qint64> optInt(const QJsonObject &obj, const QString &key)
{
    return optInt(obj.value(key));
}

std::optional<qint64> optInt(const QJsonValue &v)
{
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    // Two different defaults tell a real value from an unreadable one.
    const qint64 a = JsonUtil::toInt64(v, 0);
    // Unreadable text such as "abc" gives 0 above and 1 here, so the results differ; a real 0
    // gives 0 both times and is kept.
    const qint64 b = JsonUtil::toInt64(v, 1);
    if (a != b)
        return std::nullopt;
    return a;
}

std::optional<int> optInt32(const QJsonObject &obj, const QString &key)
{
    const std::optional<qint64> v = optInt(obj, key);
    // A number outside int is dropped, not wrapped: 3000000000 gives nothing.
    if (!v || *v > std::numeric_limits<int>::max() || *v < std::numeric_limits<int>::min())
        return std::nullopt;
    return static_cast<int>(*v);
}

std::optional<qint64> strictInt(const QJsonObject &obj, const QString &key)
{
    return strictInt(obj.value(key));
}

std::optional<qint64> strictInt(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    // Values held as 64-bit integers are returned directly, since a double cannot represent every
    // integer beyond 2^53.
    if (v.toVariant().typeId() == QMetaType::LongLong)
        return v.toInteger();
    const double d = v.toDouble();
    // The bound lies just below 2^53 (about 9.007e15), so the cast is exact: 5.0 gives 5, while
    // 5.5 and 1e16 give nothing.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) >= 9.0e15)
        return std::nullopt;
    return static_cast<qint64>(d);
}

std::optional<QStringList> optStringList(const QJsonObject &obj, const QString &key)
{
    const QJsonValue v = obj.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    QStringList out;
    const QJsonArray list = JsonUtil::toList(v);
    for (const QJsonValue &e : list)
        if (!e.isNull() && !e.isUndefined())
            out << JsonUtil::toStr(e);
    return out;
}

QJsonObject fromRow(const QVariantMap &row)
{
    QJsonObject obj;
    for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
        const QVariant &v = it.value();
        // Null is tested before the type, because a null variant can still report a type such as
        // QByteArray.
        if (!v.isValid() || v.isNull())
            obj.insert(it.key(), QJsonValue(QJsonValue::Null));
        else if (v.typeId() == QMetaType::QByteArray)
            obj.insert(it.key(), QString::fromUtf8(v.toByteArray()));
        else
            obj.insert(it.key(), QJsonValue::fromVariant(v));
    }
    return obj;
}

} // namespace BeanJson
