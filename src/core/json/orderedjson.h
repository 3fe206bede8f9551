#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

// Compact JSON objects whose keys keep the order they were added in (QJsonObject sorts them).
class OrderedJson
{
public:
    OrderedJson &add(const QString &key, const QJsonValue &value);
    // A nested ordered object or array, already encoded.
    OrderedJson &addRaw(const QString &key, const QByteArray &json);
    QByteArray toJson() const;

    static QByteArray encode(const QJsonValue &value);
    static QByteArray array(const QList<QByteArray> &encodedElements);

private:
    QList<QPair<QString, QByteArray>> m_members;
};
