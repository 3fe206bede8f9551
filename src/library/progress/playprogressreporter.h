#pragma once

#include "core/db/videohistoryrow.h"
#include "library/driver/playbackreports.h"
#include "library/records/librarybean.h"
#include "library/records/musicbean.h"
#include "library/records/videobean.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>

#include <chrono>
#include <memory>

class DatabaseService;
class DriverManager;
class ThrottleUtil;

// Hands playback events to the local history and to the library's server (through the driver's
// PlaybackReports), thinned by keyed throttles. Nothing reports a failure to the player: errors
// are logged.
//
// The history keeps the first write of a burst and, when later events of the item were dropped,
// writes the latest of them once at the end of the window; "stop" always writes at once, but a
// second stop of the item inside the window sends the server no second stopped report.
//
// At quit (onClose, before the database closes) nothing of that is lost: the newest position of
// each item that has not reached the database yet (a read still on its way, a save waiting behind
// an earlier one, a write waiting for its window) is stored before onClose returns.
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
    using Kind = PlaybackEvent::Kind;
    using Micros = std::chrono::microseconds;

    explicit PlayProgressReporter(Deps deps, QObject *parent = nullptr);
    // Saves still on their way when the reporter goes finish without it.
    ~PlayProgressReporter() override;

    // A video event.
    void updateHistory(LibraryBean library, Micros duration, Kind kind, int groupIndex, int playIndex, bool paused,
                       Micros position, int linkIndex, VideoBean video);
    // A song event, reported to media servers and scrobbled to Subsonic-style servers.
    void reportPlayback(LibraryBean library, Micros position, Kind kind, bool paused, MusicBean music);
    // An audiobook position (seconds), synchronised at most once per 10 s per play session.
    void syncProgress(LibraryBean library, QString playSessionId, double currentTime);

    // Stores every history position still on its way and stops taking events. Runs before the
    // database closes (the registry closes later services first).
    void onClose();

Q_SIGNALS:
    void historySaved(const VideoHistoryRow &row);

private:
    struct VideoEvent
    {
        LibraryBean library;
        Micros duration;
        Kind kind;
        int groupIndex;
        int playIndex;
        bool paused;
        Micros position;
        int linkIndex;
        VideoBean video;
        quint64 order = 0; // when the event came, for the writes left at quit
    };
    // A history row not yet handed to the database, with the order of the event it came from.
    struct PendingRow
    {
        quint64 order = 0;
        VideoHistoryRow row;
    };
    // Writes the history row; tells the server too when `report` is set.
    QCoro::Task<> handleVideoEvent(VideoEvent e, bool report);
    QCoro::Task<> saveHistory(QString key, PendingRow pending);
    // Saves of one item run one after another; while one runs only the newest waiting row is kept.
    void queueSave(PendingRow pending);
    QCoro::Task<> saveInOrder(QString key, PendingRow pending);
    void reportVideo(const VideoEvent &e);
    // Hands the event to the library's driver when its server hears of playback.
    void send(const LibraryBean &library, const PlaybackEvent &event);
    static QString itemKey(qint64 libraryId, const QString &videoId);

    Deps m_deps;
    quint64 m_order = 0;
    // Set by onClose; coroutines resumed after it (they hold their own reference) do nothing more.
    std::shared_ptr<bool> m_closed = std::make_shared<bool>(false);
    QSet<QString> m_saving;
    QHash<QString, PendingRow> m_nextSave;
    // Rows of events whose history read is on its way, by event order.
    QHash<quint64, PendingRow> m_reading;
    // Saves that wait for their read before their write is issued, by item.
    QHash<QString, PendingRow> m_writing;
    // Throttle keys that may hold a history write for the end of their window.
    QSet<QString> m_trailingKeys;
};
