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
#include <optional>

class DatabaseService;
class DriverManager;
class ThrottleUtil;

// The one throttle between the players and the outside: it hands playback events to the library's
// server (through the driver's PlaybackReports) and video positions to the local history, each
// thinned per item and event by the intervals below. Nothing reports a failure to the player:
// errors are logged. README "Playback reports" tells what goes out when.
//
// A video's positions are sampled once per progress window (the first position of a window is the
// sample); a sample taken while paused or before the duration is known is not reported. Every
// other event passes once per event window. What passes reaches the server, and the history keeps
// the first write of a history window and writes the latest of its later ones once at the window's
// end. "stop" always writes at once, but a second stop of the item inside its window sends the
// server no second stopped report.
//
// The item's stored row is looked up once per burst (before its first write; a stop ends the
// burst), not for every event.
//
// At quit (onClose, before the database closes) nothing of that is lost: the newest position of
// each item that has not reached the database yet (a save waiting for its look-up or behind an
// earlier one, a write waiting for its window) is stored before onClose returns.
class PlayProgressReporter : public QObject
{
    Q_OBJECT
public:
    // How often events pass, per item (library and video, song, or book's play session).
    struct Intervals
    {
        // Video positions: one sample per window.
        static constexpr std::chrono::seconds videoProgress{5};
        // Video start, pause, unpause and stop: once per window and event.
        static constexpr std::chrono::seconds videoEvent{3};
        // Writes of a video's history row; the latest of a window is written at its end.
        static constexpr std::chrono::seconds history{3};
        // Every song event: once per window and event.
        static constexpr std::chrono::seconds songEvent{3};
        // An audiobook's position: once per window, the latest of a window at its end.
        static constexpr std::chrono::seconds audiobookSync{10};
    };

    struct Deps
    {
        DriverManager *drivers = nullptr;
        ThrottleUtil *throttle = nullptr;
        DatabaseService *database = nullptr;
        // The audiobook window; tests shorten it.
        std::chrono::milliseconds audiobookSyncWindow = Intervals::audiobookSync;
    };
    using Kind = PlaybackEvent::Kind;
    using Micros = std::chrono::microseconds;

    explicit PlayProgressReporter(Deps deps, QObject *parent = nullptr);
    // Saves still on their way when the reporter goes finish without it.
    ~PlayProgressReporter() override;

    // A video event; `position` and `duration` as the player has them, `paused` when it is not
    // playing. The player hands in every position as Kind::Progress.
    void updateHistory(LibraryBean library, Micros duration, Kind kind, int groupIndex, int playIndex, bool paused,
                       Micros position, int linkIndex, VideoBean video);
    // A song event, reported to media servers and scrobbled to Subsonic-style servers.
    void reportPlayback(LibraryBean library, Micros position, Kind kind, bool paused, MusicBean music);
    // An audiobook position (seconds) of a play session.
    void syncProgress(LibraryBean library, QString playSessionId, double currentTime);
    // The same, sent at once: a kept, older position of the session is dropped, and the session's
    // window starts again from this send (a pause, the end of a track, another player taking over).
    void syncProgressNow(LibraryBean library, QString playSessionId, double currentTime);

    // True while a history write is queued or running (waiting for a window does not count).
    bool isWriting() const { return !m_saving.isEmpty(); }

    // Stores every history position still on its way and stops taking events. Runs before the
    // database closes (the registry closes later services first).
    void onClose();

Q_SIGNALS:
    // A video's history row was written (the history page shows it).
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
        bool endsBurst = false; // a stop: the item's row is looked up again for the next write
    };
    // Writes the history row; tells the server too when `report` is set.
    void handleVideoEvent(const VideoEvent &e, bool report);
    QCoro::Task<> saveHistory(QString key, PendingRow pending);
    // Saves of one item run one after another; while one runs only the newest waiting row is kept.
    void queueSave(PendingRow pending);
    QCoro::Task<> saveInOrder(QString key, PendingRow pending);
    void reportVideo(const VideoEvent &e);
    // Hands the event to the library's driver when its server hears of playback.
    void send(const LibraryBean &library, const PlaybackEvent &event);
    static QString itemKey(qint64 libraryId, const QString &videoId);
    // Throttles (Trailing::Yes) the send of one audiobook position under the session's key.
    void throttleSync(const LibraryBean &library, const QString &playSessionId, double currentTime);

    Deps m_deps;
    quint64 m_order = 0;
    // Set by onClose; coroutines resumed after it (they hold their own reference) do nothing more.
    std::shared_ptr<bool> m_closed = std::make_shared<bool>(false);
    QSet<QString> m_saving;
    QHash<QString, PendingRow> m_nextSave;
    // Saves that wait for the look-up of their item's row before their write is issued, by item.
    QHash<QString, PendingRow> m_writing;
    // The stored row of each item in a burst, by item; none until the first write inserts it.
    QHash<QString, std::optional<qint64>> m_historyIds;
    // Throttle keys that may hold a history write for the end of their window.
    QSet<QString> m_trailingKeys;
};
