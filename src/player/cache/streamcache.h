#pragma once

#include "core/httpserver/httpserver.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "core/http/httpclientfactory.h"
class QNetworkReply;
class QTcpSocket;
class StreamCacheManager;
class StreamFetch;

// Half-open byte ranges [start, end), kept sorted and merged.
class ByteRangeSet
{
public:
    void add(qint64 start, qint64 end);
    // The end of the stored run that holds `pos`, or `pos` itself when `pos` is not stored.
    qint64 runEnd(qint64 pos) const;
    // The start of the first stored run at or after `pos`; `limit` when there is none.
    qint64 nextStart(qint64 pos, qint64 limit) const;
    qint64 total() const;
    bool covers(qint64 start, qint64 end) const { return runEnd(start) >= end; }
    void clear() { m_ranges.clear(); }
    QList<std::pair<qint64, qint64>> ranges() const { return m_ranges; }

private:
    QList<std::pair<qint64, qint64>> m_ranges;
};

// What the owner of a stream sets for it.
struct StreamSettings
{
    QMap<QString, QString> headers;
    qint64 splitThreshold = 4 * 1024 * 1024; // a reader this far past a download starts another
    qint64 bufferLimit = 1024 * 1024;        // in-memory read buffer of one upstream transfer
    bool storeToDisk = true;                 // off: every request is passed through, nothing kept
    // A transfer goes on past the span the player asked for, up to the next stored run.
    bool prefetch = true;
    // When the last transfer ends, the next missing part is fetched, until the file is whole.
    bool fillGaps = false;
    // The stored bytes are checked against the source: every range request carries If-Range, a new
    // viewing serves none of them before the origin's answer confirmed the source, and an answer
    // that shows another source (200 to If-Range, another ETag, date or length) drops them first.
    bool revalidate = false;
    bool keepAfterDispose = true; // leave the cache file on disk at disposal
};

// One proxied address: its local address, its cache file with the index of the stored ranges, and
// the upstream transfers that fill it.
class CacheStream : public QObject
{
    Q_OBJECT
public:
    enum class Kind { Media, Playlist };

    CacheStream(StreamCacheManager *manager, Kind kind, QUrl url, QString cacheFile, StreamSettings settings,
                QString token);
    ~CacheStream() override;

    Kind kind() const { return m_kind; }
    QUrl url() const { return m_url; }
    QString token() const { return m_token; }
    QUrl localUrl() const;
    QString cacheFile() const { return m_cacheFile; }
    StreamSettings settings() const { return m_settings; }
    void setSettings(const StreamSettings &settings) { m_settings = settings; }

    // Bytes stored on disk (from the cache file's index).
    qint64 downloadedBytes() const { return m_stored.total(); }
    // The source length, once an answer told it.
    std::optional<qint64> totalBytes() const { return m_length; }
    bool isComplete() const { return m_length && *m_length > 0 && m_stored.covers(0, *m_length); }
    bool isDownloading() const;
    bool isDisposed() const { return m_disposed; }
    bool isStopping() const { return m_stopping; }
    void markStopping() { m_stopping = true; }
    bool storesToDisk() const { return m_settings.storeToDisk && !m_diskFailed; }
    bool diskFailed() const { return m_diskFailed; }
    ByteRangeSet storedRanges() const { return m_stored; }
    // Player requests being answered from this stream.
    int readerCount() const { return m_readers; }
    void addReader() { ++m_readers; }
    void removeReader() { --m_readers; }

    // Aborts every upstream transfer and ends the readers that wait for one.
    void cancelRequests();
    // Ends everything the stream holds; it can no longer be served. Idempotent.
    void dispose();
    // Fetches what is missing until the file is complete; throws a std::runtime_error naming the
    // failure. Ends (without error) when the stream is disposed.
    void startFullDownload(std::function<void(const QString &error)> onFailure);

    // Metadata of the source as the first answer gave it.
    QByteArray contentType() const { return m_contentType; }
    QByteArray etag() const { return m_etag; }
    QByteArray lastModified() const { return m_lastModified; }
    bool hasMetadata() const { return m_length.has_value(); }
    // The stored bytes came from an earlier viewing and no answer of this one has confirmed them.
    bool needsCheck() const;
    // The request that asks whether the source is still the stored one: the running one, else a
    // new one; none when nothing waits for a check.
    StreamFetch *checkSource();
    // What goes with a range request as If-Range: the stored strong ETag, else the stored date.
    QByteArray ifRangeValidator() const;
    // Moves on each time the stored bytes are dropped for a changed source.
    int sourceGeneration() const { return m_generation; }

    // --- used by the proxy's readers ---
    // A transfer that brings `pos` soon: a running one whose write position lies at most the
    // split threshold before it, else a new one from `pos` up to the next stored run.
    StreamFetch *fetchFor(qint64 pos, std::optional<qint64> wantLast = std::nullopt);
    qint64 readStored(qint64 pos, char *data, qint64 max);
    void noteHeaders(StreamFetch *fetch);
    void noteData(StreamFetch *fetch, qint64 offset, const QByteArray &data);
    void noteFinished(StreamFetch *fetch);
    StreamCacheManager *manager() const { return m_manager; }

Q_SIGNALS:
    // New bytes were stored (or a transfer ended): readers look again.
    void dataChanged();
    // Downloaded bytes moved on by at least 256 KiB, or the stream completed.
    void progress();
    void disposed();

private:
    bool openFile();
    void loadIndex();
    void saveIndex();
    void onDiskFailure();
    void continueFullDownload();
    bool answerShowsChange(const StreamFetch &fetch) const;
    void noteCheck(StreamFetch *check);
    // Forgets the stored bytes with their index and cache file; transfers other than `keep` end.
    void discardStored(StreamFetch *keep);

    StreamCacheManager *m_manager;
    Kind m_kind;
    QUrl m_url;
    QString m_cacheFile;
    StreamSettings m_settings;
    QString m_token;
    QFile m_file;
    bool m_fileTried = false;
    bool m_diskFailed = false;
    bool m_disposed = false;
    bool m_stopping = false;
    int m_readers = 0;
    ByteRangeSet m_stored;
    std::optional<qint64> m_length;
    QByteArray m_contentType, m_etag, m_lastModified;
    bool m_confirmed = false; // an answer of this viewing told the metadata or confirmed it
    QPointer<StreamFetch> m_check;
    int m_generation = 0;
    QList<StreamFetch *> m_fetches;
    QByteArray m_drain; // the transfers' bytes pass through here on their way to the cache file
    qint64 m_lastProgressBytes = 0;
    qint64 m_unsavedBytes = 0;
    bool m_fullDownload = false;
    int m_fullFailures = 0;
    int m_fullRefusal = 0;
    std::function<void(const QString &)> m_fullFailure;
};

// The local caching proxy: HTTP/1.1 on 127.0.0.1 at a random port, serving only the streams and
// playlists registered with it, each under a random token.
class StreamCacheManager : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kDefaultSizeLimit = 2LL * 1024 * 1024 * 1024; // 2 GiB
    static constexpr int kMaxHeaderBytes = 16 * 1024;
    static constexpr int kMaxPlaylistBytes = 8 * 1024 * 1024;

    // `cacheDir` empty: a pass-through proxy that stores nothing.
    StreamCacheManager(QString cacheDir, HttpClientFactory *http, QObject *parent = nullptr);
    ~StreamCacheManager() override;

    // The cache file of an address: dir/sha256(address) + its extension.
    static QString cacheFileName(const QString &dir, const QString &url);
    static QString urlExtension(const QString &url);

    QString cacheDir() const { return m_cacheDir; }
    bool isDisposed() const { return m_disposed; }
    quint16 port() const;
    QHostAddress listenAddress() const { return m_server.address(); }

    CacheStream *createStream(const QUrl &url, const QString &cacheFile, const StreamSettings &settings);
    // A playlist (HLS) served with its URIs rewritten to streams of this proxy.
    CacheStream *registerPlaylist(const QUrl &url, const QString &cacheFile, const StreamSettings &settings);
    // Called for every stream the proxy creates itself (the playlists' segments and variants).
    void setStreamHook(std::function<void(CacheStream *)> hook) { m_hook = std::move(hook); }
    void clearStreamHook() { m_hook = nullptr; }
    QList<CacheStream *> streams() const;
    void dispose();

    // A DASH manifest's segment address, or segment template, served under a token of its own
    // while `playlist` lives: its local address, a template's identifiers left for the player.
    QString mountUrl(CacheStream *playlist, const QString &upstream, bool isTemplate);
    // The stream that the part of a request after "/t/<token>/" asks for; none when unknown.
    CacheStream *streamForMount(const QString &token, const QString &rest);
    // A live playlist was fetched again and names `named`: the segment streams it named before and
    // no longer does are disposed once no player request reads them.
    void retireSegments(CacheStream *playlist, const QList<CacheStream *> &named);

    // Size limit of the cache directory; least recently used files that no stream holds go first.
    void setSizeLimit(qint64 bytes) { m_sizeLimit = bytes; }
    qint64 sizeLimit() const { return m_sizeLimit; }
    void evict();
    // Inactivity limits: of a player connection, and of an upstream transfer.
    void setIdleTimeoutMs(int ms);
    int idleTimeoutMs() const { return m_idleTimeoutMs; }
    void setUpstreamTimeoutMs(int ms) { m_upstreamTimeoutMs = ms; }
    int upstreamTimeoutMs() const { return m_upstreamTimeoutMs; }

    HttpClientFactory *http() const { return m_http; }
    CacheStream *streamForToken(const QString &token) const { return m_byToken.value(token); }
    bool isLocalHost(const QByteArray &host) const;
    // The stream that a playlist's URI becomes (one per address).
    CacheStream *streamForPlaylistUri(CacheStream *playlist, const QUrl &target);
    void forget(CacheStream *stream);

private:
    CacheStream *add(CacheStream::Kind kind, const QUrl &url, const QString &cacheFile, const StreamSettings &settings);

    QString m_cacheDir;
    QPointer<HttpClientFactory> m_http;
    int m_idleTimeoutMs = 30000;
    HttpServer m_server;
    QHash<QString, CacheStream *> m_byToken;
    QHash<QString, CacheStream *> m_playlistChildren; // address -> stream made from a playlist
    struct SegmentMount
    {
        QPointer<CacheStream> playlist;
        QString upstream;        // an absolute address or template (identifiers as written)
        QStringList identifiers; // of a template, in order
        QString suffix;          // the address's extension, kept in the local name
    };
    QHash<QString, SegmentMount> m_mounts;                       // token -> mount
    QHash<QString, QString> m_mountByAddress;                    // playlist token, kind and address -> token
    QHash<QString, QList<QPointer<CacheStream>>> m_liveSegments; // live playlist token -> segments in play
    std::function<void(CacheStream *)> m_hook;
    qint64 m_sizeLimit = kDefaultSizeLimit;
    int m_upstreamTimeoutMs = 15000;
    bool m_disposed = false;
};
