/*
 * Plays one media source through libmpv and turns its decoded video into QImage frames with a
 * software renderer. An option map is first translated into mpv options, which the platform object
 * hands to its controllers. initialize() has to run first: it creates the player, subscribes to
 * its properties and loads the source paused, and until then the other calls find no player and do
 * nothing or report failure. From there mpv's events flow through onProperty() into m_state and
 * m_trackList, which the frame, track and media info code read back. Dropping m_player is what
 * marks the controller as disposed, so code resuming after a wait tests it again.
 */
#include "player/engines/mpvplugincontroller.h"

#include "core/log/applogger.h"
#include "core/platform/mpvlibrary.h"
#include "player/engines/mpvplayerdriver.h"

#include <QFileInfo>

#include <mpv/client.h>

using namespace Qt::StringLiterals;

namespace {
KDuration fromSeconds(const QVariant &v)
{
    return KDuration(static_cast<qint64>(v.toDouble() * 1000.0));
}
// The reverse of fromSeconds(), in the form mpv's seek command takes: 90500 ms gives "90.500".
// QString::number ignores the locale, so the decimal sign stays a point.
QString secondsText(KDuration d)
{
    return QString::number(static_cast<double>(d.count()) / 1000.0, 'f', 3);
}
// Linear search in which the first entry with the key wins. A missing key yields an invalid
// QVariant, which then converts to an empty map, 0 or an empty string, so callers need no separate
// check.
QVariant mapValue(const MdkOptionMap &map, const QString &key)
{
    for (const auto &[k, v] : map) {
        if (k == key)
            return v;
    }
    return {};
}
} // namespace

MpvOptionList MpvPluginController::translateOptions(const MdkOptionMap &map)
{
    // The fixed base comes first: video goes to the render API instead of a window of mpv's own,
    // the core stays alive without a file, and user configuration, scripts and key bindings are
    // kept out.
    MpvOptionList out{{"vo", "libmpv"},
                      {"idle", "yes"},
                      {"terminal", "no"},
                      {"config", "no"},
                      {"load-scripts", "no"},
                      {"ytdl", "no"},
                      {"input-default-bindings", "no"}};
    const QVariantMap player = mapValue(map, u"player"_s).toMap();
    // With keep-open mpv holds the last frame instead of unloading the file, so the end then shows
    // up as the eof-reached property and not as an end-file event.
    if (player.value(u"continue_at_end"_s).toString() == u"1"_s)
        out.append(std::pair<QByteArray, QByteArray>("keep-open", "yes"));
    // Reconnecting is left to FFmpeg's network layer; the longest delay between attempts falls
    // back to 7 seconds when the map gives none.
    if (player.value(u"avio.reconnect"_s).toString() == u"1"_s) {
        const QByteArray delay = player.value(u"avio.reconnect_delay_max"_s, u"7"_s).toString().toUtf8();
        out.append(std::pair<QByteArray, QByteArray>("stream-lavf-o",
                                                     "reconnect=1,reconnect_streamed=1,reconnect_delay_max=" + delay));
    }
    const QString buffer = player.value(u"buffer"_s).toString(); // "min+max" in milliseconds
    const qsizetype plus = buffer.indexOf(u'+');
    // Just the part after the plus is used, turned from milliseconds into whole seconds:
    // "1000+30000" gives 30, and a maximum below 1000 gives 0. Text with no plus, with nothing
    // before it, or with a maximum that is no number adds no option.
    if (plus > 0) {
        bool ok = false;
        const qint64 maxMs = buffer.mid(plus + 1).toLongLong(&ok);
        if (ok)
            out.append(std::pair<QByteArray, QByteArray>("demuxer-readahead-secs", QByteArray::number(maxMs / 1000)));
    }
    // Hardware decoding is opt-in: a missing or non-numeric value converts to 0 and selects "no".
    out.append(std::pair<QByteArray, QByteArray>("hwdec", mapValue(map, u"video.hwAcceleration"_s).toInt() != 0
                                                              ? "auto-safe"
                                                              : "no"));
    // mpv takes a font directory, so the folder holding the file is passed. A path that does not
    // exist is skipped.
    const QString font = mapValue(map, u"subtitleFontFile"_s).toString();
    if (!font.isEmpty() && QFileInfo::exists(font))
        out.append(std::pair<QByteArray, QByteArray>("sub-fonts-dir", QFileInfo(font).absolutePath().toUtf8()));
    return out;
}

// The translation happens once here and is shared by the controllers made later; `extra` goes to
// the end of the list.
MpvPluginPlatform::MpvPluginPlatform(const MdkOptionMap &map, MpvOptionList extra)
    : m_options(MpvPluginController::translateOptions(map))
{
    m_options.append(extra);
}

std::unique_ptr<KVideoController> MpvPluginPlatform::createController(const KControllerSource &source)
{
    return std::make_unique<MpvPluginController>(source, m_options);
}

// Stores its arguments only. No player exists until initialize(), so a volume set before that is
// kept in m_state and applied there.
MpvPluginController::MpvPluginController(KControllerSource source, MpvOptionList options, QObject *parent)
    : KVideoController(parent)
    , m_source(std::move(source))
    , m_options(std::move(options))
{
}

MpvPluginController::~MpvPluginController()
{
    // An initialisation still waiting (for mpv or for the file) returns now.
    m_renderer.reset();
    m_player.reset();
    settle();
}

// Ends the wait in initialize(), whatever the outcome. The flag covers the case where the file
// loads or fails before initialize() starts to wait: it then skips the wait instead of missing the
// wake-up.
void MpvPluginController::settle()
{
    m_settled = true;
    m_settleWaiters.resolve(true);
}

QCoro::Task<KVideoController::InitResult> MpvPluginController::initialize()
{
    QString error;
    MpvOptionList options = m_options;
    // Certificate checking belongs to the source, so it is added to a local copy and m_options
    // stays as it was given.
    options.append(std::pair<QByteArray, QByteArray>("tls-verify", m_source.verifyCertificates ? "yes" : "no"));
    m_player = MpvController::create(options, &error);
    // A player that cannot be created is reported with threw set; a loadfile refused by mpv is
    // reported further down with threw false.
    if (!m_player)
        co_return InitResult{.threw = true, .error = error};
    MpvController *p = m_player.get();
    MpvLibrary::api().request_log_messages(p->handle(), "warn");
    // The callback reaches renderFrame by its name as a string, so renaming that method would
    // still compile and fail at run time. The queued call moves the work to this object's thread.
    m_renderer = std::make_unique<MpvSoftwareRenderer>(p->core());
    // Called on mpv's thread; the renderer is freed before this object, which ends the calls.
    m_renderer->create([this] { QMetaObject::invokeMethod(this, "renderFrame", Qt::QueuedConnection); }, false);
    p->observe(MpvProperty::Pause, "pause", MPV_FORMAT_FLAG);
    p->observe(MpvProperty::TimePos, "time-pos", MPV_FORMAT_DOUBLE);
    p->observe(MpvProperty::Duration, "duration", MPV_FORMAT_DOUBLE);
    // Despite the id's name, the value is the whole cache state node; onProperty() takes the
    // seekable ranges from it.
    p->observe(MpvProperty::DemuxerCacheTime, "demuxer-cache-state", MPV_FORMAT_NODE);
    p->observe(MpvProperty::PausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
    p->observe(MpvProperty::Volume, "volume", MPV_FORMAT_DOUBLE);
    p->observe(MpvProperty::Speed, "speed", MPV_FORMAT_DOUBLE);
    // The display size (the stream's sample aspect applied), as the media info gives it.
    p->observe(MpvProperty::Width, "video-params/dw", MPV_FORMAT_INT64);
    p->observe(MpvProperty::Height, "video-params/dh", MPV_FORMAT_INT64);
    p->observe(MpvProperty::TrackList, "track-list", MPV_FORMAT_NODE);
    p->observe(MpvProperty::EofReached, "eof-reached", MPV_FORMAT_FLAG);
    // The signals are connected before loadfile is sent, so no event of the file can slip past.
    connect(p, &MpvController::propertyChanged, this, &MpvPluginController::onProperty);
    // m_loaded is set before settle(), because the resumed initialize() reads it to decide whether
    // the controller is initialized.
    connect(p, &MpvController::fileLoaded, this, [this] {
        m_loaded = true;
        if (!m_settled)
            settle();
    });
    connect(p, &MpvController::endFile, this, [this](int endReason, int code) {
        // The raw reason is first corrected by the error code, and the branches below work on the
        // corrected one.
        const int reason = MpvController::effectiveEndReason(endReason, code);
        if (reason == MPV_END_FILE_REASON_ERROR) {
            m_state.error = m_player ? m_player->failureText(code) : MpvController::errorText(code);
            if (m_state.initialized)
                Q_EMIT changed();
        } else if (reason == MPV_END_FILE_REASON_EOF && !m_loaded) {
            // A file that reaches its end without ever having loaded counts as a failed load.
            m_state.error = m_player ? m_player->failureText(MPV_ERROR_LOADING_FAILED) : QString();
        }
        // The wait ends for any end reason, so initialize() cannot hang on a file that stopped
        // without an error.
        if (!m_settled)
            settle();
    });
    connect(p, &MpvController::logMessage, this, [](const QString &level, const QString &prefix, const QString &text) {
        if (level == u"warn"_s)
            return;
        AppLogger::warning(u"mdk ["_s + level + u"] "_s + prefix + u": "_s + MpvController::redactLine(text));
    });

    // The header name is matched without regard to case. The value goes to mpv's own user-agent
    // property, and headerFields() leaves it out of the list so that it is not sent twice.
    QString userAgent = u"libmpv"_s;
    for (auto it = m_source.headers.cbegin(); it != m_source.headers.cend(); ++it) {
        if (it.key().compare(u"User-Agent"_s, Qt::CaseInsensitive) == 0)
            userAgent = it.value();
    }
    p->setPropertyNow("user-agent", userAgent);
    p->setPropertyNow("http-header-fields", MpvPlayerDriver::headerFields(m_source.headers));
    // m_state holds volume as a fraction and mpv as a percentage, so 0.5 is sent as 50.
    p->setPropertyNow("volume", m_state.volume * 100.0);

    const QString target = m_source.kind == KControllerSource::Kind::Network ? m_source.url.toString() : m_source.path;
    // These options apply to this file alone. Loading it paused lets initialize() finish with
    // playback still waiting for play(); the protocol list depends on the target.
    const QVariantMap fileOptions{
        {u"pause"_s, u"yes"_s},
        {u"demuxer-lavf-o"_s, QString::fromLatin1(MpvController::protocolWhitelist(target))},
    };
    const QVariantList args{u"loadfile"_s, target, u"replace"_s, fileOptions};
    auto load = p->command(args);
    const int r = co_await std::move(load);
    if (!m_player)
        co_return InitResult{}; // disposed meanwhile
    if (r < 0)
        co_return InitResult{.threw = false, .error = MpvController::errorText(r)};
    // Ready once the file is loaded; failed when it ends first (or the controller goes first).
    if (!m_settled)
        co_await m_settleWaiters.wait();
    if (!m_player)
        co_return InitResult{};
    // A file that ended before loading leaves this false while the result carries no error; the
    // reason, where the end event recorded one, is in m_state.error. The signal announces
    // everything gathered during loading at once.
    m_state.initialized = m_loaded;
    Q_EMIT changed();
    co_return InitResult{};
}

// Judges by the position and duration last stored in m_state, so it depends on those events having
// been handled before eof-reached.
void MpvPluginController::onEndReached()
{
    // With keep-open the player rests on the last frame. Short of the duration, the stream was
    // cut (the network gave up): that is an error, not the end.
    if (KPlayerDriver::isAtEnd(m_state.position, m_state.duration)) {
        m_state.completed = true;
    } else if (m_player) {
        m_state.error = m_player->endedEarlyText(u"mdk"_s, m_state.position.count(), m_state.duration.count());
    }
}

// Where a case tests isValid(), a property mpv has no value for at the moment leaves the last
// known value in place.
void MpvPluginController::onProperty(MpvProperty id, const QVariant &v)
{
    switch (id) {
    case MpvProperty::Pause:
        m_state.playing = !v.toBool();
        break;
    // The position is clamped against the duration known at this moment; a duration arriving later
    // does not adjust it until the next time-pos event.
    case MpvProperty::TimePos:
        if (v.isValid())
            m_state.position = KPlayerDriver::clampToMedia(fromSeconds(v), m_state.duration);
        break;
    case MpvProperty::Duration:
        if (v.isValid())
            m_state.duration = fromSeconds(v);
        break;
    // The list is rebuilt from scratch on each event, so ranges dropped from the cache disappear,
    // and a state without ranges leaves it empty.
    case MpvProperty::DemuxerCacheTime: {
        m_state.buffered.clear();
        const QVariantList ranges = v.toMap().value(u"seekable-ranges"_s).toList();
        for (const QVariant &r : ranges) {
            const QVariantMap m = r.toMap();
            m_state.buffered.append({fromSeconds(m.value(u"start"_s)), fromSeconds(m.value(u"end"_s))});
        }
        break;
    }
    case MpvProperty::PausedForCache:
        m_state.buffering = v.toBool();
        break;
    case MpvProperty::Volume:
        if (v.isValid())
            m_state.volume = v.toDouble() / 100.0;
        break;
    case MpvProperty::Speed:
        if (v.isValid())
            m_state.speed = v.toDouble();
        break;
    case MpvProperty::Width:
        if (v.isValid())
            m_state.size.setWidth(v.toDouble());
        break;
    case MpvProperty::Height:
        if (v.isValid())
            m_state.size.setHeight(v.toDouble());
        break;
    case MpvProperty::TrackList:
        m_trackList = v.toList();
        break;
    // The flag falls back to false when playback leaves the end, for example after a seek
    // backwards, which clears completed.
    case MpvProperty::EofReached:
        if (v.toBool())
            onEndReached();
        else
            m_state.completed = false;
        break;
    }
    // Changes that arrive while the file is still loading are stored silently; initialize()
    // announces them.
    if (m_state.initialized)
        Q_EMIT changed();
}

void MpvPluginController::renderFrame()
{
    if (!m_renderer || !m_renderer->frameReady())
        return;
    // Uses the display size from the width and height events. Until both have arrived the size is
    // empty and no frame is drawn. A wide picture is scaled in proportion: 1920x1080 becomes
    // 1280x720.
    QSize size(static_cast<int>(m_state.size.width()), static_cast<int>(m_state.size.height()));
    if (size.isEmpty())
        return;
    // Keep the software path affordable: no larger than 1280 pixels wide.
    if (size.width() > 1280)
        size = QSize(1280, size.height() * 1280 / size.width());
    // A failed render returns a null image, and the previous frame then stays in m_frame.
    QImage frame = m_renderer->render(size);
    if (frame.isNull())
        return;
    m_frame = std::move(frame);
    Q_EMIT frameChanged();
}

QCoro::Task<> MpvPluginController::play()
{
    if (m_player)
        co_await m_player->setProperty("pause"_ba, false);
}

QCoro::Task<> MpvPluginController::pause()
{
    if (m_player)
        co_await m_player->setProperty("pause"_ba, true);
}

QCoro::Task<> MpvPluginController::seekTo(KDuration position)
{
    // The target is absolute, measured from the start of the media, and the task finishes when the
    // command does.
    if (m_player) {
        const QVariantList args{u"seek"_s, secondsText(position), u"absolute"_s};
        co_await m_player->command(args);
    }
}

QCoro::Task<> MpvPluginController::setPlaybackSpeed(double speed)
{
    if (m_player)
        co_await m_player->setProperty("speed"_ba, speed);
}

QCoro::Task<> MpvPluginController::setVolume(double volume)
{
    // Stored before the player is asked, so the value survives when there is no player yet and
    // initialize() can apply it.
    m_state.volume = volume;
    if (m_player)
        co_await m_player->setProperty("volume"_ba, volume * 100.0);
}

QCoro::Task<> MpvPluginController::dispose()
{
    // The renderer goes before the player because libmpv requires its render context to be freed
    // before the core. settle() comes after both, so an initialize() that was waiting finds
    // m_player null and returns an empty result.
    m_renderer.reset();
    m_player.reset();
    settle();
    m_frame = QImage();
    co_return;
}

// Gives the number callers use for a track, one below mpv's ff-index for streams of the container.
// With streams at ff-index 0, 1 and 2 these are -1, 0 and 1; the first external audio track gets 2
// and the second 3. External tracks are counted per type, so an external subtitle can also be 2
// and a number is unique only together with its type.
int MpvPluginController::trackNumber(const QVariantMap &track) const
{
    if (!track.value(u"external"_s).toBool())
        return track.value(u"ff-index"_s).toInt() - 1;
    // External tracks come after the container's streams.
    int last = 0;
    int externalBefore = 0;
    const int id = track.value(u"id"_s).toInt();
    for (const QVariant &t : m_trackList) {
        const QVariantMap m = t.toMap();
        if (!m.value(u"external"_s).toBool())
            last = std::max(last, m.value(u"ff-index"_s).toInt());
        else if (m.value(u"type"_s) == track.value(u"type"_s) && m.value(u"id"_s).toInt() < id)
            ++externalBefore;
    }
    return last + externalBefore;
}

// Built from the last track list received. No player gives nullopt, while a player whose list has
// not arrived gives an info without streams.
std::optional<KMediaInfo> MpvPluginController::mediaInfo() const
{
    if (!m_player)
        return std::nullopt;
    KMediaInfo info;
    for (const QVariant &t : m_trackList) {
        const QVariantMap m = t.toMap();
        KMediaStream s;
        // Adding one undoes the offset of trackNumber(), so a container stream carries its
        // ff-index here.
        s.index = trackNumber(m) + 1;
        if (m.contains(u"title"_s))
            s.metadata.insert(u"title"_s, m.value(u"title"_s).toString());
        if (m.contains(u"lang"_s))
            s.metadata.insert(u"language"_s, m.value(u"lang"_s).toString());
        s.codec = m.value(u"codec"_s).toString();
        s.width = m.value(u"demux-w"_s).toInt();
        s.height = m.value(u"demux-h"_s).toInt();
        s.frameRate = m.value(u"demux-fps"_s).toDouble();
        s.channels = m.value(u"demux-channel-count"_s).toInt();
        s.sampleRate = m.value(u"demux-samplerate"_s).toInt();
        s.bitRate = m.value(u"demux-bitrate"_s).toInt();
        const QString type = m.value(u"type"_s).toString();
        if (type == u"video"_s)
            info.video.append(s);
        else if (type == u"audio"_s)
            info.audio.append(s);
        else if (type == u"sub"_s)
            info.subtitle.append(s);
    }
    return info;
}

// nullopt means there is no player; an empty list means that no track of the type is selected.
std::optional<QList<int>> MpvPluginController::activeOf(const QString &type) const
{
    if (!m_player)
        return std::nullopt;
    QList<int> out;
    for (const QVariant &t : m_trackList) {
        const QVariantMap m = t.toMap();
        if (m.value(u"type"_s).toString() == type && m.value(u"selected"_s).toBool())
            out.append(trackNumber(m));
    }
    return out;
}

std::optional<QList<int>> MpvPluginController::activeAudioTracks() const
{
    return activeOf(u"audio"_s);
}

std::optional<QList<int>> MpvPluginController::activeSubtitleTracks() const
{
    return activeOf(u"sub"_s);
}

// An empty list switches the type off. Otherwise just the first number is used, since the mpv
// property holds a single track. True means the request was sent, not that mpv has applied it; the
// new selection shows once a track-list event arrives.
bool MpvPluginController::selectNumber(const char *property, const QString &type, const QList<int> &tracks)
{
    if (!m_player)
        return false;
    if (tracks.isEmpty()) {
        m_player->setPropertyAsync(property, u"no"_s);
        return true;
    }
    for (const QVariant &t : m_trackList) {
        const QVariantMap m = t.toMap();
        if (m.value(u"type"_s).toString() == type && trackNumber(m) == tracks.first()) {
            // mpv selects by its own id, which differs from the number, hence the lookup in the
            // track list.
            m_player->setPropertyAsync(property, m.value(u"id"_s).toLongLong());
            return true;
        }
    }
    return false;
}

bool MpvPluginController::setActiveAudioTracks(const QList<int> &tracks)
{
    return selectNumber("aid", u"audio"_s, tracks);
}

bool MpvPluginController::setActiveSubtitleTracks(const QList<int> &tracks)
{
    return selectNumber("sid", u"sub"_s, tracks);
}

bool MpvPluginController::addExternalAudio(const QString &url)
{
    if (!m_player)
        return false;
    // The "select" flag makes mpv switch to the new track once it is added. The result is not
    // awaited, so true does not promise that the address could be opened.
    m_player->commandAsync({u"audio-add"_s, url, u"select"_s});
    return true;
}

bool MpvPluginController::addExternalSubtitle(const QString &url)
{
    if (!m_player)
        return false;
    m_player->commandAsync({u"sub-add"_s, url, u"select"_s});
    return true;
}
