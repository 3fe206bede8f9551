#pragma once

#include "core/json/orderedjson.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// One watched item: a row of c_video_history.
struct VideoHistoryBean
{
    Q_GADGET
    Q_PROPERTY(qint64 id READ idValue)
    Q_PROPERTY(qint64 libraryId MEMBER libraryId)
    Q_PROPERTY(QString libraryName MEMBER libraryName)
    Q_PROPERTY(QString videoId MEMBER videoId)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString cover MEMBER cover)
    Q_PROPERTY(QString overview MEMBER overview)
    Q_PROPERTY(int groupIndex MEMBER groupIndex)
    Q_PROPERTY(QString groupName MEMBER groupName)
    Q_PROPERTY(int playIndex MEMBER playIndex)
    Q_PROPERTY(QString indexName MEMBER indexName)
    Q_PROPERTY(qint64 position MEMBER position)
    Q_PROPERTY(qint64 duration READ durationValue)
    Q_PROPERTY(qint64 updateDate MEMBER updateDate)
public:
    std::optional<qint64> id; // unset until first stored
    qint64 libraryId = 0;
    QString libraryName;
    QString videoId; // the item's id as its source gives it
    QString name;
    QString cover;
    QString overview;
    int groupIndex = 0; // play source (season or line)
    QString groupName;
    int playIndex = 0;              // episode within the source
    QString indexName;              // episode label
    qint64 position = 0;            // seconds
    std::optional<qint64> duration; // seconds; unset in rows that predate it
    qint64 updateDate = 0;          // seconds since the Unix epoch

    // The fourteen column names in their fixed order.
    static const QStringList &columns();

    qint64 idValue() const { return id.value_or(0); }
    qint64 durationValue() const { return duration.value_or(0); }

    // All fourteen columns in order; id null before the first insert.
    OrderedJson toMap() const;
    OrderedJson toJson() const { return toMap(); }
    // Reads a row leniently: video_id becomes text whatever its stored type; duration may be null.
    static VideoHistoryBean fromMap(const QJsonObject &row);
    static VideoHistoryBean fromMap(const QVariantMap &row);
    static std::optional<VideoHistoryBean> fromJson(const QJsonValue &value);

    bool operator==(const VideoHistoryBean &) const = default;
};
