#pragma once

#include "player/api/kplayerdriver.h"
#include "player/api/kwaiters.h"
#include "player/mpv/mpvcontroller.h"

#include <QMetaObject>

#include <chrono>

#include <memory>

class MpvVideoViewController;
class SettingService;

// The engine of kind "MPV": one libmpv player per KPlayer, its events turned into KPlayerValues.
class MpvPlayerDriver : public KPlayerDriver
{
    Q_OBJECT
public:
    // `extraOptions` are set on the player after ours (tests pass ao=null).
    MpvPlayerDriver(const KPlayerOptions &options, SettingService *settings, MpvOptionList extraOptions = {},
                    QObject *parent = nullptr);
    ~MpvPlayerDriver() override;

    QString driverName() const override { return QStringLiteral("MPV"); }

    QCoro::Task<> initialize() override;
    QCoro::Task<bool> open(KHeaders headers, bool autoPlay, std::optional<KDuration> start, QString url) override;
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> stop() override;
    QCoro::Task<> seekTo(KDuration position) override;
    QCoro::Task<> setSpeed(double rate) override;
    QCoro::Task<> setVolume(double volume) override;

    std::optional<QList<KVideoTrack>> getVideoTracks() const override;
    std::optional<QList<KAudioTrack>> getAudioTracks() const override;
    std::optional<QList<KSubtitleTrack>> getSubtitleTracks() const override;
    std::optional<KAudioTrack> getCurrentAudioTrack() const override;
    std::optional<KSubtitleTrack> getCurrentSubtitleTrack() const override;
    QCoro::Task<> setAudioTrack(KAudioTrack track) override;
    QCoro::Task<> setSubtitleTrack(KSubtitleTrack track) override;

    void dispose() override;

    // The player and its video view; null until initialize() succeeded and after dispose().
    MpvController *player() const { return m_player.get(); }
    MpvVideoViewController *videoController() const { return m_videoController; }
    int subscriptionCount() const { return static_cast<int>(m_subscriptions.size()); }

    // The options the player is created with, in order (before `extraOptions`).
    static MpvOptionList playerOptions();
    // How long an open waits for a video item that is about to attach its render context.
    static constexpr std::chrono::milliseconds kOutputWait{3000};
    // The header list handed to mpv: one "Name: value" entry per header, User-Agent left out
    // (it goes to the "user-agent" property).
    static QStringList headerFields(const KHeaders &headers);

Q_SIGNALS:
    // mpv reported the video output has a new frame configuration; the items redraw.
    void videoReconfigured();

private:
    // The options that come from the settings, given when the player is made.
    MpvOptionList settingOptions() const;
    void subscribeStreams();
    void onProperty(MpvProperty id, const QVariant &value);
    void onStartFile(qint64 entry);
    void onFileLoaded();
    void onEndFile(int reason, int error, qint64 entry);
    // Ends the wait of an open that no longer matters.
    void supersedeOpen();
    void publishPlaying(bool playing);
    void updateAspectRatio();
    // `text` followed by the masked address of the latest open.
    QString namingAddress(const QString &text) const;
    QList<QVariantMap> tracksOfType(const QString &type) const;
    QVariantMap selectedTrack(const QString &type) const;
    QCoro::Task<> selectTrack(QByteArray property, QString type, std::optional<QString> id);

    SettingService *m_settings;
    MpvOptionList m_extraOptions;
    std::unique_ptr<MpvController> m_player;
    MpvVideoViewController *m_videoController = nullptr;
    QList<QMetaObject::Connection> m_subscriptions;
    QVariantList m_trackList;
    bool m_fileActive = false;
    bool m_fileLoaded = false;
    bool m_paused = false;
    // The open in progress: its number, the playlist entry it waits for (0 before loadfile
    // answered), and whether that entry expanded into another (a playlist).
    quint64 m_openGeneration = 0;
    qint64 m_currentEntry = 0;
    qint64 m_awaitedEntry = 0;
    // The address of the latest open: end-of-file failures name it (masked), so an owner can
    // tell which address failed.
    QString m_openedUrl;
    bool m_followExpansion = false;
    // The open's wait for its file: true once loaded; false when it ended first, or a later
    // open, a stop or the player's end came first.
    KWaiters<bool> m_fileWaiters{false};
    // The furthest point the current file was sent to by a seek (its end counts as reached).
    KDuration m_seekTarget{0};
};
