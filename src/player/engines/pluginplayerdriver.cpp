/*
 * Turns plugin controllers into a player driver. open() makes one controller per media,
 * initialises it, seeks, and plays or pauses it; from then on its changed signal runs
 * onControllerValue(), which maps the controller's state to a KPlayerValue and calls the owner's
 * callbacks. Commands and track queries go straight to the current controller, and do nothing or
 * give empty results without one. Because open() suspends at several points, it shares
 * m_openGeneration with stop() and dispose() to notice that it was overtaken. All three give up a
 * controller in the same order: listener detached, pointer moved out, asynchronous dispose.
 */
#include "player/engines/pluginplayerdriver.h"

#include "core/log/applogger.h"
#include "core/settings/settingservice.h"
#include "player/engines/videoplayerplugin.h"

#include <QFileInfo>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

// The cast cuts off the fraction, so 12.9 s becomes 12.
qint64 wholeSeconds(KDuration d)
{
    return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

// A missing key gives nullopt; a title that is present but empty comes back as an empty string.
std::optional<QString> titleOf(const KMediaStream &s)
{
    const auto it = s.metadata.constFind(u"title"_s);
    if (it == s.metadata.cend())
        return std::nullopt;
    return *it;
}

std::optional<QString> languageOf(const KMediaStream &s)
{
    const auto it = s.metadata.constFind(u"language"_s);
    if (it == s.metadata.cend())
        return std::nullopt;
    return *it;
}

// Keeps the controller alive until its asynchronous dispose has finished.
QCoro::Task<> disposeController(std::unique_ptr<KVideoController> controller)
{
    // The parameter lives in the coroutine frame, so the controller is deleted only after this
    // wait, even when the caller drops the returned task.
    co_await controller->dispose();
}

} // namespace

PluginPlayerDriver::PluginPlayerDriver(const KPlayerOptions &options, VideoPlayerPlugin *plugin,
                                       SettingService *settings, QObject *parent)
    : KPlayerDriver(options, parent)
    , m_plugin(plugin)
    , m_settings(settings)
{
}

// Disconnects before the members go, so a changed signal sent during the controller's destruction
// cannot reach this object. A controller still held is then deleted by its unique_ptr, without the
// asynchronous dispose.
PluginPlayerDriver::~PluginPlayerDriver()
{
    detachController();
}

// Gaps between ranges do not count: 0-10 s and 30-45 s give 45 s.
KDuration PluginPlayerDriver::bufferedEnd(const KControllerState &state, KDuration previous)
{
    if (state.buffered.isEmpty())
        return previous;
    KDuration end{0};
    for (const auto &range : state.buffered)
        end = std::max(end, range.second);
    return end;
}

// Comparing whole seconds lets a position just short of the end count as caught up: 12.1 s against
// 12.9 s buffered is 12 >= 12, while 11.9 s against 12.1 s is 11 >= 12 and not buffering.
bool PluginPlayerDriver::isBufferingAt(const KControllerState &state, KDuration buffered)
{
    return state.buffering && wholeSeconds(state.position) >= wholeSeconds(buffered);
}

void PluginPlayerDriver::detachController()
{
    if (m_listener)
        disconnect(m_listener);
    // An empty connection makes a second call do nothing.
    m_listener = {};
}

QCoro::Task<bool> PluginPlayerDriver::open(KHeaders headers, bool autoPlay, std::optional<KDuration> start, QString url)
{
    // Taking a new number overtakes an open that is still waiting: its next check fails and it
    // returns false.
    const quint64 generation = ++m_openGeneration;
    // Every wait below may be overtaken by another open, a stop or the player's end.
    const auto current = [this, generation] { return !isDisposed() && generation == m_openGeneration; };
    if (m_controller) {
        // Detached first, so nothing the old controller reports while it is disposed is published
        // as the state of the new media.
        detachController();
        std::unique_ptr<KVideoController> old = std::move(m_controller);
        // m_controller is already null here, so receivers that ask controller() let go of the old
        // one before it is disposed.
        Q_EMIT controllerChanged();
        if (waitsForOldController()) {
            auto disposing = disposeController(std::move(old));
            co_await std::move(disposing);
            if (!current())
                co_return false;
        } else {
            // Not awaited: the coroutine owns the controller and runs on by itself while the new
            // one is created.
            disposeController(std::move(old));
        }
    }
    if (!m_plugin) {
        reportError(u"video player plugin is not available"_s);
        co_return false;
    }
    KControllerSource source;
    // The prefix matches https addresses as well.
    if (url.startsWith(u"http"_s)) {
        source.kind = KControllerSource::Kind::Network;
        source.url = QUrl(url);
    } else {
        source.kind = KControllerSource::Kind::File;
        source.path = url.startsWith(u"file://"_s) ? QUrl(url).toLocalFile() : url;
    }
    source.headers = headers;
    source.view = viewType();
    source.verifyCertificates = m_settings ? m_settings->isHttpsVerify() : true;
    // Stored before the first wait on it, so that a stop, a dispose or another open can find this
    // controller and dispose it.
    m_controller = m_plugin->platform()->createController(source);
    KVideoController *controller = m_controller.get();
    Q_EMIT controllerChanged();
    auto initializing = controller->initialize();
    const KVideoController::InitResult init = co_await std::move(initializing);
    // Still current means the controller is still ours.
    if (!current())
        co_return false;
    // Initialisation fails in two ways: a throw is left to the subclass, while a normal return
    // with an uninitialised state is reported below.
    if (init.threw) {
        onInitializeFailed(init.error);
        co_return false;
    }
    if (!controller->state().initialized) {
        Q_EMIT toastRequested(u"play_fail"_s);
        const std::optional<QString> error = controller->state().error;
        // The owner must not wait for a picture that never comes.
        reportError(error && !error->isEmpty() ? *error : u"the media could not be opened"_s);
        co_return false;
    }
    AppLogger::debug(readyLine(start));
    // Connected only after a successful initialisation, so changes during loading are not
    // published; the call at the end of open() publishes the first state.
    m_listener = connect(controller, &KVideoController::changed, this, &PluginPlayerDriver::onControllerValue);
    const KDuration from = clampToMedia(start.value_or(KDuration(0)), controller->state().duration);
    // The subclass chooses whether the seek must finish before playback starts. Each wait is
    // followed by a check, since the controller may be gone by then.
    if (waitsAfterReady()) {
        auto seeking = controller->seekTo(from);
        co_await std::move(seeking);
        if (!current())
            co_return false;
        auto starting = autoPlay ? controller->play() : controller->pause();
        co_await std::move(starting);
        if (!current())
            co_return false;
    } else {
        // The calls are still made in the order seek, then play or pause, but their completion is
        // not awaited.
        controller->seekTo(from);
        if (autoPlay)
            controller->play();
        else
            controller->pause();
    }
    onControllerValue();
    co_return true;
}

// Publishes the controller's state as one new value, then compares it with the previous value to
// decide which callbacks to make.
void PluginPlayerDriver::onControllerValue()
{
    if (!m_controller)
        return;
    KControllerState s = m_controller->state();
    // Published values stay inside the media, and a size is published only once it is known.
    s.position = clampToMedia(s.position, s.duration);
    s.size = QSizeF(std::max(0.0, s.size.width()), std::max(0.0, s.size.height()));
    // Taken before setValue(), as the comparisons below need the old value.
    const KPlayerValue before = value();
    const KDuration buffered = bufferedEnd(s, before.buffered());
    const bool completed = completedFrom(s);
    QString error = s.error.value_or(QString());
    if (completed && errorClearedOnCompletion())
        error.clear();
    // The controller's volume runs from 0 to 1 and the published one from 0 to 100, so 0.35
    // becomes 35.
    setValue(before.copyWith({.isPlaying = s.playing,
                              .isCompleted = completed,
                              .isBuffering = isBufferingAt(s, buffered),
                              .position = s.position,
                              .duration = s.duration,
                              .buffered = buffered,
                              .volume = s.volume * 100.0,
                              .speed = s.speed,
                              .width = static_cast<int>(s.size.width()),
                              .height = static_cast<int>(s.size.height()),
                              .aspectRatio = s.aspectRatio(),
                              .error = error}));
    // A callback may delete this driver, so the pointer is checked after each one before members
    // are used again.
    QPointer<PluginPlayerDriver> self(this);
    if (s.playing != before.isPlaying())
        callPlayingChanged(s.playing);
    if (!self)
        return;
    // Only the step from not completed to completed is reported, not each later change at the end
    // of the media.
    if (completed && !before.isCompleted())
        callCompleted();
    if (!self)
        return;
    if (s.position != before.position())
        callPosition(s.position);
    if (!self)
        return;
    if (s.duration != before.duration())
        setDuration(s.duration);
    if (!self)
        return;
    // An unchanged error text is not reported again on later changes.
    if (!error.isEmpty() && error != before.error())
        callError(error);
}

QCoro::Task<> PluginPlayerDriver::play()
{
    if (m_controller)
        co_await m_controller->play();
}

QCoro::Task<> PluginPlayerDriver::pause()
{
    if (m_controller)
        co_await m_controller->pause();
}

QCoro::Task<> PluginPlayerDriver::seekTo(KDuration position)
{
    if (m_controller)
        co_await m_controller->seekTo(clampToMedia(position, m_controller->state().duration));
}

QCoro::Task<> PluginPlayerDriver::setSpeed(double rate)
{
    if (m_controller)
        co_await m_controller->setPlaybackSpeed(rate);
}

QCoro::Task<> PluginPlayerDriver::setVolume(double volume)
{
    // Clamped and scaled to the controller's range: 150 becomes 1.0 and 35 becomes 0.35.
    if (m_controller)
        co_await m_controller->setVolume(std::clamp(volume, 0.0, 100.0) / 100.0);
}

QCoro::Task<> PluginPlayerDriver::stop()
{
    // Counted even without a controller, so that an open still waiting for the old one to be
    // disposed gives up too.
    ++m_openGeneration;
    QPointer<PluginPlayerDriver> self(this);
    if (m_controller) {
        detachController();
        std::unique_ptr<KVideoController> old = std::move(m_controller);
        Q_EMIT controllerChanged();
        co_await disposeController(std::move(old));
        // The driver may be deleted during the wait; value() and setValue() must not be used then.
        if (!self)
            co_return;
    }
    // Back to a default value, with only the speed carried over to the next media.
    setValue(KPlayerValue().copyWith({.speed = value().speed()}));
}

// Without media info the answer is an empty list, not nullopt. The title doubles as the id, and is
// empty for a stream without one.
std::optional<QList<KVideoTrack>> PluginPlayerDriver::getVideoTracks() const
{
    QList<KVideoTrack> out;
    const std::optional<KMediaInfo> info = m_controller ? m_controller->mediaInfo() : std::nullopt;
    if (!info)
        return out;
    for (const KMediaStream &s : info->video) {
        const QString title = titleOf(s).value_or(QString());
        out.append(KVideoTrack{
            .id = title, .title = title, .codec = s.codec, .width = s.width, .height = s.height, .fps = s.frameRate});
    }
    return out;
}

std::optional<QList<KAudioTrack>> PluginPlayerDriver::getAudioTracks() const
{
    QList<KAudioTrack> out;
    const std::optional<KMediaInfo> info = m_controller ? m_controller->mediaInfo() : std::nullopt;
    if (!info)
        return out;
    for (const KMediaStream &s : info->audio) {
        KAudioTrack t;
        t.id = titleOf(s);
        t.title = titleOf(s);
        t.language = languageOf(s);
        // Track numbers are the stream index - 1, so stream 1 is track 0. The active track lists
        // and setAudioTrack() use the same numbers, and a change here must be made there too.
        t.index = s.index - 1;
        t.codec = s.codec;
        t.channels = s.channels;
        t.sampleRate = s.sampleRate;
        t.bitRate = s.bitRate;
        out.append(t);
    }
    return out;
}

std::optional<QList<KSubtitleTrack>> PluginPlayerDriver::getSubtitleTracks() const
{
    QList<KSubtitleTrack> out;
    const std::optional<KMediaInfo> info = m_controller ? m_controller->mediaInfo() : std::nullopt;
    if (!info)
        return out;
    for (const KMediaStream &s : info->subtitle) {
        KSubtitleTrack t;
        t.id = titleOf(s);
        t.title = titleOf(s);
        t.language = languageOf(s);
        t.index = s.index - 1;
        out.append(t);
    }
    return out;
}

// Only the first active number is looked up among the listed tracks; no active track or no match
// gives an empty track.
std::optional<KAudioTrack> PluginPlayerDriver::getCurrentAudioTrack() const
{
    const std::optional<QList<int>> active = m_controller ? m_controller->activeAudioTracks() : std::nullopt;
    if (!active || active->isEmpty())
        return KAudioTrack{};
    const QList<KAudioTrack> tracks = getAudioTracks().value_or(QList<KAudioTrack>());
    for (const KAudioTrack &t : tracks) {
        if (t.index == active->first())
            return t;
    }
    return KAudioTrack{};
}

std::optional<KSubtitleTrack> PluginPlayerDriver::getCurrentSubtitleTrack() const
{
    const std::optional<QList<int>> active = m_controller ? m_controller->activeSubtitleTracks() : std::nullopt;
    if (!active || active->isEmpty())
        return KSubtitleTrack{};
    const QList<KSubtitleTrack> tracks = getSubtitleTracks().value_or(QList<KSubtitleTrack>());
    for (const KSubtitleTrack &t : tracks) {
        if (t.index == active->first())
            return t;
    }
    return KSubtitleTrack{};
}

QCoro::Task<> PluginPlayerDriver::setAudioTrack(KAudioTrack track)
{
    if (!m_controller)
        co_return;
    // An external track carries its address in the id and is added to the controller; others are
    // selected by number, with 0 when the index is missing.
    if (isExternalTrackId(track.id))
        m_controller->addExternalAudio(*track.id);
    else
        m_controller->setActiveAudioTracks({track.index.value_or(0)});
    co_return;
}

QCoro::Task<> PluginPlayerDriver::setSubtitleTrack(KSubtitleTrack track)
{
    if (!m_controller)
        co_return;
    // Same choice as for audio: the id of an external track is its address.
    if (isExternalTrackId(track.id))
        m_controller->addExternalSubtitle(*track.id);
    else
        m_controller->setActiveSubtitleTracks({track.index.value_or(0)});
    co_return;
}

void PluginPlayerDriver::dispose()
{
    KPlayerDriver::dispose();
    // Makes an open that is still waiting return false.
    ++m_openGeneration;
    detachController();
    if (m_controller) {
        // Moving the pointer out nulls m_controller before the signal below; the dispose finishes
        // without being awaited.
        disposeController(std::move(m_controller));
        Q_EMIT controllerChanged();
    }
}
