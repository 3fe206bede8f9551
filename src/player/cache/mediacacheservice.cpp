/*
 * Turns a remote audio or video URL into a local proxy address, so that the media is cached on
 * disk while it plays. getProxyUrl is the way in: it ends the previous streams, obtains the
 * manager and then either creates one plain stream or registers a playlist, whose further streams
 * arrive through a hook. The members describe one medium at a time, which is why stopping comes
 * before starting, and every teardown path runs through disposeAll. On top of this, the video
 * service samples downloaded bytes to publish progress and speed, while the audio service requests
 * a full download as soon as its stream exists.
 */
#include "player/cache/mediacacheservice.h"

#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "core/platform/appdirs.h"
#include "core/settings/settingservice.h"

#include <QDir>
#include <QElapsedTimer>

#include <cmath>
#include <stdexcept>

using namespace Qt::StringLiterals;

QString getAppCacheDir()
{
    return AppDirs::cacheDir();
}

QString getVideoCacheDir()
{
    return AppDirs::cacheSubdir(u"video"_s);
}

QString getAudioCacheDir()
{
    return AppDirs::cacheSubdir(u"audio"_s);
}

MediaCacheService::MediaCacheService(Kind kind, SettingService *settings, HttpClientFactory *http, QObject *parent)
    : QObject(parent)
    , m_kind(kind)
    , m_settings(settings)
    , m_http(http)
{
}

MediaCacheService::~MediaCacheService()
{
    // A base destructor can't reach overrides in derived classes, so this ends the streams without
    // calling afterStop. A manager that still exists is a child of this object and is deleted with
    // it.
    disposeAll();
}

QString MediaCacheService::kindWord() const
{
    return m_kind == Kind::Video ? u"视频"_s : u"音频"_s;
}

bool MediaCacheService::isHttpUrl(const QString &url)
{
    const QUrl u(url);
    if (!u.isValid())
        return false;
    const QString scheme = u.scheme().toLower();
    return scheme == u"http"_s || scheme == u"https"_s;
}

bool MediaCacheService::isHlsOrDash(const QString &url)
{
    const QString lower = url.toLower();
    return lower.contains(u".m3u8"_s) || lower.contains(u".mpd"_s);
}

QMap<QString, QString> MediaCacheService::proxyHeaders(const QMap<QString, QString> &headers)
{
    // These headers belong to one particular request. The proxy makes its own requests, for which
    // a fixed Range or Content-Length would not fit, and a compressed body would not line up with
    // byte offsets in the file.
    static const QStringList dropped{u"host"_s, u"range"_s, u"accept-encoding"_s, u"content-length"_s};
    QMap<QString, QString> out;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        // Names are compared in lower case but stored as given, so "Range" is dropped and
        // "Referer" keeps its spelling.
        if (it.key().isEmpty() || it.value().isEmpty() || dropped.contains(it.key().toLower()))
            continue;
        out.insert(it.key(), it.value());
    }
    return out;
}

QString MediaCacheService::cacheDir() const
{
    // A live manager's own directory wins, so that names built by cacheFileFor point to where that
    // manager works.
    if (StreamCacheManager *m = cacheManager())
        return m->cacheDir();
    return m_kind == Kind::Video ? getVideoCacheDir() : getAudioCacheDir();
}

QString MediaCacheService::cacheFileFor(const QString &url) const
{
    return StreamCacheManager::cacheFileName(cacheDir(), url);
}

StreamCacheManager *MediaCacheService::cacheManager() const
{
    // A disposed manager counts as absent, which makes getCacheManager build a new one instead of
    // handing out a dead proxy.
    return m_manager && !m_manager->isDisposed() ? m_manager.data() : nullptr;
}

// Creates the manager on first use and reuses it afterwards. Failures are thrown and surface at
// the co_await in getProxyUrl, by which time the previous streams have already been stopped.
QCoro::Task<StreamCacheManager *> MediaCacheService::getCacheManager()
{
    if (StreamCacheManager *m = cacheManager())
        co_return m;
    const QString dir = m_kind == Kind::Video ? getVideoCacheDir() : getAudioCacheDir();
    if (dir.isEmpty())
        throw std::runtime_error("cannot create the stream cache directory");
    auto *manager = new StreamCacheManager(dir, m_http, this);
    // Port 0 means that there is no listening socket. The object is deleted before m_manager is
    // assigned, so a failed attempt leaves no half-working manager behind.
    if (manager->port() == 0) {
        delete manager;
        throw std::runtime_error("the stream cache proxy cannot listen on 127.0.0.1");
    }
    m_manager = manager;
    co_return manager;
}

StreamSettings MediaCacheService::streamSettings(const QMap<QString, QString> &headers) const
{
    StreamSettings s;
    s.headers = headers;
    if (m_kind == Kind::Video) {
        // Video splits at 4 MiB, buffers up to 8 MiB and reads 64 MiB ahead. Audio splits at 5
        // MiB, reads only 8 MiB ahead, fills gaps and keeps the default bufferLimit.
        s.splitThreshold = 4194304;
        s.bufferLimit = 8388608;
        s.prefetch = true; // the proxy's default
        s.fillGaps = false;
        s.revalidate = true; // a replaced file is never played as old bytes and new ones
        s.readAhead = 64 * 1024 * 1024;
    } else {
        s.splitThreshold = 5242880;
        s.prefetch = true;
        s.fillGaps = true;
        s.revalidate = true;
        s.readAhead = 8 * 1024 * 1024;
    }
    return s;
}

QList<CacheStream *> MediaCacheService::segmentStreams() const
{
    QList<CacheStream *> out;
    for (const auto &s : m_segments)
        if (s)
            out << s.data();
    return out;
}

// Counts streams that are downloading, not their connections: the plain stream adds at most one,
// and the playlist's own stream is not included.
int MediaCacheService::openRequestCount() const
{
    int n = 0;
    if (m_plain && !m_plain->isDisposed() && m_plain->isDownloading())
        ++n;
    for (const auto &s : m_segments)
        if (s && !s->isDisposed() && s->isDownloading())
            ++n;
    return n;
}

// Runs through the manager's hook while a playlist is active. A stream from the playlist's origin
// gets its headers and joins m_segments, which feeds the progress sums and disposeAll.
void MediaCacheService::onStreamCreated(CacheStream *stream)
{
    if (m_playlist.isEmpty() || !stream)
        return;
    const QUrl playlist(m_playlist);
    const QUrl url = stream->url();
    const auto port = [](const QUrl &u) { return u.port(u.scheme().toLower() == u"https"_s ? 443 : 80); };
    if (url.scheme().compare(playlist.scheme(), Qt::CaseInsensitive) != 0
        || url.host().compare(playlist.host(), Qt::CaseInsensitive) != 0 || port(url) != port(playlist))
        return; // another origin gets none of the playlist's headers
    stream->setSettings(streamSettings(m_playlistHeaders));
    m_segments << QPointer<CacheStream>(stream);
    // The captured pointer is only compared, not dereferenced. Entries whose stream has already
    // been destroyed are swept out in the same pass.
    connect(stream, &CacheStream::disposed, this, [this, stream] {
        m_segments.removeIf([stream](const QPointer<CacheStream> &p) { return !p || p == stream; });
    });
}

// The arguments are taken by value so that they live in the coroutine frame across each co_await.
// An address that isn't HTTP is returned before anything is stopped, so streams already running
// carry on. Without a settings object, caching counts as enabled.
QCoro::Task<QString> MediaCacheService::getProxyUrl(QMap<QString, QString> headers, QString url)
{
    if (!isHttpUrl(url))
        co_return url;
    if (m_settings && !m_settings->isVideoCacheStream()) {
        auto stopping = stopStreams();
        co_await std::move(stopping);
        AppLogger::debug(kindWord() + u"边存边播已关闭，使用原始播放地址: "_s + Redact::url(url));
        co_return url;
    }
    auto stopping = stopStreams();
    co_await std::move(stopping);
    auto getting = getCacheManager();
    StreamCacheManager *manager = co_await std::move(getting);
    const QMap<QString, QString> proxied = proxyHeaders(headers);
    const StreamSettings settings = streamSettings(proxied);
    if (isHlsOrDash(url)) {
        // The address and headers must be stored before the hook is set, because onStreamCreated
        // reads both and ignores streams while m_playlist is empty.
        m_playlist = url;
        m_playlistHeaders = proxied;
        m_segments.clear();
        manager->setStreamHook([this](CacheStream *s) { onStreamCreated(s); });
        CacheStream *playlist = manager->registerPlaylist(QUrl(url), cacheFileFor(url), settings);
        m_playlistStream = playlist;
        const QString local = playlist->localUrl().toString();
        onPlaylistStarted();
        AppLogger::debug(kindWord() + u" HLS/DASH缓存代理: "_s + Redact::url(url) + u" => "_s + local);
        Q_EMIT streamsChanged();
        co_return local;
    }
    CacheStream *stream = manager->createStream(QUrl(url), cacheFileFor(url), settings);
    m_plain = stream;
    onPlainStream(stream);
    const QString local = stream->localUrl().toString();
    AppLogger::debug(kindWord() + u"缓存代理: "_s + Redact::url(url) + u" => "_s + local);
    Q_EMIT streamsChanged();
    co_return local;
}

void MediaCacheService::disposeAll()
{
    // This test depends on m_playlist, so it has to run before the clear below; otherwise the
    // hook, which captures this object, would stay installed.
    if (!m_playlist.isEmpty() && cacheManager())
        m_manager->clearStreamHook();
    m_playlist.clear();
    m_playlistHeaders.clear();
    // Iterates over a copy because disposing a segment can trigger the disposed handler, which
    // removes entries from m_segments.
    const auto segments = m_segments;
    m_segments.clear();
    for (const auto &s : segments) {
        if (s && !s->isDisposed()) {
            s->markStopping();
            s->cancelRequests();
            s->dispose();
        }
    }
    // The playlist's local address (and the segment addresses it handed out) end with it.
    if (CacheStream *playlist = m_playlistStream.data()) {
        // The member is emptied before disposal, so code reacting to it no longer finds the old
        // stream here.
        m_playlistStream = nullptr;
        if (!playlist->isDisposed())
            playlist->dispose();
    }
    if (CacheStream *plain = m_plain.data()) {
        m_plain = nullptr;
        if (!plain->isDisposed())
            plain->dispose();
    }
    m_plain = nullptr;
}

QCoro::Task<> MediaCacheService::stopStreams()
{
    // Disposal is synchronous: every transfer is aborted and every reader ended when it returns.
    disposeAll();
    afterStop();
    Q_EMIT streamsChanged();
    co_return;
}

// Ends the proxy as well as its streams; the next getProxyUrl call builds a new manager. Deletion
// is left to the event loop, whereas onClose deletes at once and does not emit streamsChanged.
QCoro::Task<> MediaCacheService::release()
{
    auto stopping = stopStreams();
    co_await std::move(stopping);
    if (StreamCacheManager *m = m_manager.data()) {
        m_manager = nullptr;
        m->dispose();
        m->deleteLater();
    }
}

void MediaCacheService::onClose()
{
    disposeAll();
    afterStop();
    if (StreamCacheManager *m = m_manager.data()) {
        m_manager = nullptr;
        m->dispose();
        delete m;
    }
}

// ---------------------------------------------------------------------------------------------

VideoCacheService::VideoCacheService(SettingService *settings, HttpClientFactory *http, QObject *parent)
    : MediaCacheService(Kind::Video, settings, http, parent)
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [this] { updateProgress(); });
    // A monotonic millisecond clock, started on first use and shared by all instances, so changes
    // to the system time do not distort the measured speed.
    m_now = [] {
        static QElapsedTimer clock = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return clock.elapsed();
    };
}

VideoCacheService::~VideoCacheService()
{
    // The base destructor ends the streams after this part is gone: none may report to it.
    disconnect(m_follow);
}

bool VideoCacheService::isLocalProxyUrl(const QString &url)
{
    // Looks at scheme and host but not at the port, so any HTTP address on loopback counts as
    // local.
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    if (scheme != u"http"_s && scheme != u"https"_s)
        return false;
    const QString host = u.host().toLower();
    return host == u"127.0.0.1"_s || host == u"::1"_s || host == u"localhost"_s;
}

QCoro::Task<QString> VideoCacheService::proxyAddress(HeaderMap headers, QString url)
{
    return getProxyUrl(std::move(headers), std::move(url));
}

QMap<QString, QString> VideoCacheService::headersForPlayer(const QString &url, const QMap<QString, QString> &headers)
{
    // The proxy already holds the headers in its stream settings, so the player needs them only
    // when it contacts the remote server directly.
    return isLocalProxyUrl(url) ? QMap<QString, QString>{} : headers;
}

QList<CacheStream *> VideoCacheService::activeStreams() const
{
    QList<CacheStream *> out;
    if (m_plain && !m_plain->isDisposed())
        out << m_plain.data();
    for (const auto &s : m_segments)
        if (s && !s->isDisposed())
            out << s.data();
    return out;
}

qint64 VideoCacheService::cachedBytes() const
{
    qint64 sum = 0;
    for (CacheStream *s : activeStreams())
        sum += s->downloadedBytes();
    return sum;
}

// One stream of unknown size makes the whole total unknown, since a partial sum would overstate
// progress. For a playlist, the total covers just the segments opened so far and grows with them.
std::optional<qint64> VideoCacheService::totalBytes() const
{
    const QList<CacheStream *> streams = activeStreams();
    if (streams.isEmpty())
        return std::nullopt;
    qint64 sum = 0;
    for (CacheStream *s : streams) {
        if (!s->totalBytes())
            return std::nullopt;
        sum += *s->totalBytes();
    }
    return sum;
}

void VideoCacheService::onPlainStream(CacheStream *stream)
{
    followProgress(stream);
    startProgressTimer();
}

void VideoCacheService::followProgress(CacheStream *stream)
{
    disconnect(m_follow);
    if (!stream)
        return;
    // Passing false refreshes the byte counts without moving the speed sample, so frequent signals
    // don't shorten the measuring interval.
    m_follow = connect(stream, &CacheStream::progress, this, [this] { updateProgress(std::nullopt, false); });
}

void VideoCacheService::startProgressTimer()
{
    m_timer.stop();
    // Takes the baseline first, so bytes already cached when playback starts are not counted as
    // download speed.
    m_sampleMs = m_now();
    m_sampleBytes = cachedBytes();
    updateProgress(0);
    m_timer.start();
}

// Publishes a fresh state from the current streams. An explicit speed is used as given and
// restarts the sample; with neither a speed nor measure, the last speed and the sample stay as
// they are.
void VideoCacheService::updateProgress(std::optional<qint64> speed, bool measure)
{
    const qint64 cached = cachedBytes();
    const std::optional<qint64> total = totalBytes();
    qint64 newSpeed = speed.value_or(m_state.speed);
    const qint64 now = m_now();
    if (measure && !speed && m_sampleMs) {
        const qint64 elapsed = now - *m_sampleMs;
        if (elapsed > 0 && cached > m_sampleBytes) {
            // Bytes per second: growth from 2,000,000 to 3,500,000 bytes in 750 ms gives 1,500,000
            // * 1000 / 750 = 2,000,000.
            newSpeed = std::llround(double(cached - m_sampleBytes) * 1000.0 / double(elapsed));
        } else {
            // Without growth, the last speed stands while a stream is still downloading and drops
            // to 0 once none is.
            bool downloading = false;
            for (CacheStream *s : activeStreams())
                downloading = downloading || s->isDownloading();
            if (!downloading)
                newSpeed = 0;
        }
    }
    if (measure || speed) {
        m_sampleMs = now;
        m_sampleBytes = cached;
    }
    std::optional<double> progress;
    if (m_plain && !m_plain->isDisposed()) {
        // Only isComplete yields 1.0 for a plain stream. Until then the fraction stops at 0.99, so
        // 999 of 1000 bytes shows 0.99 and not a finished file.
        if (m_plain->isComplete())
            progress = 1.0;
        else if (m_plain->totalBytes() && *m_plain->totalBytes() > 0)
            progress = std::clamp(double(m_plain->downloadedBytes()) / double(*m_plain->totalBytes()), 0.0, 0.99);
    } else if (total && *total > 0) {
        progress = std::clamp(double(cached) / double(*total), 0.0, 1.0);
    }
    VideoCacheProgress next;
    next.totalBytes = total;
    next.progress = progress;
    next.speed = newSpeed;
    // A playlist counts as active even before its first segment stream exists.
    next.active = (m_plain && !m_plain->isDisposed()) || !m_playlist.isEmpty();
    m_state = next;
    Q_EMIT progressChanged();
    AppLogger::debug(u"视频缓存=> 已缓存:"_s + QString::number(cached) + u" 总缓存:"_s
                     + (total ? QString::number(*total) : u"null"_s) + u" 进度:"_s
                     + (progress ? QString::number(*progress) : u"null"_s) + u"% 速度:"_s + QString::number(newSpeed));
}

void VideoCacheService::resetProgress()
{
    m_timer.stop();
    m_sampleMs.reset();
    m_sampleBytes = 0;
    disconnect(m_follow);
    m_follow = {};
    const VideoCacheProgress initial;
    // Signals only when something changes, so repeated resets stay silent.
    if (!(m_state == initial)) {
        m_state = initial;
        Q_EMIT progressChanged();
    }
}

QCoro::Task<> VideoCacheService::clearCache()
{
    // The directory is read first because release drops the manager that knows it. The streams and
    // proxy are then shut down before their files are removed.
    const QString dir = cacheManager() ? cacheManager()->cacheDir() : getVideoCacheDir();
    auto releasing = release();
    co_await std::move(releasing);
    QDir d(dir);
    // The check for an empty path matters: QDir treats one as the working directory, which would
    // then be deleted recursively.
    if (!dir.isEmpty() && d.exists() && !d.removeRecursively())
        AppLogger::error(u"清理视频缓存目录失败: "_s + u"cannot remove "_s + dir);
}

// ---------------------------------------------------------------------------------------------

AudioCacheService::AudioCacheService(SettingService *settings, HttpClientFactory *http, QObject *parent)
    : MediaCacheService(Kind::Audio, settings, http, parent)
{
}

void AudioCacheService::onPlainStream(CacheStream *stream)
{
    // The callback may run after the stream is gone, hence the guarded pointer. Errors from a
    // stream that is stopping or disposed are expected and not logged.
    QPointer<CacheStream> guard(stream);
    stream->startFullDownload([guard](const QString &error) {
        if (guard && !guard->isDisposed() && !guard->isStopping())
            AppLogger::error(u"音频缓存下载失败: "_s + error);
    });
}
