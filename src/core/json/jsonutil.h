#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <type_traits>

// Lenient conversions of decoded JSON values. None of them throws: a wrong type, a missing key or
// unparsable text yields the default. Texts holding JSON are decoded where a map or list is wanted.
namespace JsonUtil {

int toInt(const QJsonValue &value, int def = 0);
qint64 toInt64(const QJsonValue &value, qint64 def = 0);
double toDouble(const QJsonValue &value, double def = 0.0);
bool toBool(const QJsonValue &value, bool def = false);
QString toStr(const QJsonValue &value, const QString &def = {});
QJsonObject toMap(const QJsonValue &value, const QJsonObject &def = {});
QJsonArray toList(const QJsonValue &value, const QJsonArray &def = {});

// The same conversions for values that arrive as QVariant (settings, database rows, QML).
inline QJsonValue fromVariant(const QVariant &value)
{
    return QJsonValue::fromVariant(value);
}

// Readers of one key. A non-object `map` (null included) gives the default.
QString getString(const QJsonValue &map, const QString &key, const QString &def = {});
int getInt(const QJsonValue &map, const QString &key, int def = 0);
qint64 getInt64(const QJsonValue &map, const QString &key, qint64 def = 0);
bool getBool(const QJsonValue &map, const QString &key, bool def = false);
double getDouble(const QJsonValue &map, const QString &key, double def);
QJsonObject getMap(const QJsonValue &map, const QString &key);
QJsonArray getList(const QJsonValue &map, const QString &key);
QStringList getStringList(const QJsonValue &map, const QString &key);

// Walks `path` through nested maps (decoding JSON texts on the way) and converts the value found.
// T is one of int, qint64, double, bool, QString, QJsonArray, QJsonObject.
QJsonValue valueAtPath(const QJsonValue &value, const QStringList &path, bool *found);

template<typename T>
T getValueByPath(const QJsonValue &value, const QStringList &path)
{
    bool found = false;
    const QJsonValue v = valueAtPath(value, path, &found);
    if constexpr (std::is_same_v<T, bool>) {
        return found ? toBool(v) : false;
    } else if constexpr (std::is_same_v<T, int>) {
        return found ? toInt(v) : 0;
    } else if constexpr (std::is_same_v<T, qint64>) {
        return found ? toInt64(v) : 0;
    } else if constexpr (std::is_same_v<T, double>) {
        return found ? toDouble(v) : 0.0;
    } else if constexpr (std::is_same_v<T, QString>) {
        return found ? toStr(v) : QString();
    } else if constexpr (std::is_same_v<T, QJsonArray>) {
        return found ? toList(v) : QJsonArray();
    } else {
        static_assert(std::is_same_v<T, QJsonObject>, "unsupported path type");
        return found ? toMap(v) : QJsonObject();
    }
}

// Parses JSON text; on failure returns a null value (never throws).
QJsonValue parse(const QByteArray &text);

} // namespace JsonUtil
