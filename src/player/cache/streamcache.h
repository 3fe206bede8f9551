#pragma once

#include "core/httpserver/httpserver.h"

#include <QBasicTimer>
#include <QByteArray>
#include <QFile>
#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>

#include "core/http/httpclientfactory.h"
#include "player/cache/upstreampool.h"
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
    // A transfer stores at most this far past the furthest position a reader asked for, then waits
    // for the readers to move on (0: no bound). A full download is not held back by it.
    qint64 readAhead = 64 * 1024 * 1024;
};

// One proxied address: its local address, its cache file with the index of the stored ranges, and
// the upstream transfers that fill it.
class CacheStream : public QObject
{
    Q_OBJECT
public:
    enum class Kind { Media, Playlist };

    // `onDisk` false: the manager knows that no cache file is there, so none is read.
    CacheStream(StreamCacheManager *manager, Kind kind, QUrl url, QString cacheFile, StreamSettings settings,
                QString token, bool onDisk = true);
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
    bool storesToDisk() const { return m_settings.storeToDisk && !m_diskFailed && !m_cacheFull; }
    bool diskFailed() const { return m_diskFailed; }
    // The cache could not make room for this stream within its size limit: it passes through.
    bool cacheFull() const { return m_cacheFull; }
    ByteRangeSet storedRanges() const { return m_stored; }
    // Player requests being answered from this stream.
    int readerCount() const { return m_readers; }
    void addReader();
    void removeReader(const void *reader);
    // A reader asks for `pos` next: the read-ahead follows the furthest of the readers.
    void noteReaderAt(const void *reader, qint64 pos);
    // Read by a player or fetching: its cache file is in use.
    bool isActive() const { return m_readers > 0 || isDownloading(); }
    // The manager evicted the cache file: nothing of it is stored any more.
    void dropStoredBytes();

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
    // The bytes from `pos` on that were stored just now and are still in memory: only while
    // dataChanged is being emitted for them, so a reader waiting at the write position takes them
    // without reading the cache file back. Empty otherwise.
    QByteArrayView freshBytes(qint64 pos) const;
    void noteHeaders(StreamFetch *fetch);
    void noteData(StreamFetch *fetch, qint64 offset, const QByteArray &data);
    void noteFinished(StreamFetch *fetch);
    StreamCacheManager *manager() const { return m_manager; }

protected:
    void timerEvent(QTimerEvent *event) override;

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
    void onCacheFull();
    void continueFullDownload();
    bool answerShowsChange(const StreamFetch &fetch) const;
    void noteCheck(StreamFetch *check);
    // Forgets the stored bytes with their index and cache file; transfers other than `keep` end.
    void discardStored(StreamFetch *keep);
    void drainAll();
    void drain(StreamFetch *fetch);
    // The source offset that transfers do not store beyond; max when unbounded.
    qint64 readAheadEnd() const;
    void resumeReadAhead();
    void onReadAheadIdle();
    void noteActivity();

    StreamCacheManager *m_manager;
    Kind m_kind;
    QUrl m_url;
    QString m_cacheFile;
    StreamSettings m_settings;
    QString m_token;
    QFile m_file;
    bool m_fileTried = false;
    bool m_diskFailed = false;
    bool m_cacheFull = false;
    bool m_disposed = false;
    bool m_stopping = false;
    int m_readers = 0;
    QHash<const void *, qint64> m_readerAt; // where each reader reads next
    qint64 m_furthest = 0;                  // the furthest of them (the last one's, once all left)
    QBasicTimer m_idle;                     // a transfer held at the read-ahead end is ended by it
    bool m_draining = false;
    bool m_drainAgain = false;
    bool m_resumeQueued = false;
    bool m_resumeAfterIdle = false; // a held transfer was ended: the next reader move starts another
    ByteRangeSet m_stored;
    std::optional<qint64> m_length;
    QByteArray m_contentType, m_etag, m_lastModified;
    bool m_confirmed = false; // an answer of this viewing told the metadata or confirmed it
    QPointer<StreamFetch> m_check;
    int m_generation = 0;
    QList<StreamFetch *> m_fetches;
    QByteArray m_drain;     // the transfers' bytes pass through here on their way to the cache file
    QByteArrayView m_fresh; // the bytes of the dataChanged being emitted, at m_freshAt
    qint64 m_freshAt = 0;
    qint64 m_lastProgressBytes = 0;
    qint64 m_unsavedBytes = 0;
    bool m_indexDirty = false; // the index on disk is behind what is known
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

    // Size limit of the cache directory (0: none); least recently used files that no stream holds
    // go first. A stream in use holds its file; one the proxy made from a playlist holds it only
    // while it is read or fetched.
    void setSizeLimit(qint64 bytes) { m_sizeLimit = bytes; }
    qint64 sizeLimit() const { return m_sizeLimit; }
    // Removes least recently used files until the directory is within its limit.
    void evict();
    // The directory's files are known (they are listed once, off the UI thread, after creation).
    bool isIndexed() const { return m_indexed; }
    // Bytes the directory's files take on disk, as the index knows them.
    qint64 cachedBytes() const { return m_cachedBytes; }
    // Inactivity limits: of a player connection, and of an upstream transfer.
    void setIdleTimeoutMs(int ms);
    int idleTimeoutMs() const { return m_idleTimeoutMs; }
    void setUpstreamTimeoutMs(int ms) { m_upstreamTimeoutMs = ms; }
    int upstreamTimeoutMs() const { return m_upstreamTimeoutMs; }

    HttpClientFactory *http() const { return m_http; }
    // The kept-alive connections to the streams' plain-HTTP origins.
    UpstreamPool *upstreamPool() { return &m_upstream; }
    CacheStream *streamForToken(const QString &token) const { return m_byToken.value(token); }
    bool isLocalHost(const QByteArray &host) const;
    // The stream that a playlist's URI becomes (one per address).
    CacheStream *streamForPlaylistUri(CacheStream *playlist, const QUrl &target);
    void forget(CacheStream *stream);

    // --- used by the streams ---
    // Room for `bytes` more of `stream`'s file: evicts what it must. False when the limit cannot
    // be kept, with one window of read-ahead allowed beyond it for each stream in use.
    bool makeRoom(CacheStream *stream, qint64 bytes);
    // The stream's cache file now takes `allocated` bytes on disk (0: it was removed).
    void noteFileSize(CacheStream *stream, qint64 allocated);
    // The stream started or stopped being read or fetched.
    void noteActivity(CacheStream *stream);
    void noteCacheFull(CacheStream *stream);

private:
    struct CacheEntry
    {
        QString name;
        qint64 bytes = 0;      // on disk, its index file included
        bool measured = false; // taken from the file, not guessed from its stored ranges
        int pins = 0;          // streams that keep it from eviction
        QList<CacheStream *> streams;
        bool inLru = false; // unpinned and not evicted yet
        std::list<CacheEntry *>::iterator lru;
    };
    struct Holder
    {
        CacheEntry *entry = nullptr;
        bool segment = false; // made from a playlist: holds its file only while in use
        bool active = false;
        bool pinned = false;
        qint64 window = 0; // read-ahead counted while active
    };
    struct NameHash
    {
        size_t operator()(const QString &s) const noexcept { return qHash(s); }
    };
    struct ScannedFile
    {
        QString name;
        qint64 bytes = 0;
        qint64 usedMs = 0;
    };

    CacheStream *add(CacheStream::Kind kind, const QUrl &url, const QString &cacheFile, const StreamSettings &settings,
                     bool segment = false);
    static QList<ScannedFile> scanDir(const QString &dir);
    void mergeScan(const QList<ScannedFile> &files);
    CacheEntry *entryFor(const QString &name);
    void pin(CacheEntry *entry);
    void unpin(CacheEntry *entry);
    void setBytes(CacheEntry *entry, qint64 bytes);
    void removeEntry(CacheEntry *entry);
    void updateHold(Holder &holder);
    // Evicts until `extra` more bytes fit within the limit, at most `maxFiles` files; false when
    // they do not fit yet.
    bool evictFor(qint64 extra, int maxFiles = std::numeric_limits<int>::max());

    QString m_cacheDir;
    QPointer<HttpClientFactory> m_http;
    UpstreamPool m_upstream;
    int m_idleTimeoutMs = 30000;
    HttpServer m_server;
    QHash<QString, CacheStream *> m_byToken;
    QHash<QString, CacheStream *> m_playlistChildren; // address -> stream made from a playlist
    QHash<CacheStream *, QString> m_childKeys;        // and back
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
    // The index of the cache directory: every file with its size, use and the streams over it.
    std::unordered_map<QString, std::unique_ptr<CacheEntry>, NameHash> m_entries;
    std::list<CacheEntry *> m_lru; // the unpinned entries, least recently used first
    QHash<CacheStream *, Holder> m_holders;
    qint64 m_cachedBytes = 0;
    qint64 m_activeWindows = 0; // the read-ahead of the streams in use, allowed beyond the limit
    QFutureWatcher<QList<ScannedFile>> m_scan;
    bool m_indexed = false;
    bool m_evictQueued = false;
    bool m_fullLogged = false;
};
