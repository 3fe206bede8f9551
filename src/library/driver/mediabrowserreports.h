#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>

// The playing-session reports of the Emby and Jellyfin drivers. The progress dispatcher finds
// them with dynamic_cast on the library's driver. Each task sends one POST and finishes when the
// answer is in; callers need not await it (the driver keeps itself alive until then). Failures
// are logged, never returned. Positions are sent as ticks of 100 ns.
class MediaBrowserReports
{
public:
    virtual ~MediaBrowserReports() = default;

    // Playback started; the server is told it is paused until the first progress report.
    virtual QCoro::Task<void> reportPlaying(std::chrono::microseconds position, QString itemId, QString playSessionId,
                                            QString mediaSourceId) = 0;
    // `eventName` is "timeupdate", "pause" or "unpause" (or what a music player sends).
    virtual QCoro::Task<void> reportProgress(std::chrono::microseconds position, QString itemId, QString playSessionId,
                                             QString mediaSourceId, QString eventName, bool paused) = 0;
    virtual QCoro::Task<void> reportStopped(std::chrono::microseconds position, QString itemId, QString playSessionId,
                                            QString mediaSourceId) = 0;
};
