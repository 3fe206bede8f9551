/*
 * Holds a JSON tree by value and writes it as compact text with object members in insertion order.
 * The kind decides which field is meaningful; arrays use only the child list, while objects pair
 * the key list with the child list by index. Changes go through insert, remove and append, which
 * keep both lists the same length and the keys unique. Writing, conversion to Qt's types and
 * comparison recurse through the children. Passing a tree through QJsonValue loses the insertion
 * order.
 */
#include "core/json/orderedjson.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

OrderedJson::OrderedJson(bool value)
    : m_kind(Kind::Bool)
    , m_bool(value)
{
}

OrderedJson::OrderedJson(double value)
    : m_kind(Kind::Double)
    , m_double(value)
{
}

OrderedJson::OrderedJson(const QString &value)
    : m_kind(Kind::String)
    , m_string(value)
{
}

OrderedJson::OrderedJson(const QStringList &values)
    : m_kind(Kind::Array)
{
    m_children.reserve(static_cast<size_t>(values.size()));
    for (const QString &v : values)
        m_children.emplace_back(v);
}

// Copies a whole Qt tree by recursion. Null and undefined fall to the default branch and leave the
// value null.
OrderedJson::OrderedJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        *this = OrderedJson(value.toBool());
        break;
    case QJsonValue::Double:
        // Qt keeps numbers written without a fraction as 64-bit integers.
        if (value.toVariant().typeId() == QMetaType::LongLong)
            *this = OrderedJson(value.toInteger());
        else
            *this = OrderedJson(value.toDouble());
        break;
    case QJsonValue::String:
        *this = OrderedJson(value.toString());
        break;
    // The kind is set before the loop because an empty list appends nothing and would otherwise
    // stay null. The object branch does the same for an object without members.
    case QJsonValue::Array: {
        *this = array();
        const QJsonArray list = value.toArray();
        for (const QJsonValue &v : list)
            append(OrderedJson(v));
        break;
    }
    case QJsonValue::Object: {
        *this = object();
        const QJsonObject obj = value.toObject();
        for (auto it = obj.constBegin(); it != obj.constEnd(); ++it)
            insert(it.key(), OrderedJson(it.value()));
        break;
    }
    default:
        break;
    }
}

OrderedJson OrderedJson::object()
{
    OrderedJson o;
    o.m_kind = Kind::Object;
    return o;
}

OrderedJson OrderedJson::array()
{
    OrderedJson a;
    a.m_kind = Kind::Array;
    return a;
}

// Calling this on an array or scalar discards its contents. Returns *this so that calls can be
// chained.
OrderedJson &OrderedJson::insert(const QString &key, const OrderedJson &value)
{
    if (m_kind != Kind::Object)
        *this = object();
    // Replacing in place keeps the member's position: after inserting a, b and then a again, the
    // order is still a, b. The search is linear, so building an object costs time quadratic in its
    // number of keys.
    for (size_t i = 0; i < m_keys.size(); ++i) {
        if (m_keys[i] == key) {
            m_children[i] = value;
            return *this;
        }
    }
    m_keys.push_back(key);
    m_children.push_back(value);
    return *this;
}

void OrderedJson::remove(const QString &key)
{
    if (m_kind != Kind::Object)
        return;
    for (size_t i = 0; i < m_keys.size(); ++i) {
        if (m_keys[i] == key) {
            // Both lists must lose the same index, or every later key would point at the wrong
            // value. Stopping at the first match is enough, since insert admits no duplicates.
            m_keys.erase(m_keys.begin() + static_cast<std::ptrdiff_t>(i));
            m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

// Like insert, this discards what a value of another kind held.
OrderedJson &OrderedJson::append(const OrderedJson &value)
{
    if (m_kind != Kind::Array)
        *this = array();
    m_children.push_back(value);
    return *this;
}

QStringList OrderedJson::keys() const
{
    QStringList out;
    out.reserve(static_cast<qsizetype>(m_keys.size()));
    for (const QString &k : m_keys)
        out << k;
    return out;
}

bool OrderedJson::contains(const QString &key) const
{
    for (const QString &k : m_keys)
        if (k == key)
            return true;
    return false;
}

// Returns a copy, so changing it does not change the tree. A missing key and a member holding null
// both give null; contains tells them apart.
OrderedJson OrderedJson::value(const QString &key) const
{
    for (size_t i = 0; i < m_keys.size(); ++i)
        if (m_keys[i] == key)
            return m_children[i];
    return {};
}

qsizetype OrderedJson::size() const
{
    return (m_kind == Kind::Array || m_kind == Kind::Object) ? static_cast<qsizetype>(m_children.size()) : 0;
}

// Works on objects too, giving the member value at that insertion position. Scalars have size 0,
// so no index is valid for them.
OrderedJson OrderedJson::at(qsizetype index) const
{
    if (index < 0 || index >= size())
        return {};
    return m_children[static_cast<size_t>(index)];
}

// QJsonObject sorts its keys: members inserted as b, a come out as a, b. NaN and the infinities
// turn into null, as in the text form.
QJsonValue OrderedJson::toJsonValue() const
{
    switch (m_kind) {
    case Kind::Null:
        return QJsonValue(QJsonValue::Null);
    case Kind::Bool:
        return QJsonValue(m_bool);
    case Kind::Integer:
        return QJsonValue(m_int);
    case Kind::Double:
        return std::isfinite(m_double) ? QJsonValue(m_double) : QJsonValue(QJsonValue::Null);
    case Kind::String:
        return QJsonValue(m_string);
    case Kind::Array: {
        QJsonArray a;
        for (const OrderedJson &c : m_children)
            a.append(c.toJsonValue());
        return a;
    }
    case Kind::Object: {
        QJsonObject o;
        for (size_t i = 0; i < m_keys.size(); ++i)
            o.insert(m_keys[i], m_children[i].toJsonValue());
        return o;
    }
    }
    return {};
}

namespace {
// Works on UTF-8 bytes. The bytes of a multi-byte character are all 0x80 or above, so they can't
// be mistaken for a quote, backslash or control character and are copied unchanged.
void writeString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        // Plain char may be signed; without the cast, bytes from 0x80 up would be negative and
        // pass the test for control characters.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xf];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}
} // namespace

// Appends to the caller's buffer, so nested values share one buffer instead of each building its
// own text.
void OrderedJson::write(QByteArray &out) const
{
    switch (m_kind) {
    case Kind::Null:
        out += "null";
        break;
    case Kind::Bool:
        out += m_bool ? "true" : "false";
        break;
    case Kind::Integer:
        out += QByteArray::number(m_int);
        break;
    // Uses the fewest digits that read back as the same double. A whole number gets no fraction:
    // 3.0 is written as 3. JSON has no notation for NaN or infinity, hence null.
    case Kind::Double:
        if (std::isfinite(m_double))
            out += QByteArray::number(m_double, 'g', QLocale::FloatingPointShortest);
        else
            out += "null";
        break;
    case Kind::String:
        writeString(out, m_string);
        break;
    case Kind::Array:
        out += '[';
        for (size_t i = 0; i < m_children.size(); ++i) {
            if (i > 0)
                out += ',';
            m_children[i].write(out);
        }
        out += ']';
        break;
    case Kind::Object:
        out += '{';
        for (size_t i = 0; i < m_keys.size(); ++i) {
            if (i > 0)
                out += ',';
            writeString(out, m_keys[i]);
            out += ':';
            m_children[i].write(out);
        }
        out += '}';
        break;
    }
}

QByteArray OrderedJson::toJson() const
{
    QByteArray out;
    write(out);
    return out;
}

// Strict comparison: integer 1 differs from double 1.0, and objects with equal members in another
// order differ. A tree containing NaN is not equal even to itself.
bool OrderedJson::operator==(const OrderedJson &other) const
{
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Kind::Null:
        return true;
    case Kind::Bool:
        return m_bool == other.m_bool;
    case Kind::Integer:
        return m_int == other.m_int;
    case Kind::Double:
        return m_double == other.m_double;
    case Kind::String:
        return m_string == other.m_string;
    case Kind::Array:
    case Kind::Object:
        // Arrays have no keys, so their key lists compare equal and only the children decide.
        return m_keys == other.m_keys && m_children == other.m_children;
    }
    return false;
}
