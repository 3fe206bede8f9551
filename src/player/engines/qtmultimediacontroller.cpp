/*
 * Plays one media through QMediaPlayer, while an MpvMediaProbe reads the same address for what the
 * player does not tell: the display shape and the reason of a failure. initialize() builds both
 * and waits until a status change, an error or a disposal calls settle(). After that the signals
 * of player, sink and probe are passed on as changed or frameChanged, and state() reads a fresh
 * snapshot from the objects each time. A null m_player marks the time before initialize() and
 * after dispose(), and the commands check for it.
 */
#include "player/engines/qtmultimediacontroller.h"

#include "player/mpv/mpvmediaprobe.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaTimeRange>
#include <QVideoSink>

#include <cmath>

using namespace Qt::StringLiterals;

QtMultimediaController::QtMultimediaController(KControllerSource source, MpvOptionList probeOptions, QObject *parent)
    : KVideoController(parent)
    , m_source(std::move(source))
    , m_probeOptions(std::move(probeOptions))
{
}

// The player is deleted and its pointer cleared before settle(), because a resumed initialize()
// tests m_player first and then returns without using it.
QtMultimediaController::~QtMultimediaController()
{
    delete m_player;
    m_player = nullptr;
    // An initialisation still waiting returns now.
    settle();
    m_probe.reset();
}

void QtMultimediaController::settleLater()
{
    // The player takes seeks and plays only once its own status change has been handled.
    if (!m_settled)
        QMetaObject::invokeMethod(this, &QtMultimediaController::settle, Qt::QueuedConnection);
}

void QtMultimediaController::settle()
{
    // Set before the waiters are resolved, so an initialize() that gets to its check later does
    // not wait at all.
    m_settled = true;
    m_settleWaiters.resolve(true);
}

QString QtMultimediaController::headersUnsupportedError()
{
    return u"The system player cannot send the request headers this address needs; choose the MPV or MDK player."_s;
}

QCoro::Task<KVideoController::InitResult> QtMultimediaController::initialize()
{
    // Refused before a player exists, so state() stays at its defaults.
    if (m_source.kind == KControllerSource::Kind::Network && !m_source.headers.isEmpty())
        co_return InitResult{.threw = true, .error = headersUnsupportedError()};
    m_player = new QMediaPlayer(this);
    m_sink = new QVideoSink(this);
    m_player->setVideoSink(m_sink);
    // Without a sound device GStreamer's audio sink would fail the whole pipeline.
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        // Without a device m_audio stays null, and m_volume alone remembers the volume.
        m_audio = new QAudioOutput(this);
        m_audio->setVolume(static_cast<float>(m_volume));
        m_player->setAudioOutput(m_audio);
    }
    // Keeps the frame and only marks the image stale; the conversion waits until currentFrame()
    // asks. An invalid frame leaves the last known size in place, and a new size also counts as a
    // state change.
    connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
        m_frame = frame;
        m_imageStale = true;
        const bool resized = frame.isValid() && frame.size() != m_videoSize;
        if (frame.isValid())
            m_videoSize = frame.size();
        Q_EMIT frameChanged();
        if (resized)
            Q_EMIT changed();
    });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &QtMultimediaController::onStatus);
    // An error must settle too, or initialize() would go on waiting for media that never loads.
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this] {
        settleLater();
        Q_EMIT changed();
    });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &KVideoController::changed);
    connect(m_player, &QMediaPlayer::positionChanged, this, &KVideoController::changed);
    connect(m_player, &QMediaPlayer::durationChanged, this, &KVideoController::changed);
    connect(m_player, &QMediaPlayer::playbackRateChanged, this, &KVideoController::changed);
    connect(m_player, &QMediaPlayer::bufferProgressChanged, this, &KVideoController::changed);

    const QUrl url = m_source.kind == KControllerSource::Kind::Network ? m_source.url
                                                                       : QUrl::fromLocalFile(m_source.path);
    m_probe = std::make_unique<MpvMediaProbe>(url.toString(), m_source.verifyCertificates, m_probeOptions);
    // The size in state() depends on the probe, so its end is a state change.
    connect(m_probe.get(), &MpvMediaProbe::done, this, &KVideoController::changed);
    m_probe->start();
    m_player->setSource(url);
    // Loaded, failed, or disposed first.
    if (!m_settled)
        co_await m_settleWaiters.wait();
    // A successful load does not wait for the probe; only a failure does, so that state() can add
    // the reason to the error.
    if (!m_player || !m_probe || (m_loaded && m_player->error() == QMediaPlayer::NoError))
        co_return InitResult{};
    // Failed: the probe's reading of the address names the reason where GStreamer does not.
    if (!m_probe->result().done) {
        auto probed = m_probe->finished();
        co_await std::move(probed);
    }
    co_return InitResult{};
}

// m_loaded stays true once set, so a later status does not undo it. Invalid media settles without
// setting it, which leaves the state uninitialised.
void QtMultimediaController::onStatus(QMediaPlayer::MediaStatus status)
{
    switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
    case QMediaPlayer::StalledMedia:
    case QMediaPlayer::EndOfMedia:
        m_loaded = true;
        break;
    default:
        break;
    }
    if (m_loaded || status == QMediaPlayer::InvalidMedia)
        settleLater();
    Q_EMIT changed();
}

KControllerState QtMultimediaController::state() const
{
    KControllerState s;
    if (!m_player)
        return s;
    const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
    // An error after loading turns this false again.
    s.initialized = m_loaded && m_player->error() == QMediaPlayer::NoError;
    s.playing = m_player->playbackState() == QMediaPlayer::PlayingState;
    s.completed = status == QMediaPlayer::EndOfMedia;
    s.buffering = status == QMediaPlayer::BufferingMedia || status == QMediaPlayer::StalledMedia;
    // Counts pass unconverted in both directions, here and in seekTo(), so a KDuration count has
    // to be the milliseconds QMediaPlayer uses.
    s.position = KDuration(m_player->position());
    s.duration = KDuration(m_player->duration());
    const QMediaTimeRange ranges = m_player->bufferedTimeRange();
    for (const QMediaTimeRange::Interval &i : ranges.intervals())
        s.buffered.append({KDuration(i.start()), KDuration(i.end())});
    s.volume = m_audio ? static_cast<double>(m_audio->volume()) : m_volume;
    s.speed = m_player->playbackRate();
    // QVideoSink::videoSize() can block on GStreamer's streaming thread; use the frames' size,
    // shown in the shape the container gives (Qt Multimedia drops the sample aspect). Until the
    // probe has told that shape, the size is not known: frames can come first on a busy machine.
    if (m_videoSize.isValid() && !m_videoSize.isEmpty() && (!m_probe || m_probe->result().done)) {
        s.size = QSizeF(m_videoSize);
        const QSizeF shown = m_probe ? m_probe->result().displaySize : QSizeF();
        // The height is kept and the width follows the display shape: 720x576 frames with a
        // displaySize of 1024x576 become 576 * 1024 / 576 = 1024 wide.
        if (shown.width() > 0 && shown.height() > 0)
            s.size.setWidth(std::round(s.size.height() * shown.width() / shown.height()));
    }
    // The probe's reason goes in brackets after the player's text, and the whole line passes
    // through redactLine() before it is published.
    if (m_player->error() != QMediaPlayer::NoError) {
        QString text = m_player->errorString().isEmpty() ? u"playback failed"_s : m_player->errorString();
        const QString reason = m_probe ? m_probe->result().failure : QString();
        if (!reason.isEmpty())
            text += u" ("_s + reason + u")"_s;
        s.error = MpvController::redactLine(text);
    }
    return s;
}

// Converts at most once per frame, so repainting the same frame reuses the image.
QImage QtMultimediaController::currentFrame() const
{
    if (m_imageStale) {
        m_image = m_frame.toImage();
        m_imageStale = false;
    }
    return m_image;
}

QCoro::Task<> QtMultimediaController::play()
{
    if (m_player)
        m_player->play();
    co_return;
}

QCoro::Task<> QtMultimediaController::pause()
{
    if (m_player)
        m_player->pause();
    co_return;
}

QCoro::Task<> QtMultimediaController::seekTo(KDuration position)
{
    if (m_player)
        m_player->setPosition(position.count());
    co_return;
}

QCoro::Task<> QtMultimediaController::setPlaybackSpeed(double speed)
{
    if (m_player)
        m_player->setPlaybackRate(speed);
    co_return;
}

// Kept in m_volume as well, so a volume set before initialize() is applied when the audio output
// is created. The change is announced here because no signal of the output is connected.
QCoro::Task<> QtMultimediaController::setVolume(double volume)
{
    m_volume = volume;
    if (m_audio)
        m_audio->setVolume(static_cast<float>(volume));
    Q_EMIT changed();
    co_return;
}

QCoro::Task<> QtMultimediaController::dispose()
{
    if (m_player) {
        m_player->stop();
        // The player's own signals lead to changed, so this call may come from inside one of them;
        // deleteLater() lets that signal finish first.
        m_player->deleteLater();
        m_player = nullptr;
    }
    // Comes after m_player is cleared, so that a waiting initialize() returns early.
    settle();
    m_probe.reset();
    m_frame = QVideoFrame();
    // With both cleared, currentFrame() gives a null image whether or not the stale mark is set.
    m_image = QImage();
    co_return;
}
