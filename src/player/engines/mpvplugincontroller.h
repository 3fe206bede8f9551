#pragma once

#include "player/engines/kvideocontroller.h"
#include "player/api/kwaiters.h"
#include "player/mpv/mpvcontroller.h"
#include "player/mpv/mpvsoftwarerenderer.h"
#include "player/engines/videoplayerplugin.h"

#include <memory>

// The MDK platform of this build: the mdk engine is not available, so each controller is a
// libmpv player of its own, with the option map translated to mpv options. Track numbers are the
// container stream index - 1, for selection as for the media info.
class MpvPluginController : public KVideoController
{
    Q_OBJECT
public:
    MpvPluginController(KControllerSource source, MpvOptionList options, QObject *parent = nullptr);
    ~MpvPluginController() override;

    QCoro::Task<InitResult> initialize() override;
    KControllerState state() const override { return m_state; }
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> seekTo(KDuration position) override;
    QCoro::Task<> setPlaybackSpeed(double speed) override;
    QCoro::Task<> setVolume(double volume) override;
    QCoro::Task<> dispose() override;

    std::optional<KMediaInfo> mediaInfo() const override;
    std::optional<QList<int>> activeAudioTracks() const override;
    std::optional<QList<int>> activeSubtitleTracks() const override;
    bool setActiveAudioTracks(const QList<int> &tracks) override;
    bool setActiveSubtitleTracks(const QList<int> &tracks) override;
    bool addExternalAudio(const QString &url) override;
    bool addExternalSubtitle(const QString &url) override;
    QImage currentFrame() const override { return m_frame; }

    // mpv options for an MDK option map.
    static MpvOptionList translateOptions(const MdkOptionMap &map);

private Q_SLOTS:
    void renderFrame();

private:
    void onProperty(MpvProperty id, const QVariant &value);
    // The first file load finished or failed: initialize() goes on.
    void settle();
    void onEndReached();
    int trackNumber(const QVariantMap &track) const;
    std::optional<QList<int>> activeOf(const QString &type) const;
    bool selectNumber(const char *property, const QString &type, const QList<int> &tracks);

    KControllerSource m_source;
    MpvOptionList m_options;
    std::unique_ptr<MpvController> m_player;
    std::unique_ptr<MpvSoftwareRenderer> m_renderer;
    KControllerState m_state;
    QVariantList m_trackList;
    QImage m_frame;
    bool m_renderQueued = false;
    bool m_loaded = false;
    bool m_settled = false;
    KWaiters<bool> m_settleWaiters{false};
};

class MpvPluginPlatform : public KVideoPlatform
{
public:
    MpvPluginPlatform(const MdkOptionMap &map, MpvOptionList extra);
    QString name() const override { return QStringLiteral("MDK"); }
    std::unique_ptr<KVideoController> createController(const KControllerSource &source) override;

private:
    MpvOptionList m_options;
};
