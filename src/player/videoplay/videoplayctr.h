#pragma once

#include "core/util/pagestatebean.h"
#include "library/driver/driverservices.h"
#include "library/driver/playbackreports.h"
#include "library/facade/libraryfacade.h"
#include "library/play/playaddress.h"
#include "library/play/playlinkresolver.h"
#include "library/facade/openedvideo.h"
#include "library/records/librarybean.h"
#include "library/records/videobean.h"
#include "player/api/audioplayerowner.h"
#include "player/danmaku/danmakuduemodel.h"
#include "player/danmaku/danmakuservice.h"
#include "player/kplayer.h"
#include "player/videoplay/videoplayersettingholder.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class DatabaseService;
class DriverManager;
class PlayProgressReporter;
class SettingService;
class ToastService;
class VideoCacheService;

// The controller of the video player page: the item with its play sources and episodes, the
// current indexes, the page's player and its settings. It asks the library's facade for an
// episode's links and the play-link resolver for what to open, opens it, reports progress and
// moves between episodes. Registered before
// the page opens and removed (onClose) when the page goes.
class VideoPlayCtr : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("VideoPlayCtr is made by its route")
    Q_PROPERTY(PageStateBean pageState READ pageState NOTIFY pageStateChanged)
    Q_PROPERTY(QString loadingText READ loadingText NOTIFY pageStateChanged)
    Q_PROPERTY(VideoBean item READ item NOTIFY itemChanged)
    Q_PROPERTY(QString cover READ cover NOTIFY itemChanged)
    Q_PROPERTY(QString title READ title NOTIFY itemChanged)
    Q_PROPERTY(int sourceIndex READ sourceIndex NOTIFY indexesChanged)
    Q_PROPERTY(int episodeIndex READ episodeIndex NOTIFY indexesChanged)
    Q_PROPERTY(int urlIndex READ urlIndex NOTIFY indexesChanged)
    Q_PROPERTY(KPlayer *player READ player NOTIFY playerChanged)
    Q_PROPERTY(VideoPlayerSettingHolder *settingHolder READ settingHolder NOTIFY playerChanged)
    Q_PROPERTY(bool autoFullScreen READ autoFullScreen CONSTANT)
    // The controls overlay's loading layer: from the start of an episode's resolution until the
    // player knows its length.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // The danmaku due now, for the page's danmaku view.
    Q_PROPERTY(DanmakuDueModel *dueComments READ dueComments CONSTANT)
    // The global danmaku service (search results, the chosen work and episode, the comments).
    Q_PROPERTY(DanmakuService *danmakuService READ danmakuService CONSTANT)
public:
    struct Deps
    {
        SettingService *settings = nullptr;
        DatabaseService *database = nullptr;
        DriverManager *drivers = nullptr;
        PlayProgressReporter *reporter = nullptr;
        VideoCacheService *videoCache = nullptr;
        ToastService *toast = nullptr;
        DanmakuService *danmaku = nullptr;
        // For the ".strm" fetch and the redirect step.
        DriverServices driverServices;
        KPlayer::Deps player;
        // Paused when a video starts playing by itself.
        QList<AudioPlayerOwner *> audioOwners;
        // Catalogue play pages; without one such a link fails with "no_play_url".
        CmsPlayParser *cmsParser = nullptr;
        // The clock of the jump-back guard; the system clock when empty.
        std::function<QDateTime()> now;
    };

    using ReadyCallback = std::function<QCoro::Task<>(VideoBean item)>;
    using FailCallback = std::function<void(const QString &message)>;

    explicit VideoPlayCtr(Deps deps, QObject *parent = nullptr);
    ~VideoPlayCtr() override;

    // Settings, player and stored speed; awaited by the opener before the page opens.
    QCoro::Task<> initPlayer();
    // Takes over the item, the indexes to start with and what its opening read; loads the
    // library when `opened` hands no facade along.
    QCoro::Task<> setPlayData(int sourceIndex, int episodeIndex, VideoBean item, OpenedVideo opened = {});
    QCoro::Task<> loadLibrary();
    // Resolves and opens an episode. A newer call supersedes one still resolving; without a
    // library nothing is resolved.
    QCoro::Task<> playEpisode(int sourceIndex, int episodeIndex, bool autoPlay = true);
    QCoro::Task<> resolvePlayUrl(int sourceIndex, int episodeIndex, std::optional<LibraryBean> library,
                                 ReadyCallback onReady, FailCallback onFail, VideoBean item);
    // Opens link `urlIndex` of the current episode.
    QCoro::Task<> startPlayback(bool autoPlay, int urlIndex);
    QCoro::Task<> loadExternalSubtitles();
    QCoro::Task<> setSubtitleTrack(KSubtitleTrack track);
    QCoro::Task<> setAudioTrack(KAudioTrack track);
    QCoro::Task<> setSpeed(double speed);
    std::optional<VideoPlayBean> currentEpisode() const;
    void showPlayFailDialog(const QString &message, const QString &title);
    // Hands the event to the progress reporter; nothing while neither a duration nor a position is
    // known, except for positions (the reporter counts each one).
    void reportPlayState(PlaybackEvent::Kind kind, std::optional<KDuration> position = std::nullopt,
                         std::optional<KDuration> duration = std::nullopt);

    // The player's callbacks.
    void onPlayingChanged(bool playing);
    void onCompleted();
    void onPosition(KDuration position);
    void onDuration(KDuration duration);
    void onError(const QString &text);

    QCoro::Task<> playNextEpisode();
    QCoro::Task<> playPreviousEpisode();

    // Removal from the service registry: the player stops, the last position is reported and
    // the video cache is emptied. That work goes on after the controller is gone.
    void onClose();

    // For the page.
    Q_INVOKABLE void play(int sourceIndex, int episodeIndex);
    Q_INVOKABLE void retry();
    Q_INVOKABLE void next();
    Q_INVOKABLE void previous();

    const PageStateBean &pageState() const { return m_pageState; }
    QString loadingText() const { return m_pageState.message.value_or(QString()); }
    const VideoBean &item() const { return m_item; }
    QString cover() const;
    QString title() const;
    int sourceIndex() const { return m_sourceIndex; }
    int episodeIndex() const { return m_episodeIndex; }
    int urlIndex() const { return m_urlIndex; }
    KPlayer *player() const { return m_player.get(); }
    VideoPlayerSettingHolder *settingHolder() const { return m_settingHolder; }
    const std::optional<LibraryBean> &library() const { return m_library; }
    VideoFacade *facade() const { return m_facade.get(); }
    VideoCacheService *videoCache() const { return m_deps.videoCache; }
    KDuration lastPosition() const { return m_lastPosition; }
    bool autoFullScreen() const;
    bool loading() const { return m_loading; }
    DanmakuDueModel *dueComments() const { return m_dueComments; }
    // The settings' TV flag.
    bool tvMode() const;
    DanmakuService *danmakuService() const { return m_deps.danmaku; }
    // The last whole second whose comments were made due; -1 before the first.
    int lastDanmakuSecond() const { return m_lastDanmakuSecond; }

Q_SIGNALS:
    void pageStateChanged();
    void itemChanged();
    void indexesChanged();
    void playerChanged();
    void loadingChanged();
    // The page shows the failure dialog: the message, the title, retry and sure.
    void playFailDialogRequested(const QString &message, const QString &title);
    // playEpisode began for these indexes.
    void episodeRequested(int sourceIndex, int episodeIndex, bool autoPlay);
    // The address, headers and start (seconds) handed to the player.
    void playbackOpened(const QString &address, const QVariantMap &headers, qint64 startSeconds);
    // loadLibrary ended, with or without a library.
    void libraryLoaded();

private:
    void setPageState(PageStateBean state);
    void setLoading(bool on);
    void toast(const QString &key);
    QDateTime now() const;
    std::optional<PlayLinkBean> currentLink() const;
    PlayLinkResolver resolver() const;
    // The item's stored history row, which the start point depends on.
    QCoro::Task<std::optional<VideoHistoryRow>> readHistory();
    KPlayerCallbacks makeCallbacks();
    // Makes the comments of the second `position` lies in the ones due, once per second entered.
    void danmakuTick(KDuration position);

    Deps m_deps;
    PageStateBean m_pageState;
    std::optional<LibraryBean> m_library;
    std::shared_ptr<VideoFacade> m_facade;
    // The history row the opening read; the first start point takes it instead of a read.
    std::optional<VideoHistoryRow> m_history;
    std::unique_ptr<KPlayer> m_player;
    VideoBean m_item;
    int m_sourceIndex = 0;
    int m_episodeIndex = 0;
    int m_urlIndex = 0;
    VideoPlayerSettingHolder *m_settingHolder = nullptr;
    DanmakuDueModel *m_dueComments = new DanmakuDueModel(this);
    KDuration m_lastPosition{0};
    int m_lastDanmakuSecond = -1;
    // Each playEpisode takes a number; an older one stops at its next step.
    quint64 m_playGeneration = 0;
    // Cancelled with the generation it belongs to: the resolution of an older one ends.
    CancelTokenPtr m_playCancel = std::make_shared<CancelToken>();
    // From playEpisode until its address is open: position reports are ignored.
    bool m_changePending = false;
    // The resume point of the open (seconds) and the intro skip it passed, until the engine
    // tells the length: a point that then counts as watched to the end goes back to the skip.
    std::optional<qint64> m_resumeToCheck;
    qint64 m_resumeSkip = 0;
    // One failure dialog per playEpisode.
    quint64 m_failShownFor = 0;
    bool m_closed = false;
    bool m_libraryLoading = false;
    bool m_loading = false;
};
