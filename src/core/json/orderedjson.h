#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <concepts>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <vector>

// A JSON value whose object members are written in the order they were inserted. QJsonObject sorts
// its keys; this is for JSON whose key order a peer, a signature or a stored format depends on.
class OrderedJson
{
public:
    enum class Kind { Null, Bool, Integer, Double, String, Array, Object };

    OrderedJson() = default;
    OrderedJson(std::nullptr_t) {}
    OrderedJson(bool value);
    template<typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) OrderedJson(T value)
        : m_kind(Kind::Integer)
        , m_int(static_cast<qint64>(value))
    {
    }
    OrderedJson(double value);
    OrderedJson(const QString &value);
    OrderedJson(const QStringList &values);
    // Objects keep QJsonObject's (sorted) key order.
    OrderedJson(const QJsonValue &value);
    // An unset optional is written as null.
    template<typename T>
    OrderedJson(const std::optional<T> &value)
    {
        if (value)
            *this = OrderedJson(*value);
    }
    // Guards against a C string silently becoming a bool.
    OrderedJson(const char *) = delete;

    static OrderedJson object();
    static OrderedJson array();

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }
    bool isObject() const { return m_kind == Kind::Object; }
    bool isArray() const { return m_kind == Kind::Array; }

    // Object: sets `key`; a key already present keeps its place. A non-object becomes an empty object first.
    OrderedJson &insert(const QString &key, const OrderedJson &value);
    // Object: removes `key` if present.
    void remove(const QString &key);
    // Array: appends. A non-array becomes an empty array first.
    OrderedJson &append(const OrderedJson &value);

    // Members of an object in order, elements of an array; empty for scalars.
    QStringList keys() const;
    bool contains(const QString &key) const;
    OrderedJson value(const QString &key) const;
    qsizetype size() const;
    OrderedJson at(qsizetype index) const;

    // The same value as Qt's JSON types (object keys then sorted).
    QJsonValue toJsonValue() const;
    // Compact UTF-8 JSON text. Non-finite doubles are written as null.
    QByteArray toJson() const;
    QString toJsonText() const { return QString::fromUtf8(toJson()); }

    bool operator==(const OrderedJson &other) const;

private:
    void write(QByteArray &out) const;

    Kind m_kind = Kind::Null;
    bool m_bool = false;
    qint64 m_int = 0;
    double m_double = 0.0;
    QString m_string;
    std::vector<QString> m_keys;         // objects
    std::vector<OrderedJson> m_children; // object values or array elements
};

// An array of the records' toJson() forms, in list order.
template<typename T>
OrderedJson toJsonArray(const QList<T> &records)
{
    OrderedJson out = OrderedJson::array();
    for (const T &r : records)
        out.append(r.toJson());
    return out;
}

// An unset list is written as null.
template<typename T>
OrderedJson toJsonArray(const std::optional<QList<T>> &records)
{
    return records ? toJsonArray(*records) : OrderedJson();
}
