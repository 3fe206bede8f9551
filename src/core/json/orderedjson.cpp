#include "core/json/orderedjson.h"

#include <QJsonArray>
#include <QJsonDocument>

OrderedJson &OrderedJson::add(const QString &key, const QJsonValue &value)
{
    m_members.append({key, encode(value)});
    return *this;
}

OrderedJson &OrderedJson::addRaw(const QString &key, const QByteArray &json)
{
    m_members.append({key, json});
    return *this;
}

QByteArray OrderedJson::encode(const QJsonValue &value)
{
    // QJsonDocument only encodes containers: wrap the value and strip the brackets.
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

QByteArray OrderedJson::toJson() const
{
    QByteArray out = "{";
    for (qsizetype i = 0; i < m_members.size(); ++i) {
        if (i > 0)
            out += ',';
        out += encode(QJsonValue(m_members[i].first));
        out += ':';
        out += m_members[i].second;
    }
    out += '}';
    return out;
}

QByteArray OrderedJson::array(const QList<QByteArray> &encodedElements)
{
    return '[' + encodedElements.join(',') + ']';
}
