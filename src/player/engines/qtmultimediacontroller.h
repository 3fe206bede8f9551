#pragma once

#include "player/engines/kvideocontroller.h"
#include "player/api/kwaiters.h"
#include "player/mpv/mpvcontroller.h"

#include <QMediaPlayer>
#include <QVideoFrame>

class MpvMediaProbe;
class QAudioOutput;
class QVideoSink;

// The system platform's controller: Qt Multimedia (its GStreamer backend). It has no media info
// and no track selection of its own, and it cannot send request headers.
class QtMultimediaController : public KVideoController
{
    Q_OBJECT
public:
    // `probeOptions` go to the libmpv probe that reads the sample aspect (tests pass ao=null).
    explicit QtMultimediaController(KControllerSource source, MpvOptionList probeOptions = {},
                                    QObject *parent = nullptr);
    ~QtMultimediaController() override;

    QCoro::Task<InitResult> initialize() override;
    KControllerState state() const override;
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> seekTo(KDuration position) override;
    QCoro::Task<> setPlaybackSpeed(double speed) override;
    QCoro::Task<> setVolume(double volume) override;
    QCoro::Task<> dispose() override;

    std::optional<KMediaInfo> mediaInfo() const override { return std::nullopt; }
    std::optional<QList<int>> activeAudioTracks() const override { return std::nullopt; }
    std::optional<QList<int>> activeSubtitleTracks() const override { return std::nullopt; }
    bool setActiveAudioTracks(const QList<int> &) override { return false; }
    bool setActiveSubtitleTracks(const QList<int> &) override { return false; }
    bool addExternalAudio(const QString &) override { return false; }
    bool addExternalSubtitle(const QString &) override { return false; }
    QImage currentFrame() const override;

    // The text an open fails with when the address needs request headers.
    static QString headersUnsupportedError();

private:
    void onStatus(QMediaPlayer::MediaStatus status);
    void settle();
    void settleLater();

    KControllerSource m_source;
    MpvOptionList m_probeOptions;
    // Qt Multimedia reports the stored picture size only; the probe tells its display shape,
    // and why an address failed when GStreamer does not say.
    std::unique_ptr<MpvMediaProbe> m_probe;
    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_audio = nullptr;
    QVideoSink *m_sink = nullptr;
    QVideoFrame m_frame;
    QSize m_videoSize;
    mutable QImage m_image;
    mutable bool m_imageStale = false;
    double m_volume = 1.0;
    bool m_loaded = false;
    bool m_settled = false;
    KWaiters<bool> m_settleWaiters{false};
};

class QtMultimediaPlatform : public KVideoPlatform
{
public:
    explicit QtMultimediaPlatform(MpvOptionList probeOptions = {})
        : m_probeOptions(std::move(probeOptions))
    {
    }
    QString name() const override { return QStringLiteral("system"); }
    std::unique_ptr<KVideoController> createController(const KControllerSource &source) override
    {
        return std::make_unique<QtMultimediaController>(source, m_probeOptions);
    }

private:
    MpvOptionList m_probeOptions;
};
