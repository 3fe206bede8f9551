#pragma once

#include "music/audiosession.h"
#include "player/api/audiomediaitem.h"
#include "player/api/kplayerdriver.h"
#include "player/api/sharedaudioplayer.h"
#include "player/mpv/mpvcontroller.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class AudioPlayerHandler;
class AudioPlayerOwner;
class AudioSession;
class ImageCacheService;
class KPlayer;
class MprisBridge;
class MediaCacheService;
class SettingService;

// The one audio player of the program, shared by music and audiobooks. Whichever service started
// playing last owns it: only the owner gets the player's events and the media controls'
// commands. The player lives for the whole run, so playback goes on while pages change.
class AudioPlayerService : public QObject, public SharedAudioPlayer
{
    Q_OBJECT
public:
    struct Deps
    {
        SettingService *settings = nullptr;
        // Extra options of the libmpv player (tests pass ao=null).
        MpvOptionList mpvOptions;
        // The audio stream cache, asked when a play starts (it starts after this service); when
        // it answers null the address is played as given.
        std::function<MediaCacheService *()> audioCache;
        // The system audio session; none on Linux.
        QPointer<AudioSession> session;
        // Shows the player to the desktop's media keys and applets (MPRIS, on the session bus).
        bool mediaControls = false;
        // Where a cover's stored copy is found, for covers whose address must not be shown.
        std::function<ImageCacheService *()> images;
        // Brings the program's window to the front.
        std::function<void()> raiseWindow;
    };

    explicit AudioPlayerService(QObject *parent = nullptr);
    explicit AudioPlayerService(Deps deps, QObject *parent = nullptr);
    ~AudioPlayerService() override;

    // Builds the player, the media controls' handler and the session's listeners; once.
    QCoro::Task<> init();

    // The shared player; null until the first play.
    KPlayer *player() const override { return m_player; }
    // Makes the player unless it exists (not after onClose).
    KPlayer *ensurePlayer();
    AudioPlayerHandler *handler() const { return m_handler; }
    AudioSession *session() const { return m_session; }
    AudioPlayerOwner *owner() const { return m_owner; }
    // The desktop's media controls; null when they are off.
    MprisBridge *mediaControls() const { return m_bridge; }
    const std::optional<QString> &lastMediaItemId() const { return m_lastMediaItemId; }
    KDuration lastMediaItemDuration() const { return m_lastMediaItemDuration; }

    bool isOwner(const AudioPlayerOwner *service) const override;
    // Makes `owner` the owner and opens `url` on the shared player. Another owner's playback is
    // stopped first, with the audio cache's streams.
    QCoro::Task<> play(AudioPlayerOwner *owner, KHeaders headers, bool autoPlay, QString url,
                       std::optional<KDuration> start = std::nullopt) override;
    // Sets the owner and publishes its item; a new owner's item is always published.
    void setOwner(AudioPlayerOwner *owner);
    // Publishes the owner's item when its id or duration changed.
    void publishMediaItem() override;
    void onClose();

    void ownerSeeked(KDuration position) override;
    void forgetOwner(const AudioPlayerOwner *service) override;

Q_SIGNALS:
    // An owner, or a command of the media controls, moved the playback to `position`.
    void seeked(KDuration position);

private:
    KPlayerCallbacks buildCallbacks();
    void activateSession();
    void subscribeSession();
    void onPlayerValue(const KPlayerValue &value);
    void startMediaControls();
    void updateMediaControlsState();
    void updateMediaControlsTrack();

    Deps m_deps;
    bool m_started = false;
    bool m_closed = false;
    KPlayer *m_player = nullptr;
    AudioPlayerHandler *m_handler = nullptr;
    MprisBridge *m_bridge = nullptr;
    QPointer<AudioSession> m_session;
    AudioPlayerOwner *m_owner = nullptr;
    QList<QMetaObject::Connection> m_sessionSubscriptions;
    QMetaObject::Connection m_playerListener;
    std::optional<QString> m_lastMediaItemId;
    KDuration m_lastMediaItemDuration{0};
};
