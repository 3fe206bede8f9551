#pragma once

#include "core/json/orderedjson.h"

#include <QJsonObject>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// One library: a connection to one media source, one row of c_library.
struct LibraryBean
{
    Q_GADGET
    Q_PROPERTY(qint64 id READ idValue)
    Q_PROPERTY(QString name READ nameText)
    Q_PROPERTY(int type READ typeCode)
    Q_PROPERTY(QString url READ urlText)
    Q_PROPERTY(QString account READ accountText)
    Q_PROPERTY(QString userAgent READ userAgentText)
    Q_PROPERTY(int isMain MEMBER isMain)
    Q_PROPERTY(int isSearch MEMBER isSearch)
    Q_PROPERTY(int isAdult MEMBER isAdult)
    Q_PROPERTY(qint64 sortIndex READ sortIndexValue)
    Q_PROPERTY(QString typeNameKey READ typeNameKey)
    Q_PROPERTY(QString icon READ icon)

public:
    std::optional<qint64> id; // unset until inserted
    std::optional<QString> name;
    std::optional<int> type;        // LibraryType::Code
    std::optional<QString> url;     // base address without trailing "/", list address or folder path
    std::optional<QString> account; // user name, or the whole cookie text of the cookie drives
    std::optional<QString> password;
    std::optional<QString> header; // JSON object text: extra request headers
    std::optional<QString> extend; // JSON object text: login state and driver caches
    int isMain = 1;
    int isSearch = 1;
    int isAdult = 0;
    std::optional<QString> userAgent; // unset or empty: the kind's default agent
    std::optional<qint64> sortIndex = 0;

    // The thirteen column names in their fixed order.
    static const QStringList &columns();

    // The map form: all thirteen keys in column order, null for unset values.
    OrderedJson toMap() const;
    // The map form without "password" and "extend", for log lines.
    OrderedJson toLogMap() const;

    // Reads a c_library row. An absent or null nullable key leaves its field unset; "is_main",
    // "is_search" and "is_adult" must be integers, otherwise the row is rejected with `error` set.
    static std::optional<LibraryBean> fromMap(const QJsonObject &row, QString *error = nullptr);
    // The same for a row whose values come from the database or QML (byte arrays read as UTF-8).
    static std::optional<LibraryBean> fromMap(const QVariantMap &row, QString *error = nullptr);

    // extend as an object; unset, empty or undecodable text gives an empty object.
    QJsonObject extendMap() const;
    void setExtendMap(const QJsonObject &map);
    // header as name to value (values turned into text); unset or empty gives no entries.
    QMap<QString, QString> headerMap() const;

    int typeCode() const { return type.value_or(0); }
    qint64 idValue() const { return id.value_or(0); }
    qint64 sortIndexValue() const { return sortIndex.value_or(0); }
    QString nameText() const { return name.value_or(QString()); }
    QString urlText() const { return url.value_or(QString()); }
    QString accountText() const { return account.value_or(QString()); }
    QString passwordText() const { return password.value_or(QString()); }
    QString userAgentText() const { return userAgent.value_or(QString()); }
    QString typeNameKey() const;
    QString icon() const;

    bool operator==(const LibraryBean &) const = default;
};

Q_DECLARE_METATYPE(LibraryBean)
