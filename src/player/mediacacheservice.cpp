/*
 * Resolves the stream cache directories by name and keeps the one each cache service uses.
 */
#include "player/mediacacheservice.h"

#include "core/platform/appdirs.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

QString getVideoCacheDir()
{
    return AppDirs::cacheSubdir(u"video"_s);
}

QString getAudioCacheDir()
{
    return AppDirs::cacheSubdir(u"audio"_s);
}

MediaCacheService::MediaCacheService(QString directoryName, QObject *parent)
    : QObject(parent)
    , m_directoryName(std::move(directoryName))
{
}

QCoro::Task<> MediaCacheService::getCacheManager()
{
    // The directory is resolved once. A failure leaves m_cacheDir empty and throws to the awaiting
    // caller, so hasCacheManager() stays false and the next call tries again.
    if (m_cacheDir.isEmpty()) {
        const QString dir = AppDirs::cacheSubdir(m_directoryName);
        if (dir.isEmpty())
            throw std::runtime_error("cannot create the stream cache directory");
        m_cacheDir = dir;
    }
    co_return;
}

VideoCacheService::VideoCacheService(QObject *parent)
    : MediaCacheService(u"video"_s, parent)
{
}

AudioCacheService::AudioCacheService(QObject *parent)
    : MediaCacheService(u"audio"_s, parent)
{
}
