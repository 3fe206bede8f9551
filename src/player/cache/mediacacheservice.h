#pragma once

#include "library/play/streamproxy.h"
#include "player/cache/streamcache.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <optional>

#include "core/http/httpclientfactory.h"
class SettingService;

// Directories of the stream caches under the application cache directory (created on demand).
QString getAppCacheDir();
QString getVideoCacheDir();
QString getAudioCacheDir();

// Routes a remote address through the local caching proxy while it plays: one proxy (cache
// manager) over this service's directory, one plain stream or one playlist with its segment
// streams at a time.
class MediaCacheService : public QObject
{
    Q_OBJECT
public:
    enum class Kind { Video, Audio };

    MediaCacheService(Kind kind, SettingService *settings, HttpClientFactory *http, QObject *parent = nullptr);
    ~MediaCacheService() override;

    Kind kind() const { return m_kind; }

    // The address the player opens for `url`.
    QCoro::Task<QString> getProxyUrl(QMap<QString, QString> headers, QString url);
    // The caller's headers without empty names or values and without Host, Range,
    // Accept-Encoding and Content-Length.
    static QMap<QString, QString> proxyHeaders(const QMap<QString, QString> &headers);
    static bool isHttpUrl(const QString &url);
    static bool isHlsOrDash(const QString &url);
    static QString urlExtension(const QString &url) { return StreamCacheManager::urlExtension(url); }
    QString cacheFileFor(const QString &url) const;

    // The proxy over this service's directory, created when absent or disposed. Throws when the
    // directory cannot be made or the proxy cannot listen.
    QCoro::Task<StreamCacheManager *> getCacheManager();
    StreamCacheManager *cacheManager() const;
    bool hasCacheManager() const { return cacheManager() != nullptr; }
    QString cacheDir() const;

    // Ends the current stream or playlist with its segment streams; done when all are disposed.
    QCoro::Task<> stopStreams();
    // stopStreams, then the proxy is disposed and forgotten.
    QCoro::Task<> release();
    // Run by the proxy for each stream it makes from the current playlist.
    void onStreamCreated(CacheStream *stream);
    // The settings this service gives each stream it accepts.
    StreamSettings streamSettings(const QMap<QString, QString> &headers) const;

    CacheStream *currentStream() const { return m_plain; }
    QList<CacheStream *> segmentStreams() const;
    QString currentPlaylist() const { return m_playlist; }
    QMap<QString, QString> currentHeaders() const { return m_playlistHeaders; }
    int openRequestCount() const;

    // Removal from the service registry.
    void onClose();

Q_SIGNALS:
    void streamsChanged();

protected:
    virtual void afterStop() {}
    virtual void onPlainStream(CacheStream *) {}
    virtual void onPlaylistStarted() {}
    QString kindWord() const;
    void disposeAll();

    Kind m_kind;
    SettingService *m_settings;
    QPointer<HttpClientFactory> m_http;
    QPointer<StreamCacheManager> m_manager;
    QPointer<CacheStream> m_plain;
    QPointer<CacheStream> m_playlistStream; // the registered playlist itself
    QList<QPointer<CacheStream>> m_segments;
    QString m_playlist;
    QMap<QString, QString> m_playlistHeaders;
};

// The caching progress of the video being played, for the speed badge.
class VideoCacheProgress
{
    Q_GADGET
    Q_PROPERTY(QVariant totalBytes READ totalBytesValue)
    Q_PROPERTY(QVariant progress READ progressValue)
    Q_PROPERTY(qint64 speed MEMBER speed)
    Q_PROPERTY(bool active MEMBER active)
public:
    std::optional<qint64> totalBytes;
    std::optional<double> progress;
    qint64 speed = 0;
    bool active = false;

    QVariant totalBytesValue() const { return totalBytes ? QVariant(*totalBytes) : QVariant(); }
    QVariant progressValue() const { return progress ? QVariant(*progress) : QVariant(); }
    bool operator==(const VideoCacheProgress &o) const = default;
};

// The video's stream cache; the play road opens its links through it.
class VideoCacheService : public MediaCacheService, public StreamProxy
{
    Q_OBJECT
    Q_PROPERTY(VideoCacheProgress cacheProgress READ cacheProgress NOTIFY progressChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool running READ running NOTIFY progressChanged)
public:
    explicit VideoCacheService(SettingService *settings = nullptr, HttpClientFactory *http = nullptr,
                               QObject *parent = nullptr);
    ~VideoCacheService() override;

    VideoCacheProgress cacheProgress() const { return m_state; }
    double progress() const { return m_state.progress.value_or(0); }
    bool running() const { return m_state.active; }
    qint64 cachedBytes() const;
    std::optional<qint64> totalBytes() const;

    static bool isLocalProxyUrl(const QString &url);
    static QMap<QString, QString> headersForPlayer(const QString &url, const QMap<QString, QString> &headers);

    QCoro::Task<QString> proxyAddress(HeaderMap headers, QString url) override;
    HeaderMap playerHeaders(const QString &address, const HeaderMap &headers) const override
    {
        return headersForPlayer(address, headers);
    }

    QCoro::Task<> clearCache();
    void followProgress(CacheStream *stream);
    void startProgressTimer();
    void updateProgress(std::optional<qint64> speed = std::nullopt, bool measure = true);
    void resetProgress();

    // Milliseconds of a monotonic clock; tests set their own.
    void setClock(std::function<qint64()> now) { m_now = std::move(now); }

Q_SIGNALS:
    void progressChanged();

protected:
    void afterStop() override { resetProgress(); }
    void onPlainStream(CacheStream *stream) override;
    void onPlaylistStarted() override { startProgressTimer(); }

private:
    QList<CacheStream *> activeStreams() const;

    VideoCacheProgress m_state;
    QTimer m_timer;
    QMetaObject::Connection m_follow;
    std::optional<qint64> m_sampleMs;
    qint64 m_sampleBytes = 0;
    std::function<qint64()> m_now;
};

class AudioCacheService : public MediaCacheService
{
    Q_OBJECT
public:
    explicit AudioCacheService(SettingService *settings = nullptr, HttpClientFactory *http = nullptr,
                               QObject *parent = nullptr);

protected:
    void onPlainStream(CacheStream *stream) override;
};
