#pragma once

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <list>
#include <optional>

class HttpClientFactory;

// The covers' caches and the request headers they are fetched with. UI thread only.
//
// Memory: decoded pictures keyed by address and decode width; the least recently used go first
// once their bytes pass the bound (kImageCacheMaxBytes unless set) or their number passes
// kImageCacheMaxEntries.
// Disk: "cacheimage" in the per-user cache, one file per fetched address, named by the lower-case
// MD5 hex of the full address. Files have no expiry; the settings page measures and clears them.
// Its start also makes sure the program's "image" directory exists.
class ImageCacheService : public QObject
{
    Q_OBJECT
public:
    using Headers = QMap<QString, QString>;

    explicit ImageCacheService(HttpClientFactory *http = nullptr, QObject *parent = nullptr);
    ~ImageCacheService() override;

    QCoro::Task<> init();

    HttpClientFactory *http() const { return m_http; }
    void setHttp(HttpClientFactory *http) { m_http = http; }

    // Memory cache. find() counts as a use.
    QImage find(const QString &address, int decodeWidth);
    void insert(const QString &address, int decodeWidth, const QImage &image);
    void clear();
    qint64 memoryBytes() const { return m_bytes; }
    int memoryCount() const { return static_cast<int>(m_entries.size()); }
    qint64 maxBytes() const { return m_maxBytes; }
    int maxEntries() const;
    // A new bound (at least one byte); pictures past it go at once.
    void setMaxBytes(qint64 bytes);

    // Disk cache.
    static QString diskFileName(const QString &address);
    // The folder (created when missing); empty when it cannot be made.
    QString diskCacheDir();
    // Bytes of the stored files, counted off the UI thread.
    QCoro::Task<qint64> diskCacheSize();
    // Deletes the stored files off the UI thread (and forgets the decoded pictures).
    QCoro::Task<> clearDiskCache();

    // Request headers travel by id: an image address carries the id, never the headers (QML
    // prints addresses in its warnings). The same headers always get the same id; 0 is none.
    int registerHeaders(const Headers &headers);
    Headers headers(int id) const;

    // Fetch rules: retries after the first attempt, the pause between them, and the inactivity
    // limit of one attempt (the HTTP client's own when unset).
    int fetchRetries() const { return 3; }
    int retryDelayMs() const { return 100; }
    std::optional<int> requestTimeoutMs() const { return m_timeoutMs; }
    void setRequestTimeoutMs(std::optional<int> ms) { m_timeoutMs = ms; }

    // Network requests started so far (each attempt counts).
    int requestCount() const { return m_requests; }
    void countRequest() { ++m_requests; }

    // A cover at `address` could not be had for `reason` (after its retries). The log gets one
    // warning per host and reason, however many covers fail alike; the address's path, query and
    // user information never reach it. At most kMaxFailureKinds kinds are told apart.
    void reportFailure(const QString &address, const QString &reason);
    static constexpr int kMaxFailureKinds = 256;

Q_SIGNALS:
    void memoryChanged();

private:
    struct Entry
    {
        QString key;
        QImage image;
        qint64 cost = 0;
    };
    void trim();

    HttpClientFactory *m_http;
    qint64 m_maxBytes;
    qint64 m_bytes = 0;
    std::list<Entry> m_entries; // most recently used first
    QHash<QString, std::list<Entry>::iterator> m_index;
    QString m_diskDir;
    QHash<QString, int> m_headerIds;
    QHash<int, Headers> m_headerSets;
    std::optional<int> m_timeoutMs;
    int m_requests = 0;
    QSet<QString> m_failuresLogged;
};
