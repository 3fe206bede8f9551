#pragma once

#include "core/db/videohistoryrow.h"
#include "library/records/librarybean.h"
#include "library/records/musicbean.h"
#include "library/records/videobean.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>

#include <chrono>

class DatabaseService;
class DriverManager;
class ThrottleUtil;

// Hands playback events to the local history and to the library's server, thinned by keyed
// throttles. Nothing reports a failure to the player: errors are logged.
//
// The history keeps the first write of a burst and, when later events of the item were dropped,
// writes the latest of them once at the end of the window; "stop" always writes at once, but a
// second stop of the item inside the window sends the server no second stopped report.
class PlayProgressReporter : public QObject
{
    Q_OBJECT
public:
    struct Deps
    {
        DriverManager *drivers = nullptr;
        ThrottleUtil *throttle = nullptr;
        DatabaseService *database = nullptr;
    };
    using Micros = std::chrono::microseconds;

    explicit PlayProgressReporter(Deps deps, QObject *parent = nullptr);

    // A video event: "start", "timeupdate", "pause", "unpause" or "stop" (others write history only).
    void updateHistory(LibraryBean library, Micros duration, QString event, int groupIndex, int playIndex,
                       bool paused, Micros position, int linkIndex, VideoBean video);
    // A song event, reported to media servers and scrobbled to Subsonic-style servers.
    void reportPlayback(LibraryBean library, Micros position, QString event, bool paused, MusicBean music);
    // An audiobook position (seconds), synchronised at most once per 10 s per play session.
    void syncProgress(LibraryBean library, QString playSessionId, double currentTime);

Q_SIGNALS:
    void historySaved(const VideoHistoryRow &row);

private:
    struct VideoEvent
    {
        LibraryBean library;
        Micros duration;
        QString event;
        int groupIndex;
        int playIndex;
        bool paused;
        Micros position;
        int linkIndex;
        VideoBean video;
    };
    // Writes the history row; tells the server too when `report` is set.
    QCoro::Task<> handleVideoEvent(VideoEvent e, bool report);
    QCoro::Task<> saveHistory(VideoHistoryRow row);
    // Saves of one item run one after another; while one runs only the newest waiting row is kept.
    void queueSave(VideoHistoryRow row);
    QCoro::Task<> saveInOrder(QString key, VideoHistoryRow row);
    void reportVideo(const VideoEvent &e);

    Deps m_deps;
    QSet<QString> m_saving;
    QHash<QString, VideoHistoryRow> m_nextSave;
};
