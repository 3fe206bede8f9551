#pragma once

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>

// Directories of the stream caches under the application cache directory (created on demand).
QString getVideoCacheDir();
QString getAudioCacheDir();

// A stream cache over one directory. The cache manager is created on first use.
class MediaCacheService : public QObject
{
    Q_OBJECT
public:
    explicit MediaCacheService(QString directoryName, QObject *parent = nullptr);

    // Prepares the cache manager (its directory); fails when the directory cannot be created.
    QCoro::Task<> getCacheManager();
    bool hasCacheManager() const { return !m_cacheDir.isEmpty(); }
    QString cacheDir() const { return m_cacheDir; }

    QMap<QString, QString> currentHeaders() const { return m_headers; }
    int openRequestCount() const { return 0; }

private:
    QString m_directoryName;
    QString m_cacheDir;
    QMap<QString, QString> m_headers;
};

class VideoCacheService : public MediaCacheService
{
    Q_OBJECT
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool running READ running NOTIFY progressChanged)
public:
    explicit VideoCacheService(QObject *parent = nullptr);
    double progress() const { return m_progress; }
    bool running() const { return m_running; }
    qint64 cachedBytes() const { return m_cachedBytes; }

Q_SIGNALS:
    void progressChanged();

private:
    double m_progress = 0;
    bool m_running = false;
    qint64 m_cachedBytes = 0;
};

class AudioCacheService : public MediaCacheService
{
    Q_OBJECT
public:
    explicit AudioCacheService(QObject *parent = nullptr);
};
