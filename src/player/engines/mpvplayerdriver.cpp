/*
 * Drives one mpv player: requests go out as mpv commands and properties, and mpv's events come
 * back as changes of the driver's value. initialize() must have made the player before the other
 * calls have an effect on mpv. An open sends loadfile, notes the playlist entry mpv assigned and
 * waits until the start, load and end events settle that entry. Each later open or stop raises a
 * generation counter, by which an open still suspended sees that it has been overtaken. Playing
 * state, position and tracks are taken from mpv's events and not from the requests, so they follow
 * what mpv really does.
 */
#include "player/engines/mpvplayerdriver.h"

#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "core/platform/mpvlibrary.h"
#include "core/settings/settingservice.h"
#include "player/mpv/mpvvideoviewcontroller.h"

#include <mpv/client.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Milliseconds to mpv's time text: 83456 becomes "83.456". The fixed format avoids exponents for
// long media.
QString secondsText(KDuration d)
{
    return QString::number(static_cast<double>(d.count()) / 1000.0, 'f', 3);
}

// Fractions of a millisecond are cut off: 12.3456 s becomes 12345 ms. An invalid variant would
// read as zero, so callers check for it first.
KDuration fromSeconds(const QVariant &v)
{
    return KDuration(static_cast<qint64>(v.toDouble() * 1000.0));
}

// Keeps a key that mpv left out (nullopt) apart from one that is present with an empty text.
std::optional<QString> optText(const QVariantMap &m, const QString &key)
{
    const auto it = m.constFind(key);
    if (it == m.cend() || !it->isValid())
        return std::nullopt;
    return it->toString();
}

std::optional<int> optInt(const QVariantMap &m, const QString &key)
{
    const auto it = m.constFind(key);
    if (it == m.cend() || !it->isValid())
        return std::nullopt;
    return it->toInt();
}

} // namespace

// Only stores its arguments; the mpv player itself is made in initialize(), which can fail and
// report it.
MpvPlayerDriver::MpvPlayerDriver(const KPlayerOptions &options, SettingService *settings, MpvOptionList extraOptions,
                                 QObject *parent)
    : KPlayerDriver(options, parent)
    , m_settings(settings)
    , m_extraOptions(std::move(extraOptions))
{
}

MpvPlayerDriver::~MpvPlayerDriver()
{
    // In a destructor this runs the dispose of this class. After an earlier dispose it finds no
    // subscriptions and null pointers.
    dispose();
}

MpvOptionList MpvPlayerDriver::playerOptions()
{
    return {
        {"demuxer-max-bytes", "67108864"},
        // The protocol whitelist goes with each file: which protocols are allowed depends on where
        // the file comes from (MpvController::protocolWhitelist).
        // No video output until a video item attaches its render context.
        {"vo", "null"},
        {"idle", "yes"},
        {"terminal", "no"},
        {"config", "no"},
        {"load-scripts", "no"},
        {"ytdl", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        // The subtitle style of the video surface.
        {"sub-font-size", "32"},
        {"sub-color", "#FFFFFFFF"},
        {"sub-back-color", "#AA000000"},
        {"sub-border-size", "0"},
        {"sub-margin-x", "16"},
        {"sub-margin-y", "24"},
        {"sub-align-x", "center"},
    };
}

QStringList MpvPlayerDriver::headerFields(const KHeaders &headers)
{
    QStringList fields;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        // Left out because open() writes the user agent to a property of its own; here it would be
        // given twice.
        if (it.key().compare(u"User-Agent"_s, Qt::CaseInsensitive) == 0)
            continue;
        fields.append(it.key() + u": "_s + it.value());
    }
    return fields;
}

QCoro::Task<> MpvPlayerDriver::initialize()
{
    // A second call keeps the existing player, and a disposed driver does not get a new one.
    if (m_player || isDisposed())
        co_return;
    MpvOptionList mpvOptions = playerOptions();
    mpvOptions.append(m_extraOptions);
    // Given before mpv_initialize: each property written afterwards waits on mpv's core thread.
    mpvOptions.append(settingOptions());
    QString error;
    m_player = MpvController::create(mpvOptions, &error);
    // m_player stays null after a failure. The other calls test for that: open reports an error,
    // the track lists answer nullopt and play or seek do nothing.
    if (!m_player) {
        AppLogger::error(error);
        reportError(error);
        co_return;
    }
    MpvLibrary::api().request_log_messages(m_player->handle(), "warn");
    AppLogger::debug(u"mpv 初始化完成"_s);
    // Works on the raw player pointer, so it must not outlive m_player; dispose() deletes it
    // first.
    m_videoController = new MpvVideoViewController(m_player.get(), options().hardwareDecoding.value_or(true), this);
    subscribeStreams();
    co_return;
}

MpvOptionList MpvPlayerDriver::settingOptions() const
{
    // Without a settings object certificates are verified. The setting is read when the player is
    // made, so a later change does not reach a player that already exists.
    const bool verify = m_settings ? m_settings->isHttpsVerify() : true;
    // "hwdec" is the video view's: it sets it from the player's options when it is made.
    return {
        {"tls-verify", verify ? "yes" : "no"}, {"cache", "yes"},
        {"demuxer-max-bytes", "67108864"},     {"demuxer-max-back-bytes", "33554432"},
        {"demuxer-readahead-secs", "30"},
    };
}

// Observes the properties that onProperty handles and connects the event signals. Each event
// connection is kept in m_subscriptions so that dispose() can cut it before the player is torn
// down; a new one belongs there too.
void MpvPlayerDriver::subscribeStreams()
{
    MpvController *p = m_player.get();
    p->observe(MpvProperty::Pause, "pause", MPV_FORMAT_FLAG);
    p->observe(MpvProperty::TimePos, "time-pos", MPV_FORMAT_DOUBLE);
    p->observe(MpvProperty::Duration, "duration", MPV_FORMAT_DOUBLE);
    p->observe(MpvProperty::DemuxerCacheTime, "demuxer-cache-time", MPV_FORMAT_DOUBLE);
    p->observe(MpvProperty::PausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
    p->observe(MpvProperty::Volume, "volume", MPV_FORMAT_DOUBLE);
    p->observe(MpvProperty::Speed, "speed", MPV_FORMAT_DOUBLE);
    // The display size: the stored picture with its sample aspect applied (720x576 stored at
    // 64:45 is shown at 1024x576).
    p->observe(MpvProperty::Width, "video-params/dw", MPV_FORMAT_INT64);
    p->observe(MpvProperty::Height, "video-params/dh", MPV_FORMAT_INT64);
    p->observe(MpvProperty::TrackList, "track-list", MPV_FORMAT_NODE);
    m_subscriptions.append(connect(p, &MpvController::propertyChanged, this, &MpvPlayerDriver::onProperty));
    m_subscriptions.append(connect(p, &MpvController::startFile, this, &MpvPlayerDriver::onStartFile));
    m_subscriptions.append(connect(p, &MpvController::endFile, this, &MpvPlayerDriver::onEndFile));
    m_subscriptions.append(connect(p, &MpvController::logMessage, this,
                                   [](const QString &level, const QString &prefix, const QString &text) {
                                       // Warnings are asked for to name failures; the log keeps errors.
                                       if (level == u"warn"_s)
                                           return;
                                       AppLogger::warning(u"mpv ["_s + level + u"] "_s + prefix + u": "_s
                                                          + MpvController::redactLine(text));
                                   }));
}

void MpvPlayerDriver::onStartFile(qint64 entry)
{
    m_currentEntry = entry;
    // From here on position and buffer events belong to the new file, and onProperty lets them
    // through.
    m_fileActive = true;
    // A seek in the previous file must not count as progress in this one when onEndFile judges
    // whether the end was reached.
    m_seekTarget = KDuration(0);
    // A playlist the open loaded has expanded: its first entry is what the open waits for.
    if (m_followExpansion) {
        m_followExpansion = false;
        m_awaitedEntry = entry;
    }
    if (value().isCompleted())
        setValue(value().copyWith({.isCompleted = false}));
    if (m_videoController)
        m_videoController->resumePicture();
    // The pause property may not change between two files, in which case no event comes for it, so
    // the playing state is published here from the remembered flag.
    publishPlaying(!m_paused);
}

// Lets the waiting open succeed, but only for its own entry: while 7 is awaited, the load of entry
// 6 is passed over. Zero means that no open is waiting.
void MpvPlayerDriver::onFileLoaded()
{
    if (m_awaitedEntry == 0 || m_awaitedEntry != m_currentEntry)
        return;
    m_awaitedEntry = 0;
    m_fileWaiters.resolve(true);
}

// Ends the wait of an open under way, which then returns false. Clearing the entry and the flag
// first keeps late events of the old file from settling the next open. Used by open, stop and
// dispose.
void MpvPlayerDriver::supersedeOpen()
{
    m_awaitedEntry = 0;
    m_followExpansion = false;
    m_fileWaiters.resolve(false);
}

// The value is set before the callback, so a listener that reads it sees the new state.
void MpvPlayerDriver::publishPlaying(bool playing)
{
    setValue(value().copyWith({.isPlaying = playing}));
    callPlayingChanged(playing);
}

// Mirrors mpv's properties into the value. An invalid variant means that mpv has no value at the
// moment; for most properties it is skipped, so the last known value stays.
void MpvPlayerDriver::onProperty(MpvProperty id, const QVariant &v)
{
    switch (id) {
    case MpvProperty::Pause:
        // Remembered even with no file active, since onStartFile publishes from it; listeners are
        // told only while a file is active.
        m_paused = v.toBool();
        if (m_fileActive)
            publishPlaying(!m_paused);
        break;
    case MpvProperty::TimePos:
        // Values that the previous file left in the event queue after a stop are stale.
        if (v.isValid() && m_fileActive) {
            // Kept within the known duration, so rounding or a late event cannot show a position
            // outside the media.
            const KDuration position = clampToMedia(fromSeconds(v), value().duration());
            setValue(value().copyWith({.position = position}));
            callPosition(position);
        }
        break;
    case MpvProperty::Duration:
        if (v.isValid())
            setDuration(fromSeconds(v));
        break;
    case MpvProperty::DemuxerCacheTime:
        if (v.isValid() && m_fileActive)
            setValue(value().copyWith({.buffered = fromSeconds(v)}));
        break;
    case MpvProperty::PausedForCache:
        if (v.isValid())
            setValue(value().copyWith({.isBuffering = v.toBool()}));
        break;
    case MpvProperty::Volume:
        if (v.isValid())
            setValue(value().copyWith({.volume = std::clamp(v.toDouble(), 0.0, 100.0)}));
        break;
    case MpvProperty::Speed:
        if (v.isValid())
            setValue(value().copyWith({.speed = v.toDouble()}));
        break;
    case MpvProperty::Width:
        if (v.isValid()) {
            setValue(value().copyWith({.width = v.toInt()}));
            // Width and height arrive as separate events, so each of them recomputes the ratio.
            updateAspectRatio();
        }
        break;
    case MpvProperty::Height:
        if (v.isValid()) {
            setValue(value().copyWith({.height = v.toInt()}));
            updateAspectRatio();
        }
        break;
    case MpvProperty::TrackList:
        // Replaces the whole list; an invalid value leaves it empty. The track getters and
        // selectTrack read from this copy and not from mpv.
        m_trackList = v.toList();
        break;
    case MpvProperty::EofReached:
        // Completion is decided in onEndFile, which also tells a real end from a broken
        // connection.
        break;
    }
}

// Sorts out why a file ended. A redirect only passes the wait on to the next entry. An end before
// loading fails the open that waits for it. After loading, an end of file is either completion or
// an early break, and an error is reported; for other reasons, such as a stop, only the playing
// state changes.
void MpvPlayerDriver::onEndFile(int endReason, int error, qint64 entry)
{
    const int reason = MpvController::effectiveEndReason(endReason, error);
    if (reason != endReason)
        AppLogger::warning(u"mpv: no audio output would open; the file played without sound"_s);
    // Taken before m_awaitedEntry is cleared below. The test for zero keeps an entry of 0 from
    // matching when no open waits.
    const bool awaited = m_awaitedEntry != 0 && entry == m_awaitedEntry;
    if (reason == MPV_END_FILE_REASON_REDIRECT) {
        // A playlist: mpv goes on with the entries it named.
        if (awaited)
            m_followExpansion = true;
        return;
    }
    m_fileActive = false;
    if (value().isPlaying())
        publishPlaying(false);
    if (awaited) {
        // The file ended before it was loaded: the open fails, with mpv's reason.
        m_awaitedEntry = 0;
        // An error is named with mpv's code, and an end of file before loading counts as a failed
        // load. Any other reason, such as a stop, is no failure to report: the open just returns
        // false.
        if (reason == MPV_END_FILE_REASON_ERROR)
            reportError(namingAddress(m_player ? m_player->failureText(error) : MpvController::errorText(error)));
        else if (reason == MPV_END_FILE_REASON_EOF)
            reportError(namingAddress(m_player ? m_player->failureText(MPV_ERROR_LOADING_FAILED) : QString()));
        m_fileWaiters.resolve(false);
        return;
    }
    if (reason == MPV_END_FILE_REASON_EOF) {
        // After a seek close to the end mpv may finish before it reports a new position. With the
        // last position at 10:00 and a seek to 59:59 of 60:00, the target counts as reached, so
        // this is not taken for an early break.
        const KDuration reached = std::max(value().position(), m_seekTarget);
        if (isAtEnd(reached, value().duration())) {
            setValue(value().copyWith({.isCompleted = true}));
            callCompleted();
        } else {
            // The network gave up before the end (mpv reports that as an end of file too).
            reportError(namingAddress(m_player ? m_player->endedEarlyText(u"mpv"_s, value().positionMs(),
                                                                          value().durationMs())
                                               : QString()));
        }
    } else if (reason == MPV_END_FILE_REASON_ERROR) {
        reportError(namingAddress(m_player ? m_player->failureText(error) : MpvController::errorText(error)));
    }
}

// Appends the opened address in parentheses, as Redact::url gives it. With an empty text the
// address stands alone, and before the first open the text is returned as it is.
QString MpvPlayerDriver::namingAddress(const QString &text) const
{
    if (m_openedUrl.isEmpty())
        return text;
    const QString address = Redact::url(m_openedUrl);
    return text.isEmpty() ? address : text + u" ("_s + address + u')';
}

void MpvPlayerDriver::updateAspectRatio()
{
    const KPlayerValue &v = value();
    // While either side is unknown the last ratio stays, which also avoids a division by zero.
    // 1024 by 576 gives about 1.78.
    if (v.width() > 0 && v.height() > 0)
        setValue(v.copyWith({.aspectRatio = static_cast<double>(v.width()) / static_cast<double>(v.height())}));
}

// Loads a file and returns true once mpv has loaded it, false if it failed or was overtaken. The
// parameters are taken by value because the coroutine still uses them after it has been suspended.
// After each wait current() is checked, so that an overtaken call neither touches the player nor
// reports an error over the newer one.
QCoro::Task<bool> MpvPlayerDriver::open(KHeaders headers, bool autoPlay, std::optional<KDuration> start, QString url)
{
    if (!m_player) {
        reportError(u"mpv: the player is not available"_s);
        co_return false;
    }
    // A later open, a stop or the player's end make this one return false at its next step.
    supersedeOpen();
    // The first open holds 4, say; a second raises the counter to 5, and the first finds itself
    // outdated at its next check.
    const quint64 generation = ++m_openGeneration;
    m_openedUrl = url;
    const auto current = [this, generation] { return !isDisposed() && m_player && generation == m_openGeneration; };

    // The picture's render context first, so the file's first frame already reaches it.
    if (m_videoController && m_videoController->isOutputComing()) {
        auto output = m_videoController->waitForOutput(kOutputWait);
        co_await std::move(output);
        if (!current())
            co_return false;
    }
    // Starts from the default on each open, so the user agent of an earlier file does not carry
    // over. The header name is matched in any case.
    QString userAgent = u"libmpv"_s;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        if (it.key().compare(u"User-Agent"_s, Qt::CaseInsensitive) == 0)
            userAgent = it.value();
    }
    // Not awaited: mpv runs its requests in the order they were made, so the loadfile below
    // already sees them, and no round trip to mpv's thread comes before the file's own.
    m_player->setPropertyAsync("user-agent", userAgent);
    // As a list: joined into one text, a comma inside a value would split the header.
    m_player->setPropertyAsync("http-header-fields", headerFields(headers));
    m_player->setPropertyAsync("audio-device", u"auto"_s);
    // 0.35's loadfile has no index argument: per-file options are its third argument. The
    // automatic tracks go with the file, so a choice made for the previous one does not stay.
    const QVariantMap fileOptions{
        {u"start"_s, secondsText(start.value_or(KDuration(0)))},
        {u"pause"_s, autoPlay ? u"no"_s : u"yes"_s},
        {u"vid"_s, options().audioOnly ? u"no"_s : u"auto"_s},
        {u"aid"_s, u"auto"_s},
        {u"sid"_s, u"auto"_s},
        {u"demuxer-lavf-o"_s, QString::fromLatin1(MpvController::protocolWhitelist(url))},
    };
    // Set before the load because onStartFile publishes the playing state from it, perhaps before
    // mpv's own pause event arrives.
    m_paused = !autoPlay;
    m_player->forgetErrorLines();
    const QVariantList args{u"loadfile"_s, url, u"replace"_s, fileOptions};
    auto load = m_player->commandWithResult(args);
    const MpvReply reply = co_await std::move(load);
    // Checked before the reply is read: an overtaken open stays silent, even when its own load
    // failed.
    if (!current())
        co_return false;
    if (reply.error < 0) {
        reportError(m_player->failureText(reply.error));
        co_return false;
    }
    // Loaded, or ended first (failed, or replaced by a later open or a stop).
    m_awaitedEntry = reply.result.toMap().value(u"playlist_entry_id"_s).toLongLong();
    const QMetaObject::Connection loaded = connect(m_player.get(), &MpvController::fileLoaded, this,
                                                   &MpvPlayerDriver::onFileLoaded);
    // Woken with true by onFileLoaded, and with false by onEndFile or supersedeOpen.
    const bool opened = co_await m_fileWaiters.wait();
    disconnect(loaded);
    // Another open or a stop may have come between the wake-up and this line, so a loaded file
    // alone is not enough.
    co_return opened &&current();
}

// Only writes the property; isPlaying changes when mpv reports the new pause state to onProperty.
QCoro::Task<> MpvPlayerDriver::play()
{
    if (m_player)
        co_await m_player->setProperty("pause"_ba, false);
}

QCoro::Task<> MpvPlayerDriver::pause()
{
    if (m_player)
        co_await m_player->setProperty("pause"_ba, true);
}

QCoro::Task<> MpvPlayerDriver::stop()
{
    // An open still on its way returns false.
    supersedeOpen();
    // Reaches an open that is not yet waiting for its file but still for the video output or for
    // the reply to loadfile.
    ++m_openGeneration;
    // Before the wait for mpv, so position events still in the queue cannot overwrite the reset
    // below.
    m_fileActive = false;
    if (m_player) {
        const QVariantList args{u"stop"_s};
        auto stopped = m_player->command(args);
        co_await std::move(stopped);
        // The stopped file's last frame leaves the picture.
        if (m_videoController)
            m_videoController->clearPicture();
    }
    // Done even without a player. Volume, speed and the picture's size are not named here and keep
    // their values.
    setValue(value().copyWith({.isInitialized = false,
                               .isPlaying = false,
                               .isCompleted = false,
                               .isBuffering = false,
                               .position = KDuration(0),
                               .duration = KDuration(0),
                               .buffered = KDuration(0),
                               .error = QString()}));
}

QCoro::Task<> MpvPlayerDriver::seekTo(KDuration position)
{
    if (!m_player)
        co_return;
    // mpv reads a negative absolute target from the end of the file.
    const KDuration target = clampToMedia(position, value().duration());
    // Noted before the command is sent, because the file can end while the seek is still being
    // awaited; onEndFile reads it.
    m_seekTarget = target;
    const QVariantList args{u"seek"_s, secondsText(target), u"absolute"_s};
    auto seek = m_player->command(args);
    co_await std::move(seek);
}

QCoro::Task<> MpvPlayerDriver::setSpeed(double rate)
{
    if (m_player)
        co_await m_player->setProperty("speed"_ba, rate);
}

QCoro::Task<> MpvPlayerDriver::setVolume(double volume)
{
    if (m_player)
        co_await m_player->setProperty("volume"_ba, std::clamp(volume, 0.0, 100.0));
}

// The type is mpv's own word: "video", "audio" or "sub". The order of mpv's list is kept.
QList<QVariantMap> MpvPlayerDriver::tracksOfType(const QString &type) const
{
    QList<QVariantMap> out;
    for (const QVariant &t : m_trackList) {
        const QVariantMap m = t.toMap();
        if (m.value(u"type"_s).toString() == type)
            out.append(m);
    }
    return out;
}

// The first track of the type that mpv marks as selected, or an empty map when there is none; the
// callers turn that into nullopt.
QVariantMap MpvPlayerDriver::selectedTrack(const QString &type) const
{
    for (const QVariantMap &m : tracksOfType(type)) {
        if (m.value(u"selected"_s).toBool())
            return m;
    }
    return {};
}

namespace {
KAudioTrack audioTrack(const QVariantMap &m)
{
    KAudioTrack t;
    t.id = m.value(u"id"_s).toString();
    t.title = optText(m, u"title"_s);
    t.language = optText(m, u"lang"_s);
    t.codec = optText(m, u"codec"_s);
    t.channels = optInt(m, u"demux-channel-count"_s);
    t.channelLayout = optText(m, u"demux-channels"_s);
    t.sampleRate = optInt(m, u"demux-samplerate"_s);
    t.bitRate = optInt(m, u"demux-bitrate"_s);
    t.audioChannels = optInt(m, u"audio-channels"_s);
    // When mpv gives no "audio-channels", the demuxer's channel count stands in.
    if (!t.audioChannels)
        t.audioChannels = t.channels;
    return t;
}

KSubtitleTrack subtitleTrack(const QVariantMap &m)
{
    KSubtitleTrack t;
    t.id = m.value(u"id"_s).toString();
    t.title = optText(m, u"title"_s);
    t.language = optText(m, u"lang"_s);
    return t;
}
} // namespace

// The list starts with the choices "auto" and "no", even when no file is loaded; nullopt means
// that there is no player. Values mpv does not give come out as empty text or zero here, unlike
// the optional fields of the audio tracks.
std::optional<QList<KVideoTrack>> MpvPlayerDriver::getVideoTracks() const
{
    if (!m_player)
        return std::nullopt;
    QList<KVideoTrack> out{KVideoTrack{.id = u"auto"_s}, KVideoTrack{.id = u"no"_s}};
    for (const QVariantMap &m : tracksOfType(u"video"_s)) {
        out.append(KVideoTrack{.id = m.value(u"id"_s).toString(),
                               .title = m.value(u"title"_s).toString(),
                               .codec = m.value(u"codec"_s).toString(),
                               .width = m.value(u"demux-w"_s).toInt(),
                               .height = m.value(u"demux-h"_s).toInt(),
                               .fps = m.value(u"demux-fps"_s).toDouble()});
    }
    return out;
}

std::optional<QList<KAudioTrack>> MpvPlayerDriver::getAudioTracks() const
{
    if (!m_player)
        return std::nullopt;
    QList<KAudioTrack> out;
    // These two ids are no tracks of the file; selectTrack passes them to mpv unchanged.
    out.append(KAudioTrack{.id = u"auto"_s});
    out.append(KAudioTrack{.id = u"no"_s});
    for (const QVariantMap &m : tracksOfType(u"audio"_s))
        out.append(audioTrack(m));
    return out;
}

std::optional<QList<KSubtitleTrack>> MpvPlayerDriver::getSubtitleTracks() const
{
    if (!m_player)
        return std::nullopt;
    QList<KSubtitleTrack> out;
    out.append(KSubtitleTrack{.id = u"auto"_s});
    out.append(KSubtitleTrack{.id = u"no"_s});
    for (const QVariantMap &m : tracksOfType(u"sub"_s))
        out.append(subtitleTrack(m));
    return out;
}

// Gives nullopt both without a player and when no audio track is selected.
std::optional<KAudioTrack> MpvPlayerDriver::getCurrentAudioTrack() const
{
    if (!m_player)
        return std::nullopt;
    const QVariantMap m = selectedTrack(u"audio"_s);
    if (m.isEmpty())
        return std::nullopt;
    return audioTrack(m);
}

std::optional<KSubtitleTrack> MpvPlayerDriver::getCurrentSubtitleTrack() const
{
    if (!m_player)
        return std::nullopt;
    const QVariantMap m = selectedTrack(u"sub"_s);
    if (m.isEmpty())
        return std::nullopt;
    return subtitleTrack(m);
}

// Writes "aid" or "sid". "auto" and "no" go through as they are, and another id only if the
// current track list has it: with tracks 1 and 2, an id of "7" or none at all falls back to
// "auto". It uses m_player unchecked, so callers test it first.
QCoro::Task<> MpvPlayerDriver::selectTrack(QByteArray property, QString type, std::optional<QString> id)
{
    QString chosen = u"auto"_s;
    if (id && (*id == u"auto"_s || *id == u"no"_s)) {
        chosen = *id;
    } else if (id) {
        for (const QVariantMap &m : tracksOfType(type)) {
            if (m.value(u"id"_s).toString() == *id)
                chosen = *id;
        }
    }
    co_await m_player->setProperty(property, chosen);
}

QCoro::Task<> MpvPlayerDriver::setAudioTrack(KAudioTrack track)
{
    if (!m_player)
        co_return;
    // An external id is not a number in mpv's list but what "audio-add" loads. "select" switches
    // to the new track at once, so selectTrack is not needed.
    if (isExternalTrackId(track.id)) {
        {
            const QVariantList args{u"audio-add"_s, *track.id, u"select"_s, track.title.value_or(QString()),
                                    track.language.value_or(QString())};
            co_await m_player->command(args);
        }
        co_return;
    }
    co_await selectTrack("aid"_ba, u"audio"_s, track.id);
}

QCoro::Task<> MpvPlayerDriver::setSubtitleTrack(KSubtitleTrack track)
{
    if (!m_player)
        co_return;
    // The same split as for audio, with "sub-add" for external subtitles and "sid" for tracks
    // already in the list.
    if (isExternalTrackId(track.id)) {
        {
            const QVariantList args{u"sub-add"_s, *track.id, u"select"_s, track.title.value_or(QString()),
                                    track.language.value_or(QString())};
            co_await m_player->command(args);
        }
        co_return;
    }
    co_await selectTrack("sid"_ba, u"sub"_s, track.id);
}

void MpvPlayerDriver::dispose()
{
    KPlayerDriver::dispose();
    // Every call still waiting returns: the open (false), then the player's own replies.
    supersedeOpen();
    // Cut before the player goes, so that no event handler runs on a half-dismantled driver.
    for (const QMetaObject::Connection &c : std::as_const(m_subscriptions))
        disconnect(c);
    m_subscriptions.clear();
    // Before the player, since it was given a raw pointer to it.
    delete m_videoController;
    m_videoController = nullptr;
    m_player.reset();
}
