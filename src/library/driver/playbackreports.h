#pragma once

#include "library/driver/mediabrowserreports.h"

#include <QCoroTask>
#include <QString>

// What a driver tells its server about playback, beside the media-server reports. The progress
// reporter dispatches by which of these a library's driver offers. Reports never throw.

// FeiNiu's play record (seconds).
class PlayRecordReports
{
public:
    virtual ~PlayRecordReports() = default;
    virtual QCoro::Task<> reportPlayRecord(qint64 duration, QString mediaGuid, QString itemGuid, qint64 position) = 0;
};

// The maker's server's play log (seconds; status "start", "playing", "pause", "resume", "stop").
class PlayLogReports
{
public:
    virtual ~PlayLogReports() = default;
    virtual QCoro::Task<> reportPlayLog(qint64 duration, qint64 episodeId, QString status, qint64 mediaId,
                                        qint64 position) = 0;
};

// Subsonic-style scrobbling of a song that starts.
class ScrobbleReports
{
public:
    virtual ~ScrobbleReports() = default;
    virtual QCoro::Task<> scrobble(QString songId) = 0;
};
