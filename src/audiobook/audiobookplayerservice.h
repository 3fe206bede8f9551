#pragma once

#include "audiobook/audiobookdetailopener.h"
#include "core/settings/settingbeans.h"
#include "library/records/audiobookplaybean.h"
#include "library/records/librarybean.h"
#include "player/api/audioplayerowner.h"
#include "player/kplayer.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class AudiobookFacade;
class DriverManager;
class PlayProgressReporter;
class SettingService;
class ToastService;

// The audiobook player: the book being listened to, its current chapter (one audio track of the
// book) and the audiobook speed. It plays the tracks one after another on the shared audio player
// and tells the book's server where the listener is: at most every 10 s while playing, and at
// once on a pause, at the end of a track and when music takes the player over.
//
// Chapter opens may overlap (next pressed twice, a chapter chosen while another loads): each
// takes a generation number, and one that is no longer the latest gives up after each wait, so
// the chapter asked for last is the one that is current and plays.
class AudiobookPlayerService : public QObject, public AudioPlayerOwner
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made at start-up")
    // A book and a current chapter are held: the mini player shows.
    Q_PROPERTY(bool hasBook READ hasBook NOTIFY currentChapterChanged)
    Q_PROPERTY(QString bookTitle READ bookTitle NOTIFY bookChanged)
    Q_PROPERTY(QString bookCover READ bookCover NOTIFY bookChanged)
    Q_PROPERTY(QString chapterName READ chapterName NOTIFY currentChapterChanged)
    // The request headers of the book's library (its cover needs them).
    Q_PROPERTY(QVariantMap coverHeaders READ coverHeaders NOTIFY currentChapterChanged)
    // The shared player (the volume acts on it whoever owns it); null before its first play.
    Q_PROPERTY(KPlayer *sharedPlayer READ player NOTIFY ownershipChanged)
    Q_PROPERTY(bool ownsPlayer READ ownsPlayer NOTIFY ownershipChanged)
    // The shared player's values while this service owns it, else zero, the play icon and the
    // saved speed.
    Q_PROPERTY(bool playing READ isPlaying NOTIFY playerValueChanged)
    Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY playerValueChanged)
    Q_PROPERTY(qint64 durationMs READ durationMs NOTIFY playerValueChanged)
    Q_PROPERTY(qint64 bufferedMs READ bufferedMs NOTIFY playerValueChanged)
    Q_PROPERTY(double speed READ speed NOTIFY playerValueChanged)
    Q_PROPERTY(double minSpeed READ minSpeed CONSTANT)
public:
    // Speeds outside this range are brought into it (mpv refuses speeds below 0.01).
    static constexpr double kMinSpeed = 0.1;
    static constexpr double kMaxSpeed = 5.0;

    struct Deps
    {
        SettingService *settings = nullptr;
        DriverManager *drivers = nullptr;
        // The library record of a book, by its app library id; none when it is gone.
        std::function<QCoro::Task<std::optional<LibraryBean>>(qint64 libraryId)> findLibrary;
        std::function<PlayProgressReporter *()> reporter;
        std::function<ToastService *()> toast;
    };

    explicit AudiobookPlayerService(QObject *parent = nullptr);
    explicit AudiobookPlayerService(Deps deps, QObject *parent = nullptr);
    ~AudiobookPlayerService() override;

    void setDeps(Deps deps) { m_deps = std::move(deps); }
    // Where the cover of the mini player leads: `navigate` opens a route, `currentRoute` names
    // the one shown.
    void setNavigation(AudiobookNavigate navigate, std::function<QString()> currentRoute);

    const std::optional<AudiobookDetailBean> &book() const { return m_book; }
    const std::optional<AudiobookTrackBean> &currentChapter() const { return m_currentChapter; }
    AudiobookFacade *facade() const { return m_facade.get(); }
    const AudioPlayerSettingBean &settings() const { return m_settings; }
    // Where the current chapter was when music took the player, for resuming it.
    std::optional<KDuration> lastPosition() const { return m_lastPosition; }

    bool hasBook() const { return m_book && m_currentChapter; }
    QString bookTitle() const { return m_book ? m_book->title : QString(); }
    QString bookCover() const { return m_book ? m_book->cover : QString(); }
    QString chapterName() const { return m_currentChapter ? m_currentChapter->fileName : QString(); }
    QVariantMap coverHeaders() const;
    bool ownsPlayer() const { return m_ownsPlayer; }
    qint64 positionMs() const;
    qint64 durationMs() const;
    qint64 bufferedMs() const;
    // The shared player's speed while this service owns it, else the saved one.
    double speed() const;
    double minSpeed() const { return kMinSpeed; }

    // Reads "audio_player_setting" and applies its speed.
    QCoro::Task<> init();

    // Takes `book` and starts its track `index` (at `start`) without waiting.
    void playBook(AudiobookDetailBean book, int index, std::optional<KDuration> start = std::nullopt);
    // Makes track `index` of the book current and plays it from `start` (its beginning when
    // absent). The track that plays already is only sought.
    QCoro::Task<> playChapter(int index, std::optional<KDuration> start = std::nullopt);
    bool isCurrentChapter(const AudiobookTrackBean &track) const;
    // Resumes; after music took the player, opens the current chapter again where it was left.
    QCoro::Task<> play() override;
    // As play(), but pauses what plays.
    QCoro::Task<> togglePlay();
    Q_INVOKABLE void playNextChapter();
    Q_INVOKABLE void playPreviousChapter();
    QCoro::Task<> playNext() override;
    QCoro::Task<> playPrevious() override;
    // Keeps `speed` within [kMinSpeed, kMaxSpeed], stores it and applies it while this service
    // owns the player.
    QCoro::Task<> setSpeed(double speed);
    // Hands the position to the book's server through the throttle.
    void syncProgress();

    // The mini player's intents.
    Q_INVOKABLE void togglePlayback();
    Q_INVOKABLE void changeSpeed(double speed);
    Q_INVOKABLE void seekToMs(double milliseconds);
    // Opens the detail page of the book, unless it is the page shown.
    Q_INVOKABLE bool openBookDetail();

    // The shared player's events while this service owns it.
    void onPlayingChanged(bool playing) override;
    void onCompleted() override;
    void onPosition(KDuration position) override;
    void onError(const QString &message) override;
    void onOwnerLost() override;
    std::optional<AudioMediaItem> buildMediaItem(KDuration duration) override;

    // Seconds from the start of the book to the start of track `index` (built once per book).
    qint64 trackOffset(int index) const;

Q_SIGNALS:
    void bookChanged();
    void currentChapterChanged();
    void ownershipChanged();
    void playerValueChanged();

private:
    void setBook(AudiobookDetailBean book);
    void setCurrentChapter(int index);
    void setOwnsPlayer(bool owns);
    void watchPlayer();
    int currentIndex() const;
    // The first track of the book that isCurrentChapter names; -1 when none.
    int indexOfCurrent() const;
    double currentTime(KDuration position) const;
    void sendSync(double currentTime, bool now);
    PlayProgressReporter *reporter() const;

    Deps m_deps;
    AudiobookNavigate m_navigate;
    std::function<QString()> m_currentRoute;
    std::optional<AudiobookDetailBean> m_book;
    // offsets[i]: the durations of the tracks before track i, in seconds.
    QList<qint64> m_offsets;
    std::optional<AudiobookTrackBean> m_currentChapter;
    int m_currentIndex = -1;
    std::unique_ptr<AudiobookFacade> m_facade;
    AudioPlayerSettingBean m_settings;
    std::optional<KDuration> m_lastPosition;
    quint64 m_generation = 0;
    // A chapter is being opened: the player's positions still belong to what played before.
    bool m_opening = false;
    bool m_ownsPlayer = false;
    QPointer<KPlayer> m_watched;
};
