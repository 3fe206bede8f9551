#pragma once

#include "player/api/audiomediaitem.h"
#include "player/api/kplayervalue.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class AudioPlayerService;

// One button of the media notification.
struct AudioControl
{
    QString label;
    QString icon;
    bool operator==(const AudioControl &other) const = default;
};

// The playback state handed to the system media controls.
struct AudioPlaybackState
{
    enum class Processing { Idle, Ready };

    QList<AudioControl> controls;
    QStringList systemActions;
    QList<int> compactActionIndices;
    Processing processingState = Processing::Idle;
    bool playing = false;
    KDuration updatePosition{0};
    KDuration bufferedPosition{0};
    double speed = 1.0;

    // The state of a player value: previous, play or pause, next, stop.
    static AudioPlaybackState fromValue(const KPlayerValue &value);
    bool operator==(const AudioPlaybackState &other) const = default;
};

// How the media notification is set up where the platform shows one (Linux shows none: these
// are kept as they are and used nowhere).
struct AudioNotificationConfig
{
    QString channelId = QStringLiteral("com.moskel.tavolen.audio_player");
    QString channelName = QStringLiteral("tavolen");
    QString icon = QStringLiteral("mipmap/ic_launcher");
    bool resumeOnClick = true;
    bool showBadge = true;
    bool clickOpensApp = true;
    bool ongoing = true;
    bool stopForegroundOnPause = true;
    KDuration fastForwardInterval = std::chrono::seconds(10);
    KDuration rewindInterval = std::chrono::seconds(10);
    bool preloadArtwork = false;
};

// The commands of the system media controls and what they are shown. Each command acts on the
// current owner of the shared player and completes at once when there is none.
class AudioPlayerHandler : public QObject
{
    Q_OBJECT
public:
    explicit AudioPlayerHandler(AudioPlayerService *service, AudioNotificationConfig config = {},
                                QObject *parent = nullptr);

    AudioPlayerService *service() const { return m_service; }
    const AudioNotificationConfig &config() const { return m_config; }

    const AudioPlaybackState &playbackState() const { return m_state; }
    const std::optional<AudioMediaItem> &mediaItem() const { return m_item; }
    // This program never fills the queue.
    QList<AudioMediaItem> queue() const { return {}; }
    QString queueTitle() const { return {}; }

    void setPlaybackState(const AudioPlaybackState &state);
    void setMediaItem(const AudioMediaItem &item);

    // "play", "pause", "stop", "seek", "skipToNext", "skipToPrevious", "onNotificationDeleted".
    QCoro::Task<> play();
    QCoro::Task<> pause();
    QCoro::Task<> stop();
    QCoro::Task<> seek(KDuration position);
    QCoro::Task<> skipToNext();
    QCoro::Task<> skipToPrevious();
    QCoro::Task<> onNotificationDeleted();
    // The media button: pause while the published state says playing, else play.
    QCoro::Task<> click();
    // A step of the configured interval, kept inside 0 and the published item's duration.
    QCoro::Task<> fastForward();
    QCoro::Task<> rewind();

Q_SIGNALS:
    // Every published state, also one equal to the last.
    void playbackStateChanged();
    void mediaItemChanged();

private:
    KDuration stepTarget(KDuration step) const;

    AudioPlayerService *m_service;
    AudioNotificationConfig m_config;
    AudioPlaybackState m_state;
    std::optional<AudioMediaItem> m_item;
};
