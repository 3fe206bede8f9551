/*
 * Exposes an MprisBridge on D-Bus as two Qt adaptors, one per interface. Property reads are
 * answered from the bridge's current state or from constants. Transport calls become signals of
 * the bridge, while volume, seeking and raising go through its methods. Both adaptors hold a plain
 * pointer to the bridge, which has to outlive them.
 */
#pragma once

#include "core/platform/mprisbridge.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

// org.mpris.MediaPlayer2 over an MprisBridge.
class MprisRootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    // `object` becomes the parent: it is the object registered on the bus, and deleting it deletes
    // the adaptor too.
    MprisRootAdaptor(QObject *object, MprisBridge *bridge)
        : QDBusAbstractAdaptor(object)
        , m_bridge(bridge)
    {
    }

    QString identity() const { return QStringLiteral("Tavolen"); }
    QString desktopEntry() const { return QStringLiteral("tavolen"); }
    bool canRaise() const { return true; }
    // Goes with the empty Quit() below.
    bool canQuit() const { return false; }
    bool hasTrackList() const { return false; }
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public Q_SLOTS:
    // Slots are exported under their C++ names, so the capital letters are part of the D-Bus
    // interface.
    void Raise() { m_bridge->raise(); }
    void Quit() {}

private:
    MprisBridge *m_bridge;
};

// org.mpris.MediaPlayer2.Player over an MprisBridge.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ minimumRate)
    Q_PROPERTY(double MaximumRate READ maximumRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canControl)
    Q_PROPERTY(bool CanGoPrevious READ canControl)
    Q_PROPERTY(bool CanPlay READ canControl)
    Q_PROPERTY(bool CanPause READ canControl)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ alwaysTrue)
public:
    MprisPlayerAdaptor(QObject *object, MprisBridge *bridge)
        : QDBusAbstractAdaptor(object)
        , m_bridge(bridge)
    {
        // Signal to signal: announceSeek() emits the bridge's seeked, and this adaptor's Seeked
        // carries it to the bus.
        connect(bridge, &MprisBridge::seeked, this, &MprisPlayerAdaptor::Seeked);
    }

    QString playbackStatus() const { return m_bridge->playbackStatus(); }
    double rate() const { return m_bridge->playback().rate; }
    // Writes of the rate are ignored: the speed is chosen in the program.
    void setRate(double) {}
    // The two limits are only reported; rate() is not clamped to them.
    double minimumRate() const { return 0.1; }
    double maximumRate() const { return 5.0; }
    QVariantMap metadata() const { return m_bridge->metadata(); }
    double volume() const { return m_bridge->playback().volume; }
    void setVolume(double volume) { m_bridge->writeVolume(volume); }
    qlonglong position() const { return m_bridge->positionUs(); }
    // Backs four properties, so next, previous, play and pause become available together.
    bool canControl() const { return m_bridge->playback().controllable; }
    bool canSeek() const
    {
        // Tests whether a length is known, not its value. MprisBridge::playerProperties() repeats
        // this condition for change signals, so the two must stay in step.
        return m_bridge->playback().controllable && m_bridge->track() && m_bridge->track()->lengthUs;
    }
    // CanControl stays fixed and is absent from playerProperties(); a player that cannot be
    // controlled shows in the other Can properties.
    bool alwaysTrue() const { return true; }

public Q_SLOTS:
    // The transport slots only ask. The reported status changes once setPlayback() is called on
    // the bridge.
    void Play() { Q_EMIT m_bridge->playRequested(); }
    void Pause() { Q_EMIT m_bridge->pauseRequested(); }
    void PlayPause() { Q_EMIT m_bridge->playPauseRequested(); }
    void Stop() { Q_EMIT m_bridge->stopRequested(); }
    void Next() { Q_EMIT m_bridge->nextRequested(); }
    void Previous() { Q_EMIT m_bridge->previousRequested(); }
    // Seek takes an offset from the current position, SetPosition an absolute position tied to a
    // track; both are in microseconds.
    void Seek(qlonglong offset) { m_bridge->seekBy(offset); }
    void SetPosition(const QDBusObjectPath &trackId, qlonglong position) { m_bridge->setPosition(trackId, position); }
    void OpenUri(const QString &) {}

Q_SIGNALS:
    void Seeked(qlonglong Position);

private:
    MprisBridge *m_bridge;
};
