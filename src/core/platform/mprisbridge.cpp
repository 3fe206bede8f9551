/*
 * Publishes the player on the session bus and turns client requests into hook calls and signals.
 * m_busName doubles as the registered flag that start(), stop(), publishChanges() and
 * announceSeek() test. setPlayback() and setTrack() store their state even while unregistered.
 * Once registered, publishChanges() compares a fresh property map with m_published, the previous
 * one, and signals the differences.
 */
#include "core/platform/mprisbridge.h"

#include "core/log/applogger.h"
#include "core/platform/mprisadaptors.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
const QString kObjectPath = u"/org/mpris/MediaPlayer2"_s;
const QString kBusName = u"org.mpris.MediaPlayer2.tavolen"_s;
const QString kPlayerInterface = u"org.mpris.MediaPlayer2.Player"_s;
// The path MPRIS reserves for "no current track".
const QString kNoTrack = u"/org/mpris/MediaPlayer2/TrackList/NoTrack"_s;
} // namespace

MprisBridge::MprisBridge(Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
{
}

MprisBridge::~MprisBridge()
{
    stop();
}

QString MprisBridge::trackIdFor(const QString &id)
{
    // An object path allows only letters, digits and underscores between slashes, which an
    // arbitrary id may break. Sixteen bytes of the hash give 32 hex digits, and the same id gives
    // the same path, as setPosition() needs.
    const QByteArray hash = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).left(16);
    return u"/org/tavolen/track/"_s + QString::fromLatin1(hash.toHex());
}

bool MprisBridge::start()
{
    if (isRegistered())
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        AppLogger::warning(u"Media controls are off: no session bus ("_s + bus.lastError().message() + u')');
        return false;
    }
    // The object the two interfaces hang on; the bridge itself stays free of the bus's adaptors.
    m_root = new QObject(this);
    // Both adaptors are children of m_root, so deleting it is all the cleanup they need.
    new MprisRootAdaptor(m_root, this);
    new MprisPlayerAdaptor(m_root, this);
    // The object is registered before the name, so a client that sees the name appear finds the
    // object in place.
    if (!bus.registerObject(kObjectPath, m_root, QDBusConnection::ExportAdaptors)) {
        AppLogger::warning(u"Media controls are off: "_s + kObjectPath + u" is taken"_s);
        delete m_root;
        m_root = nullptr;
        return false;
    }
    QString name = kBusName;
    if (!bus.registerService(name)) {
        // With process id 4242 the fallback is "org.mpris.MediaPlayer2.tavolen.instance4242".
        name = kBusName + u".instance"_s + QString::number(QCoreApplication::applicationPid());
        if (!bus.registerService(name)) {
            AppLogger::warning(u"Media controls are off: no bus name ("_s + bus.lastError().message() + u')');
            // Undone by hand: m_busName is still empty here, so stop() would return early.
            bus.unregisterObject(kObjectPath);
            delete m_root;
            m_root = nullptr;
            return false;
        }
    }
    m_busName = name;
    // The baseline for publishChanges(): the first signal carries only what changed after
    // registration.
    m_published = playerProperties();
    AppLogger::debug(u"Media controls on the session bus as "_s + m_busName);
    return true;
}

void MprisBridge::stop()
{
    if (!isRegistered())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(m_busName);
    bus.unregisterObject(kObjectPath);
    m_busName.clear();
    delete m_root;
    m_root = nullptr;
}

QVariantMap MprisBridge::metadata() const
{
    QVariantMap m;
    if (!m_track) {
        m.insert(u"mpris:trackid"_s, QVariant::fromValue(QDBusObjectPath(kNoTrack)));
        return m;
    }
    m.insert(u"mpris:trackid"_s, QVariant::fromValue(QDBusObjectPath(trackIdFor(m_track->id))));
    if (m_track->lengthUs)
        m.insert(u"mpris:length"_s, QVariant::fromValue(qlonglong(*m_track->lengthUs)));
    if (!m_track->title.isEmpty())
        m.insert(u"xesam:title"_s, m_track->title);
    if (!m_track->album.isEmpty())
        m.insert(u"xesam:album"_s, m_track->album);
    // MPRIS defines the artist as a list of strings, hence the list around a single name.
    if (!m_track->artist.isEmpty())
        m.insert(u"xesam:artist"_s, QStringList{m_track->artist});
    if (!m_track->artUrl.isEmpty())
        m.insert(u"mpris:artUrl"_s, m_track->artUrl);
    return m;
}

QString MprisBridge::playbackStatus() const
{
    switch (m_playback.status) {
    case MprisPlayback::Status::Playing:
        return u"Playing"_s;
    case MprisPlayback::Status::Paused:
        return u"Paused"_s;
    case MprisPlayback::Status::Stopped:
        break;
    }
    return u"Stopped"_s;
}

qint64 MprisBridge::positionUs() const
{
    // A missing hook or a negative answer reads as 0.
    return m_hooks.positionUs ? std::max<qint64>(0, m_hooks.positionUs()) : 0;
}

// The keys must equal the property names of MprisPlayerAdaptor, since clients match change signals
// to properties by name.
QVariantMap MprisBridge::playerProperties() const
{
    const bool controllable = m_playback.controllable;
    return {
        {u"PlaybackStatus"_s, playbackStatus()},
        {u"Rate"_s, m_playback.rate},
        {u"Metadata"_s, metadata()},
        {u"Volume"_s, m_playback.volume},
        {u"CanGoNext"_s, controllable},
        {u"CanGoPrevious"_s, controllable},
        {u"CanPlay"_s, controllable},
        {u"CanPause"_s, controllable},
        {u"CanSeek"_s, controllable && m_track && m_track->lengthUs.has_value()},
    };
}

void MprisBridge::publishChanges()
{
    if (!isRegistered())
        return;
    const QVariantMap now = playerProperties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // Metadata counts as one value, so a new title alone resends the whole map.
        if (m_published.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    m_published = now;
    if (changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, u"org.freedesktop.DBus.Properties"_s,
                                                     u"PropertiesChanged"_s);
    // The arguments are the interface, the changed values and the names of invalidated properties,
    // here none.
    signal << kPlayerInterface << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
    ++m_propertiesChanged;
}

void MprisBridge::setPlayback(const MprisPlayback &playback)
{
    if (playback == m_playback)
        return;
    m_playback = playback;
    publishChanges();
}

void MprisBridge::setTrack(const std::optional<MprisTrack> &track)
{
    if (track == m_track)
        return;
    m_track = track;
    publishChanges();
}

void MprisBridge::announceSeek(qint64 positionUs)
{
    if (isRegistered())
        Q_EMIT seeked(std::max<qint64>(0, positionUs));
}

void MprisBridge::raise()
{
    if (m_hooks.raise)
        m_hooks.raise();
}

void MprisBridge::writeVolume(double volume)
{
    if (m_hooks.setVolume)
        m_hooks.setVolume(std::clamp(volume, 0.0, 1.0));
}

void MprisBridge::seekBy(qint64 offsetUs)
{
    if (!m_playback.controllable || !m_track)
        return;
    // Clamped to the track: at 10 s an offset of -15 s gives 0, and at 195 s of 200 s an offset of
    // +10 s gives 200 s. With an unknown length only the lower bound applies.
    qint64 target = std::max<qint64>(0, positionUs() + offsetUs);
    if (m_track->lengthUs)
        target = std::min(target, *m_track->lengthUs);
    Q_EMIT seekRequested(target);
}

void MprisBridge::setPosition(const QDBusObjectPath &trackId, qint64 positionUs)
{
    // The track id guards against a late request: one meant for the previous track no longer
    // matches and is dropped.
    if (!m_playback.controllable || !m_track || trackId.path() != trackIdFor(m_track->id))
        return;
    // Positions outside the track are ignored, not clamped as in seekBy(). Both 0 and the exact
    // length are accepted; an unknown length rejects every position.
    if (positionUs < 0 || !m_track->lengthUs || positionUs > *m_track->lengthUs)
        return;
    Q_EMIT seekRequested(positionUs);
}
