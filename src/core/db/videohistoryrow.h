#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// One row of c_video_history. Positions and durations are seconds, update_date seconds since the
// epoch; duration is unset in rows carried over from schemas without that column.
struct VideoHistoryRow
{
    std::optional<qint64> id; // unset before the first insert
    qint64 libraryId = 0;
    QString libraryName;
    QString videoId;
    QString name;
    QString cover;
    QString overview;
    int groupIndex = 0;
    QString groupName;
    int playIndex = 0;
    QString indexName;
    qint64 position = 0;
    std::optional<qint64> duration = 0;
    qint64 updateDate = 0;

    QVariantMap toMap() const;
    bool operator==(const VideoHistoryRow &) const = default;
};
