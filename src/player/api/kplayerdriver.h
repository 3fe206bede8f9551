#pragma once

#include "player/api/kplayeroptions.h"
#include "player/api/kplayervalue.h"
#include "player/api/ktracks.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>

#include <functional>
#include <optional>

using KHeaders = QMap<QString, QString>;

// The contract of one playback engine behind KPlayer. Every engine event ends in setValue(),
// which hands the new value to the value listener. Operations on an engine without a player or
// controller do nothing and complete; track queries never fail.
class KPlayerDriver : public QObject
{
    Q_OBJECT
public:
    using ValueListener = std::function<void(const KPlayerValue &)>;

    KPlayerDriver(const KPlayerOptions &options, QObject *parent = nullptr);
    ~KPlayerDriver() override;

    // "MPV", "MDK" or "EXO" (the system engine, also for "AV").
    virtual QString driverName() const = 0;

    virtual QCoro::Task<> initialize();
    // Completes when the media is opened and playing (autoPlay) or paused at `start`. Answers
    // false when the engine could not start; the error has then reached value().error and the
    // onError callback.
    virtual QCoro::Task<bool> open(KHeaders headers, bool autoPlay, std::optional<KDuration> start, QString url) = 0;
    virtual QCoro::Task<> play() = 0;
    virtual QCoro::Task<> pause() = 0;
    virtual QCoro::Task<> stop() = 0;
    virtual QCoro::Task<> seekTo(KDuration position) = 0;
    virtual QCoro::Task<> setSpeed(double rate) = 0;
    // 0..100; each engine scales it to its own range.
    virtual QCoro::Task<> setVolume(double volume) = 0;

    // None while the engine has no player (mpv); otherwise a list, possibly empty.
    virtual std::optional<QList<KVideoTrack>> getVideoTracks() const = 0;
    virtual std::optional<QList<KAudioTrack>> getAudioTracks() const = 0;
    virtual std::optional<QList<KSubtitleTrack>> getSubtitleTracks() const = 0;
    // None without a player; the empty record when no track is current.
    virtual std::optional<KAudioTrack> getCurrentAudioTrack() const = 0;
    virtual std::optional<KSubtitleTrack> getCurrentSubtitleTrack() const = 0;
    virtual QCoro::Task<> setAudioTrack(KAudioTrack track) = 0;
    virtual QCoro::Task<> setSubtitleTrack(KSubtitleTrack track) = 0;

    // Releases the player or controller without stopping first; no listener is called afterwards.
    virtual void dispose();

    QCoro::Task<> togglePlay();

    const KPlayerOptions &options() const { return m_options; }
    const KPlayerValue &value() const { return m_value; }
    void setValueListener(ValueListener listener) { m_valueListener = std::move(listener); }
    void setCallbacks(std::optional<KPlayerCallbacks> callbacks) { m_callbacks = std::move(callbacks); }
    const std::optional<KPlayerCallbacks> &callbacks() const { return m_callbacks; }
    bool isDisposed() const { return m_disposed; }

    // Stores the value and passes it to the listener.
    void setValue(const KPlayerValue &value);
    // Publishes a new duration; the first non-zero one marks the value initialized. Calls onDuration.
    void setDuration(KDuration duration);

    // Whether an end of the media at `position` is its real end: the duration is unknown (live),
    // or the position is within 2 s (or 2 %) of it. Anything earlier is a stream cut short.
    static bool isAtEnd(KDuration position, KDuration duration);
    // `target` kept inside 0..duration (0..infinity while the duration is unknown).
    static KDuration clampToMedia(KDuration target, KDuration duration);

Q_SIGNALS:
    // A translated message key the owner should show as a toast ("play_fail", "decoder_fail").
    void toastRequested(const QString &key);

protected:
    // Publishes `error` and calls onError unless it repeats the current error.
    void reportError(const QString &error);
    void callPlayingChanged(bool playing);
    void callCompleted();
    void callPosition(KDuration position);
    void callError(const QString &error);

private:
    KPlayerOptions m_options;
    ValueListener m_valueListener;
    std::optional<KPlayerCallbacks> m_callbacks;
    KPlayerValue m_value;
    bool m_disposed = false;
};
