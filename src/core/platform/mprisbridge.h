#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class QDBusObjectPath;

// The item that plays, as the desktop's media controls get it.
struct MprisTrack
{
    // Tells items apart; only a hash of it leaves the program (see MprisBridge::trackIdFor).
    QString id;
    QString title;
    QString album;
    QString artist;
    // Microseconds; absent while unknown.
    std::optional<qint64> lengthUs;
    // A cover address that may be shown to anyone (http(s) without secrets, or a local file).
    QString artUrl;

    bool operator==(const MprisTrack &other) const = default;
};

struct MprisPlayback
{
    enum class Status { Stopped, Playing, Paused };
    Status status = Status::Stopped;
    double rate = 1.0;
    // 0..1.
    double volume = 1.0;
    // Someone plays on the player: the transport commands are offered.
    bool controllable = false;

    bool operator==(const MprisPlayback &other) const = default;
};

// The player as the desktop's media keys, media applets and playerctl see it: an MPRIS2 object
// on the session bus ("/org/mpris/MediaPlayer2", name "org.mpris.MediaPlayer2.tavolen", or
// ".instance<pid>" after it when another process holds that). Property changes are signalled only
// for values that differ from the ones signalled last; the position is read on request and never
// signalled; jumps are told with Seeked. Without a session bus it logs one warning and does nothing.
class MprisBridge : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        // The current position in microseconds.
        std::function<qint64()> positionUs;
        // A volume of 0..1 written by a client.
        std::function<void(double)> setVolume;
        // Brings the window to the front.
        std::function<void()> raise;
    };

    explicit MprisBridge(Hooks hooks, QObject *parent = nullptr);
    ~MprisBridge() override;

    // Registers the object and takes a bus name; false when there is no session bus.
    bool start();
    // Gives the name back and removes the object.
    void stop();
    bool isRegistered() const { return !m_busName.isEmpty(); }
    QString busName() const { return m_busName; }

    void setPlayback(const MprisPlayback &playback);
    void setTrack(const std::optional<MprisTrack> &track);
    // The playback jumped to `positionUs`.
    void announceSeek(qint64 positionUs);

    // "/org/tavolen/track/" and a hex hash of `id`.
    static QString trackIdFor(const QString &id);

    // What the bus reads.
    const MprisPlayback &playback() const { return m_playback; }
    const std::optional<MprisTrack> &track() const { return m_track; }
    QVariantMap metadata() const;
    QString playbackStatus() const;
    qint64 positionUs() const;
    QVariantMap playerProperties() const;

    // The bus's calls.
    void raise();
    void writeVolume(double volume);
    void seekBy(qint64 offsetUs);
    void setPosition(const QDBusObjectPath &trackId, qint64 positionUs);

    // Counts of what was signalled, for the benchmark.
    int propertiesChangedCount() const { return m_propertiesChanged; }

Q_SIGNALS:
    void playRequested();
    void pauseRequested();
    void playPauseRequested();
    void stopRequested();
    void nextRequested();
    void previousRequested();
    // An absolute position, inside 0 and the length.
    void seekRequested(qint64 positionUs);
    // Relayed to the bus by the player interface.
    void seeked(qint64 positionUs);

private:
    void publishChanges();

    Hooks m_hooks;
    MprisPlayback m_playback;
    std::optional<MprisTrack> m_track;
    QVariantMap m_published;
    QString m_busName;
    QObject *m_root = nullptr;
    int m_propertiesChanged = 0;
};
