#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

// One playback event as a library's server hears of it: what happened, where playback stands and
// the ids the servers name the played media by.
struct PlaybackEvent
{
    enum class Kind { Start, Pause, Unpause, Progress, Stop };
    // What plays; a server is told only of the media it serves.
    enum class Media { Video, Song, Audiobook };

    Kind kind = Kind::Progress;
    Media media = Media::Video;
    std::chrono::microseconds position{0};
    std::chrono::microseconds duration{0}; // 0 where the player does not say (songs, books)
    bool paused = false;
    QString playSessionId;
    // The played entry: an episode or version of a video, or a song. None for a video without one.
    std::optional<QString> itemId;
    // The played link of the entry (the media source); none when the entry has no link there.
    std::optional<QString> mediaSourceId;
    // The entry's first link; none when it has no links.
    std::optional<QString> firstLinkId;
    // The video the entry belongs to; empty for songs and books.
    QString videoId;
};

// "start", "pause", "unpause", "timeupdate" or "stop": the event's name in logs and on the wire.
inline QString playbackEventName(PlaybackEvent::Kind kind)
{
    switch (kind) {
    case PlaybackEvent::Kind::Start:
        return QStringLiteral("start");
    case PlaybackEvent::Kind::Pause:
        return QStringLiteral("pause");
    case PlaybackEvent::Kind::Unpause:
        return QStringLiteral("unpause");
    case PlaybackEvent::Kind::Progress:
        return QStringLiteral("timeupdate");
    case PlaybackEvent::Kind::Stop:
        return QStringLiteral("stop");
    }
    return {};
}

// A driver whose server hears of playback. The progress reporter hands it every event that passes
// its throttle; the driver sends what its server takes for it, or nothing. The task ends when the
// answer is in and callers need not await it (the driver keeps itself alive until then). Failures
// are logged, never returned.
class PlaybackReports
{
public:
    virtual ~PlaybackReports() = default;
    virtual QCoro::Task<> report(PlaybackEvent event) = 0;
};
