#pragma once

#include "player/kplayerdriver.h"
#include "player/mpvcontroller.h"

#include <QMetaObject>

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
    // The header list handed to mpv: one "Name: value" entry per header, User-Agent left out
    // (it goes to the "user-agent" property).
    static QStringList headerFields(const KHeaders &headers);

Q_SIGNALS:
    // mpv reported the video output has a new frame configuration; the items redraw.
    void videoReconfigured();

private:
    void setMpvProperties();
    void subscribeStreams();
    void onProperty(MpvProperty id, const QVariant &value);
    void onEndFile(int reason, int error);
    void publishPlaying(bool playing);
    void updateAspectRatio();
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
    bool m_paused = false;
};
