#pragma once

#include "player/api/kplayerdriver.h"
#include "player/engines/kvideocontroller.h"
#include "player/engines/videoplayerplugin.h"

#include <QMetaObject>
#include <QPointer>

#include <memory>

class SettingService;

// What the two plugin engines share: one plugin controller per opened media, its state mapped
// to KPlayerValues on every change. The subclasses fill in where they differ.
class PluginPlayerDriver : public KPlayerDriver
{
    Q_OBJECT
public:
    // `settings` decides the certificate check ("is_https_verify"); checked when null.
    PluginPlayerDriver(const KPlayerOptions &options, VideoPlayerPlugin *plugin, SettingService *settings = nullptr,
                       QObject *parent = nullptr);
    ~PluginPlayerDriver() override;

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

    // The current controller; null before the first open and after a stop.
    KVideoController *controller() const { return m_controller.get(); }
    VideoPlayerPlugin *plugin() const { return m_plugin; }

    // Largest end of the buffered ranges, or `previous` when there are none.
    static KDuration bufferedEnd(const KControllerState &state, KDuration previous);
    // Buffering only while the position (whole seconds) has caught up with the buffered end.
    static bool isBufferingAt(const KControllerState &state, KDuration buffered);

Q_SIGNALS:
    // The controller was replaced or dropped; the video items follow.
    void controllerChanged();

protected:
    virtual KControllerSource::View viewType() const = 0;
    virtual bool waitsForOldController() const = 0;
    virtual bool waitsAfterReady() const = 0;
    virtual QString readyLine(std::optional<KDuration> start) const = 0;
    // An initialisation that threw; answers what reaches the owner.
    virtual void onInitializeFailed(const QString &error) = 0;
    virtual bool completedFrom(const KControllerState &state) const = 0;
    virtual bool errorClearedOnCompletion() const = 0;

private:
    void onControllerValue();
    void detachController();

    QPointer<VideoPlayerPlugin> m_plugin;
    SettingService *m_settings;
    std::unique_ptr<KVideoController> m_controller;
    QMetaObject::Connection m_listener;
    // Every open, stop and dispose counts up: an open that finds another number after a wait
    // has been overtaken and returns false.
    quint64 m_openGeneration = 0;
};
