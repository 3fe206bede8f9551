#pragma once

#include "core/http/canceltoken.h"
#include "core/settings/settingbeans.h"
#include "library/driver/driverservices.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarybean.h"
#include "library/records/musicbean.h"
#include "music/queue/musicplaylistmodel.h"
#include "player/api/audioplayerowner.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class DriverManager;
class PlayProgressReporter;
class SettingService;

// The music player: the queue of songs, the current song, the repeat mode and the speed. It
// prepares a song (its detail, ".strm" file, redirects, headers, tags), plays it on the shared
// audio player as one of its owners, reports playback to the song's server and keeps the queue,
// the index and the settings for the next start. Lives for the whole run.
//
// Plays may overlap (next pressed while a song still loads): each play started supersedes the
// earlier ones, which give up at their next step without touching the current song, the player
// or the saved index. The song asked for last is the one that plays.
class MusicPlayerService : public QObject, public AudioPlayerOwner
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the program's one music player")
    Q_PROPERTY(MusicPlayListModel *playList READ playList CONSTANT)
    Q_PROPERTY(bool hasCurrentMusic READ hasCurrentMusic NOTIFY currentMusicChanged)
    Q_PROPERTY(int repeatType READ repeatType NOTIFY repeatTypeChanged)
public:
    // 1 list loop, 2 repeat one, 3 shuffle.
    enum RepeatType { ListLoop = 1, RepeatOne = 2, Shuffle = 3 };

    struct Deps
    {
        SettingService *settings = nullptr;
        DriverManager *drivers = nullptr;
        // For the ".strm" read, the redirect walk and the tag read.
        DriverServices services;
        // The library record of an id; none when there is no such library (any more).
        std::function<QCoro::Task<std::optional<LibraryBean>>(qint64 id)> loadLibrary;
        // The playback reporter; it starts after this service.
        std::function<PlayProgressReporter *()> reporter;
        std::function<void(const QString &message)> toast;
        // Opens the play page unless it is the current one.
        std::function<void()> openPlayPage;
        // Inactivity limit of a tag read's request; the client's own when unset.
        std::optional<int> tagTimeoutMs;
    };

    explicit MusicPlayerService(QObject *parent = nullptr);
    explicit MusicPlayerService(Deps deps, QObject *parent = nullptr);
    ~MusicPlayerService() override;

    // The page opener comes with the routes, after the services.
    void setPlayPageOpener(std::function<void()> open) { m_deps.openPlayPage = std::move(open); }
    // Opens the play page (the music bar's cover asks for it).
    void openPlayPage() const
    {
        if (m_deps.openPlayPage)
            m_deps.openPlayPage();
    }

    MusicPlayListModel *playList() { return &m_playList; }
    const MusicPlayListModel &playListModel() const { return m_playList; }
    const std::optional<MusicBean> &currentMusic() const { return m_current; }
    bool hasCurrentMusic() const { return m_current.has_value(); }
    int repeatType() const { return m_repeatType; }
    // The facade of the current song's library; none before the first play.
    const std::optional<MusicFacade> &facade() const { return m_facade; }
    const MusicPlayerSettingBean &settings() const { return m_settings; }

    // Restores the saved queue (its saved song opens paused) and the settings.
    QCoro::Task<> init();

    // Replaces the queue with `songs` and plays the one at `index`; opens the play page.
    void playMusicList(int index, QList<MusicBean> songs);
    // Plays `song`: the queue's entry of the same id, else the song appended to the queue.
    void playMusic(MusicBean song, bool openPlayer = true);
    static bool isSameMusic(const MusicBean &entry, const MusicBean &song) { return entry.id == song.id; }
    // Prepares and plays the queue's song at `index` (0 for one outside the queue).
    QCoro::Task<> playIndex(int index, bool autoPlay = true);
    // Plays the current song again; appends it to the queue when it is not there.
    QCoro::Task<> playCurrent();
    QCoro::Task<> play() override;
    QCoro::Task<> togglePlay();
    QCoro::Task<> playNext() override;
    QCoro::Task<> playPrevious() override;
    // The queue index playNext and playPrevious play by the repeat mode; none when they do
    // nothing. Shuffle draws a new index on every call.
    std::optional<int> nextIndex() const;
    std::optional<int> previousIndex() const;

    // Keeps `speed` (within 0.1..5.0) in the settings and saves them; applied to the player
    // while this service owns it, else when its next song starts.
    QCoro::Task<> setSpeed(double speed);
    double speed() const;
    // The rates a song plays at (mpv refuses 0); 1.0 for a value that is no number.
    static constexpr double kMinSpeed = 0.1;
    static constexpr double kMaxSpeed = 5.0;
    static double clampSpeed(double speed);
    // 1 -> 2 -> 3 -> 1; saved.
    Q_INVOKABLE void switchRepeatType();
    // Stops the player when this service owns it, empties the queue, leaves no current song and
    // saves the empty queue; the saved index stays.
    QCoro::Task<> clearPlayList();

    // Plays started so far; a play whose number is no longer the latest gives up.
    quint64 generation() const { return m_generation; }

    void onPlayingChanged(bool playing) override;
    void onCompleted() override;
    void onPosition(KDuration position) override;
    void onDuration(KDuration duration) override;
    void onError(const QString &message) override;
    std::optional<AudioMediaItem> buildMediaItem(KDuration duration) override;

Q_SIGNALS:
    // The current song was set, replaced by its detail or tags, or cleared; also for the same song.
    void currentMusicChanged();
    void repeatTypeChanged();
    // A play reached its end: the player was handed the song (`played`), or the song cannot play
    // (no library, no address, an empty queue). A play that a later one superseded says nothing.
    void playIndexFinished(int index, bool played);

private:
    void setCurrent(std::optional<MusicBean> song);
    void saveList();
    void saveSettings();
    void report(PlaybackEvent::Kind kind);
    void startTagRead(MusicBean song, HeaderMap headers, LibraryBean library);
    void cancelTagRead();
    // The play numbered `generation` is still the latest, and the service still there.
    bool isLatest(quint64 generation) const { return generation == m_generation; }
    // The queue row next and previous step from: the song a play still on its way was asked for,
    // else the current song; -1 when it is not in the queue.
    int stepOrigin() const;
    std::optional<int> stepIndex(bool forward) const;
    // Starts playIndex without waiting for it.
    void startPlayIndex(int index, bool autoPlay = true);
    // Resumes (or toggles) the loaded song while this service owns the player, else plays the
    // current song again.
    QCoro::Task<> resume(bool toggle);

    Deps m_deps;
    MusicPlayListModel m_playList;
    std::optional<MusicBean> m_current;
    int m_repeatType = ListLoop;
    std::optional<MusicFacade> m_facade;
    MusicPlayerSettingBean m_settings;
    quint64 m_generation = 0;
    std::optional<QString> m_requestedId;
    CancelTokenPtr m_tagCancel;
};

// Opens the music play page ("/music_play") unless it is the current route; `currentRoute`
// answers the route on top, `push` opens one.
void openMusicPlayPage(const std::function<QString()> &currentRoute, const std::function<void(QString)> &push);
