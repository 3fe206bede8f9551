#pragma once

#include "player/api/kplayerdriver.h"
#include "player/mpv/mpvcontroller.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

class SettingService;
class HttpClientFactory;
class VideoPlayerPlugin;

// The one playback object of the video player, the live player and the audio service. It hides
// the engine chosen by kind, keeps the current KPlayerValue, notifies valueChanged on every change
// and owns the saved volume.
class KPlayer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("KPlayer is created by its owner")
    Q_PROPERTY(KPlayerValue value READ value NOTIFY valueChanged)
    Q_PROPERTY(QString driverName READ driverName CONSTANT)
public:
    // What a player needs from the rest of the program.
    struct Deps
    {
        SettingService *settings = nullptr;
        // Where the plugin engines take their controllers from; one per process in the app. When
        // null the player makes a private one (no MDK registration is shared).
        VideoPlayerPlugin *plugin = nullptr;
        // Extra options for every libmpv player this KPlayer makes (tests pass ao=null).
        MpvOptionList mpvOptions;
        // The client rules of the system engine's header pass-through; its own when null.
        HttpClientFactory *http = nullptr;
    };

    KPlayer(Deps deps, KPlayerCallbacks callbacks, std::optional<KPlayerOptions> options = std::nullopt,
            QObject *parent = nullptr);
    ~KPlayer() override;

    // Opens `url` with request headers; answers false when the engine could not start (the error
    // has reached onError). `start` is where playback begins (0 when absent).
    QCoro::Task<bool> open(KHeaders headers, bool autoPlay, QString url, std::optional<KDuration> start = std::nullopt);
    QCoro::Task<> play();
    QCoro::Task<> pause();
    QCoro::Task<> stop();
    QCoro::Task<> togglePlay();
    QCoro::Task<> seekTo(KDuration position);
    QCoro::Task<> setSpeed(double rate);
    // Clamps to 0..100, saves it under "volume" and applies it to the engine.
    void setVolume(double volume);
    QCoro::Task<> setAudioTrack(KAudioTrack track);
    QCoro::Task<> setSubtitleTrack(KSubtitleTrack track);

    std::optional<QList<KVideoTrack>> getVideoTracks() const;
    std::optional<QList<KAudioTrack>> getAudioTracks() const;
    std::optional<QList<KSubtitleTrack>> getSubtitleTracks() const;
    std::optional<KAudioTrack> getCurrentAudioTrack() const;
    std::optional<KSubtitleTrack> getCurrentSubtitleTrack() const;

    // "MPV", "MDK", or "EXO" for the system engine (also when the kind was "AV").
    QString driverName() const;
    const KPlayerValue &value() const { return m_value; }
    QDateTime lastSeekTime() const { return m_lastSeekTime; }
    const KPlayerOptions &options() const { return m_options; }
    bool isDisposed() const { return m_disposed; }
    KPlayerDriver *driver() const { return m_driver; }

    // Releases the engine without stopping it; no value or callback arrives afterwards.
    void dispose();

Q_SIGNALS:
    void valueChanged(const KPlayerValue &value);
    // A translated message key the owner shows as a toast.
    void toastRequested(const QString &key);

private:
    KPlayerDriver *createDriver();
    void onDriverValue(const KPlayerValue &value);
    double savedVolume() const;

    Deps m_deps;
    KPlayerCallbacks m_callbacks;
    KPlayerOptions m_options;
    KPlayerValue m_value;
    QDateTime m_lastSeekTime;
    bool m_disposed = false;
    VideoPlayerPlugin *m_ownPlugin = nullptr;
    KPlayerDriver *m_driver = nullptr;
};
