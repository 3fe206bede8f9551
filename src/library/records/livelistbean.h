#pragma once

#include "core/json/orderedjson.h"

#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// One live channel with its stream addresses, one per source line.
struct LiveChannelBean
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString cover READ coverText)
    Q_PROPERTY(QStringList urls MEMBER urls)
public:
    QString name;
    std::optional<QString> cover; // logo address; unset for text lists
    QStringList urls;

    QString coverText() const { return cover.value_or(QString()); }
    // Keys "name", "cover", "urls".
    OrderedJson toJson() const;
    static std::optional<LiveChannelBean> fromJson(const QJsonValue &value);
    bool operator==(const LiveChannelBean &) const = default;
};

// One channel group of a live source.
struct LiveGroupBean
{
    Q_GADGET
    Q_PROPERTY(QString groupName MEMBER groupName)
public:
    QString groupName;
    std::optional<QList<LiveChannelBean>> channels;

    // {"group_name", "list"}; "list" only when the channels are set.
    OrderedJson toJson() const;
    static std::optional<LiveGroupBean> fromJson(const QJsonValue &value);
    bool operator==(const LiveGroupBean &) const = default;
};

// The channel list of a live library or a list file.
struct LiveListBean
{
    qint64 libraryId = 0;
    std::optional<QList<LiveGroupBean>> groups; // unset until parsed

    // {"library_id", "group_list"}; "group_list" only when the groups are set.
    OrderedJson toJson() const;
    static std::optional<LiveListBean> fromJson(const QJsonValue &value);
    bool operator==(const LiveListBean &) const = default;
};
