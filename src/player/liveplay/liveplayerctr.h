#pragma once

#include "core/epg/epgguidebean.h"
#include "core/util/pagestatebean.h"
#include "library/driver/driverservices.h"
#include "library/records/librarybean.h"
#include "library/records/livelistbean.h"
#include "player/api/audioplayerowner.h"
#include "player/kplayer.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class DatabaseService;
class EpgService;
class SettingService;
class ToastService;
class VideoCacheService;

// The controller of the live player page: the channel list with its groups, the current group,
// channel and source, the page's one player, and the programme guide of the current channel.
// Every channel or source change opens the new address on the same player; when the engine
// reports that the current address failed, the channel's next source opens.
//
// Channel, group and programme names come straight from the list and guide files: the page shows
// them as plain text.
class LivePlayerCtr : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("LivePlayerCtr is made by its route")
    Q_PROPERTY(PageStateBean pageState READ pageState NOTIFY pageStateChanged)
    Q_PROPERTY(QString loadingText READ loadingText NOTIFY pageStateChanged)
    // Every source of the current channel failed (the page state is ERROR): the page shows the
    // channel's name, "play_fail" and `failureReason` over a stopped, cleared picture until the
    // next channel or source opens.
    Q_PROPERTY(bool playFailed READ playFailed NOTIFY pageStateChanged)
    // What the engine said of the last failed source, its secrets masked and without the address;
    // empty when it said nothing.
    Q_PROPERTY(QString failureReason READ failureReason NOTIFY pageStateChanged)
    Q_PROPERTY(KPlayer *player READ player NOTIFY playerChanged)
    // The engine kind read from the settings when the controller was made ("MPV", "EXO", ...).
    Q_PROPERTY(QString playerKind READ playerKind CONSTANT)
    Q_PROPERTY(int groupIndex READ groupIndex NOTIFY indexesChanged)
    Q_PROPERTY(int channelIndex READ channelIndex NOTIFY indexesChanged)
    Q_PROPERTY(int sourceIndex READ sourceIndex NOTIFY indexesChanged)
    // [{groupName, channels: [{name, cover, urls}]}], in list order.
    Q_PROPERTY(QVariantList groups READ groupList NOTIFY groupsChanged)
    Q_PROPERTY(int groupCount READ groupCount NOTIFY groupsChanged)
    // The current group and channel; empty texts (and no urls) when the indexes lead nowhere.
    Q_PROPERTY(bool hasChannel READ hasChannel NOTIFY indexesChanged)
    Q_PROPERTY(QString groupName READ groupName NOTIFY indexesChanged)
    Q_PROPERTY(QString channelName READ channelName NOTIFY indexesChanged)
    Q_PROPERTY(QString channelCover READ channelCover NOTIFY indexesChanged)
    Q_PROPERTY(QStringList channelUrls READ channelUrls NOTIFY indexesChanged)
    Q_PROPERTY(QString currentUrl READ currentUrl NOTIFY indexesChanged)
    // "group - channel"; empty when there are no groups.
    Q_PROPERTY(QString title READ title NOTIFY indexesChanged)
    // The guide channel of the current channel: {id, displayName, programmes: [{start, stop,
    // title}]} (times in seconds since the epoch), or undefined when there is none.
    Q_PROPERTY(QVariant currentEpg READ currentEpgValue NOTIFY currentEpgChanged)
    Q_PROPERTY(bool hasEpg READ hasEpg NOTIFY currentEpgChanged)
    // The programme on air, {start, stop, title}, or undefined.
    Q_PROPERTY(QVariant currentProgramme READ currentProgrammeValue NOTIFY currentProgrammeChanged)
    Q_PROPERTY(bool hasProgramme READ hasProgramme NOTIFY currentProgrammeChanged)
    // "1920x1080" of the first video track with a size; empty otherwise. Follows the player.
    Q_PROPERTY(QString resolutionText READ resolutionText NOTIFY resolutionChanged)
    // The video stream cache, for the page's network speed badge.
    Q_PROPERTY(QObject *videoCache READ videoCacheObject CONSTANT)
    Q_PROPERTY(bool autoFullScreen READ autoFullScreen CONSTANT)
    Q_PROPERTY(bool tvMode READ tvMode CONSTANT)
public:
    struct Deps
    {
        SettingService *settings = nullptr;
        DatabaseService *database = nullptr;
        EpgService *epg = nullptr;
        ToastService *toast = nullptr;
        VideoCacheService *videoCache = nullptr;
        // For the library's user agent.
        DriverServices driverServices;
        KPlayer::Deps player;
        // Paused before a channel opens, in this order.
        QList<AudioPlayerOwner *> audioOwners;
        // The programme timer's period; 3 s when unset.
        std::optional<int> programmeIntervalMs;
        // Seconds since the epoch for the programme on air; the system clock when empty.
        std::function<qint64()> nowSeconds;
    };

    explicit LivePlayerCtr(Deps deps, QObject *parent = nullptr);
    ~LivePlayerCtr() override;

    // Registration (the registry's start hook runs onInit): makes the player.
    void onStart();
    void onInit();
    void createPlayer();
    // Takes over the list's groups, reads its library, then plays source 0 of the given channel.
    QCoro::Task<> setLiveList(int groupIndex, int channelIndex, LiveListBean list);
    QCoro::Task<> loadLibrary(qint64 libraryId);
    // Sets the indexes (a missing group or channel stays as it is) and opens the current source;
    // completes once the engine answered and the guide was looked up. A newer call supersedes
    // this one: its indexes win, and this one's completion changes nothing. Call it with
    // std::optional arguments; the int overload below is the page's.
    QCoro::Task<> playSource(int sourceIndex, std::optional<int> groupIndex, std::optional<int> channelIndex);
    // For the page: -1 keeps the group or channel. Does not wait.
    Q_INVOKABLE void playSource(int sourceIndex, int groupIndex = -1, int channelIndex = -1);
    Q_INVOKABLE void playNextChannel();
    Q_INVOKABLE void playPreviousChannel();
    // Looks up the current channel's guide, shows the programme on air at once and starts the
    // programme timer when it has programmes. A guide that finishes loading later is looked up
    // again for the channel that plays, so the first channel after a start gets its guide too.
    void loadEpg();
    void updateCurrentProgramme();
    void onPlayerDuration(KDuration duration);
    void onPlayerError(const QString &text);
    std::optional<QList<KVideoTrack>> getVideoTracks() const;
    std::optional<QList<KAudioTrack>> getAudioTracks() const;
    // Removal from the service registry: the player stops and goes, the stream cache empties.
    // The work goes on after the controller is gone.
    void onClose();

    // The live information panel: hasChannel, cover, name ("null" without a channel), and
    // sections [{title, missing (text or ""), cards: [[line]]}] for video and audio.
    Q_INVOKABLE QVariantMap liveInfo() const;
    // The page's toggles, forwarded to the player.
    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void setVolume(double volume);
    // The channels of group `groupIndex` and the urls of one channel, for the drawer: the same
    // shapes as in `groups`; empty lists outside the list.
    Q_INVOKABLE QVariantList channelsOf(int groupIndex) const;
    Q_INVOKABLE QStringList urlsOf(int groupIndex, int channelIndex) const;

    const PageStateBean &pageState() const { return m_pageState; }
    QString loadingText() const { return m_pageState.message.value_or(QString()); }
    bool playFailed() const { return m_pageState.status == KStatusType::ERROR; }
    const QString &failureReason() const { return m_failureReason; }
    KPlayer *player() const { return m_player.get(); }
    const QString &playerKind() const { return m_playerKind; }
    int groupIndex() const { return m_groupIndex; }
    int channelIndex() const { return m_channelIndex; }
    int sourceIndex() const { return m_sourceIndex; }
    const QList<LiveGroupBean> &groups() const { return m_groups; }
    QVariantList groupList() const;
    int groupCount() const { return static_cast<int>(m_groups.size()); }
    std::optional<LiveChannelBean> currentChannel() const;
    bool hasChannel() const { return currentChannel().has_value(); }
    QString groupName() const;
    QString channelName() const;
    QString channelCover() const;
    QStringList channelUrls() const;
    QString currentUrl() const;
    QString title() const;
    const std::optional<LibraryBean> &library() const { return m_library; }
    const std::optional<EpgChannelBean> &currentEpg() const { return m_currentEpg; }
    QVariant currentEpgValue() const;
    bool hasEpg() const { return m_currentEpg.has_value(); }
    const std::optional<EpgProgrammeBean> &currentProgramme() const { return m_currentProgramme; }
    QVariant currentProgrammeValue() const;
    bool hasProgramme() const { return m_currentProgramme.has_value(); }
    bool programmeTimerActive() const { return m_programmeTimer && m_programmeTimer->isActive(); }
    QString resolutionText() const;
    QObject *videoCacheObject() const;
    bool autoFullScreen() const;
    bool tvMode() const;
    // The number of the latest playSource.
    quint64 playGeneration() const { return m_playGeneration; }

Q_SIGNALS:
    void pageStateChanged();
    void playerChanged();
    void indexesChanged();
    void groupsChanged();
    void currentEpgChanged();
    void currentProgrammeChanged();
    void resolutionChanged();
    // loadLibrary ended, with or without a record.
    void libraryLoaded();
    // The address and headers handed to the engine.
    void sourceOpening(const QString &address, const QVariantMap &headers);
    // The engine answered the open of playSource number `generation` (`ok`: it opened), and that
    // call was still the latest.
    void sourceOpened(quint64 generation, bool ok);

private:
    void setPageState(PageStateBean state);
    void setIndexes(int groupIndex, int channelIndex, int sourceIndex);
    void toastKey(const QString &key);
    void toastText(const QString &text);
    void stopProgrammeTimer();
    // The current channel has no source left: the error state with `reason`, and the player
    // stops so that no earlier picture stays under it.
    void failChannel(const QString &reason);
    // `text` of the engine as the page shows it: masked, without the appended address.
    QString shownReason(const QString &text) const;
    void onGuidesChanged();
    qint64 nowSeconds() const;
    KPlayerCallbacks makeCallbacks();

    Deps m_deps;
    PageStateBean m_pageState;
    QString m_playerKind;
    std::unique_ptr<KPlayer> m_player;
    std::optional<LibraryBean> m_library;
    QList<LiveGroupBean> m_groups;
    int m_groupIndex = 0;
    int m_channelIndex = 0;
    int m_sourceIndex = 0;
    std::optional<EpgChannelBean> m_currentEpg;
    std::optional<EpgProgrammeBean> m_currentProgramme;
    QTimer *m_programmeTimer = nullptr;
    // Each playSource takes a number; an older one stops at its next step.
    quint64 m_playGeneration = 0;
    // The playSource whose address failure has already been answered (toast or next source).
    quint64 m_failureHandledFor = 0;
    // The last engine error of the latest playSource, masked; shown when it fails.
    QString m_lastErrorText;
    QString m_failureReason;
    // A guide lookup ran for the channel that plays (a later guide load looks again).
    bool m_epgLookedUp = false;
    bool m_closed = false;
};
