/*
 * Puts one player interface over three engine drivers, picked by kind in the constructor. Calls go
 * down to the driver; its values come back through onDriverValue(), which stores them and emits
 * valueChanged until dispose() has run. Volume is on a 0 to 100 scale: it is read from the
 * settings at the start and again after an open, and setVolume() writes it back.
 */
#include "player/kplayer.h"

#include "core/settings/settingservice.h"
#include "player/engines/mdkplayerdriver.h"
#include "player/engines/mpvplayerdriver.h"
#include "player/engines/systemplayerdriver.h"
#include "player/engines/videoplayerplugin.h"

#include <algorithm>

using namespace Qt::StringLiterals;

KPlayer::KPlayer(Deps deps, KPlayerCallbacks callbacks, std::optional<KPlayerOptions> options, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_callbacks(std::move(callbacks))
    , m_lastSeekTime(QDateTime::fromMSecsSinceEpoch(0))
{
    if (options) {
        m_options.kind = options->kind;
        // Unset counts as on, so only an explicit false turns hardware decoding off.
        m_options.hardwareDecoding = options->hardwareDecoding.value_or(true);
        m_options.audioOnly = options->audioOnly;
    } else {
        m_options.hardwareDecoding = true;
    }
    m_value = KPlayerValue().copyWith({.volume = savedVolume()});
    if (!m_deps.plugin) {
        m_ownPlugin = new VideoPlayerPlugin(m_deps.mpvOptions, this);
        m_deps.plugin = m_ownPlugin;
    }
    m_driver = createDriver();
    // The listener and callbacks go in before initialize(), so nothing reported during it is
    // missed.
    m_driver->setValueListener([this](const KPlayerValue &v) { onDriverValue(v); });
    m_driver->setCallbacks(m_callbacks);
    connect(m_driver, &KPlayerDriver::toastRequested, this, &KPlayer::toastRequested);
    if (!qobject_cast<SystemPlayerDriver *>(m_driver))
        m_driver->initialize();
}

KPlayer::~KPlayer()
{
    // The driver is a child object, deleted by ~QObject after the members here are gone, so its
    // listener has to be silenced now.
    if (!m_disposed)
        dispose();
}

KPlayerDriver *KPlayer::createDriver()
{
    // The kind in the options wins over the setting. Any kind other than "MPV" and "MDK", such as
    // "AV", falls through to the system driver.
    const QString kind = m_options.kind ? *m_options.kind
                                        : (m_deps.settings ? m_deps.settings->playerType() : u"MPV"_s);
    if (kind == u"MPV"_s)
        return new MpvPlayerDriver(m_options, m_deps.settings, m_deps.mpvOptions, this);
    if (kind == u"MDK"_s)
        return new MdkPlayerDriver(m_options, m_deps.plugin, m_deps.settings, this);
    return new SystemPlayerDriver(m_options, m_deps.plugin, m_deps.settings, this, m_deps.http);
}

double KPlayer::savedVolume() const
{
    return m_deps.settings ? m_deps.settings->getVolume() : 100.0;
}

QString KPlayer::driverName() const
{
    return m_driver->driverName();
}

void KPlayer::onDriverValue(const KPlayerValue &value)
{
    if (m_disposed)
        return;
    m_value = value;
    Q_EMIT valueChanged(m_value);
}

QCoro::Task<bool> KPlayer::open(KHeaders headers, bool autoPlay, QString url, std::optional<KDuration> start)
{
    // The player may be deleted or disposed while this coroutine is suspended, so both are tested
    // after each wait. self comes first in the test, because m_disposed can only be read while the
    // object exists.
    QPointer<KPlayer> self(this);
    const bool ok = co_await m_driver->open(std::move(headers), autoPlay, start, std::move(url));
    if (!self || m_disposed)
        co_return ok;
    const double volume = savedVolume();
    co_await m_driver->setVolume(volume);
    if (!self || m_disposed)
        co_return ok;
    // Publishes the volume to listeners without waiting for the engine to report it.
    onDriverValue(m_value.copyWith({.volume = volume}));
    co_return ok;
}

QCoro::Task<> KPlayer::play()
{
    return m_driver->play();
}

QCoro::Task<> KPlayer::pause()
{
    return m_driver->pause();
}

QCoro::Task<> KPlayer::stop()
{
    return m_driver->stop();
}

QCoro::Task<> KPlayer::togglePlay()
{
    return m_driver->togglePlay();
}

QCoro::Task<> KPlayer::seekTo(KDuration position)
{
    m_lastSeekTime = QDateTime::currentDateTime();
    return m_driver->seekTo(position);
}

QCoro::Task<> KPlayer::setSpeed(double rate)
{
    return m_driver->setSpeed(rate);
}

void KPlayer::setVolume(double volume)
{
    // For example, 130 is saved and applied as 100, and -5 as 0.
    const double v = std::clamp(volume, 0.0, 100.0);
    if (m_deps.settings)
        m_deps.settings->saveVolume(v);
    // The task is not awaited: QCoro starts it at once, and the new value is published without
    // waiting for the engine.
    m_driver->setVolume(v);
    onDriverValue(m_value.copyWith({.volume = v}));
}

QCoro::Task<> KPlayer::setAudioTrack(KAudioTrack track)
{
    return m_driver->setAudioTrack(std::move(track));
}

QCoro::Task<> KPlayer::setSubtitleTrack(KSubtitleTrack track)
{
    return m_driver->setSubtitleTrack(std::move(track));
}

std::optional<QList<KVideoTrack>> KPlayer::getVideoTracks() const
{
    return m_driver->getVideoTracks();
}

std::optional<QList<KAudioTrack>> KPlayer::getAudioTracks() const
{
    return m_driver->getAudioTracks();
}

std::optional<QList<KSubtitleTrack>> KPlayer::getSubtitleTracks() const
{
    return m_driver->getSubtitleTracks();
}

std::optional<KAudioTrack> KPlayer::getCurrentAudioTrack() const
{
    return m_driver->getCurrentAudioTrack();
}

std::optional<KSubtitleTrack> KPlayer::getCurrentSubtitleTrack() const
{
    return m_driver->getCurrentSubtitleTrack();
}

void KPlayer::dispose()
{
    if (m_disposed)
        return;
    // Set before the driver is disposed, so onDriverValue() ignores values reported during that
    // call.
    m_disposed = true;
    m_driver->dispose();
    disconnect(this, &KPlayer::valueChanged, nullptr, nullptr);
    disconnect(this, &KPlayer::toastRequested, nullptr, nullptr);
}
