#pragma once

#include "core/json/orderedjson.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// Readers shared by the records' fromJson. Values are read leniently (numbers become text, numeric
// texts become numbers); an absent or null key reads as unset where the field may be unset.
namespace BeanJson {

// The object a value holds, or a JSON object text decodes to; nothing for any other value.
std::optional<QJsonObject> asObject(const QJsonValue &value);

// Absent or null gives nothing; any other value its text form.
std::optional<QString> optString(const QJsonObject &obj, const QString &key);
std::optional<QString> optString(const QJsonValue &v);
// Absent or null gives the empty text.
QString string(const QJsonObject &obj, const QString &key);
// Absent, null or not a number gives nothing.
std::optional<qint64> optInt(const QJsonObject &obj, const QString &key);
std::optional<qint64> optInt(const QJsonValue &v);
std::optional<int> optInt32(const QJsonObject &obj, const QString &key);
// Only a JSON number without fraction counts (text "5" does not): the strict form for required ids.
std::optional<qint64> strictInt(const QJsonObject &obj, const QString &key);
std::optional<qint64> strictInt(const QJsonValue &v);
// Absent or null gives nothing; a list its elements as texts (null elements left out).
std::optional<QStringList> optStringList(const QJsonObject &obj, const QString &key);

// A database or QML row as JSON: null and invalid values become null, byte arrays UTF-8 text.
QJsonObject fromRow(const QVariantMap &row);

// Every element that T::fromJson accepts, in order; malformed elements are left out.
template<typename T>
QList<T> listOf(const QJsonValue &value)
{
    QList<T> out;
    const QJsonArray list = value.isArray() ? value.toArray() : QJsonArray();
    for (const QJsonValue &v : list)
        if (std::optional<T> item = T::fromJson(v))
            out.append(std::move(*item));
    return out;
}

// Absent or null gives an unset list; anything else the elements that read.
template<typename T>
std::optional<QList<T>> optListOf(const QJsonObject &obj, const QString &key)
{
    const QJsonValue v = obj.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return listOf<T>(v);
}

} // namespace BeanJson
