/*
 * Opens media on the plugin's platform, first swapping an http address that needs request headers
 * for a local stream address that carries them. open() drops the previous stream, creates a new
 * one if needed and hands over to the base class; stop() and dispose() let the base class finish
 * before the stream goes. The proxy is made on first need and reused by later opens.
 */
#include "player/engines/systemplayerdriver.h"

#include "core/http/httpclientfactory.h"
#include "player/cache/mediacacheservice.h"
#include "player/cache/streamcache.h"

using namespace Qt::StringLiterals;

SystemPlayerDriver::SystemPlayerDriver(const KPlayerOptions &options, VideoPlayerPlugin *plugin,
                                       SettingService *settings, QObject *parent, HttpClientFactory *http)
    : PluginPlayerDriver(options, plugin, settings, parent)
    , m_settingsForProxy(settings)
    , m_http(http)
{
}

SystemPlayerDriver::~SystemPlayerDriver()
{
    // Covers a driver deleted without dispose(); after one there is nothing left to drop.
    dropPassThrough();
}

QString SystemPlayerDriver::readyLine(std::optional<KDuration>) const
{
    return u"exo准备就绪"_s;
}

void SystemPlayerDriver::onInitializeFailed(const QString &error)
{
    // The open answers false; the owner hears of it through onError instead of waiting.
    reportError(error.isEmpty() ? u"the system player could not start"_s : error);
}

QString SystemPlayerDriver::passThroughUrl() const
{
    return m_pass ? m_pass->localUrl().toString() : QString();
}

void SystemPlayerDriver::dropPassThrough()
{
    if (CacheStream *s = m_pass.data()) {
        m_pass = nullptr;
        s->dispose();
        s->deleteLater();
    }
}

QCoro::Task<bool> SystemPlayerDriver::open(KHeaders headers, bool autoPlay, std::optional<KDuration> start, QString url)
{
    dropPassThrough();
    const KHeaders passed = MediaCacheService::proxyHeaders(headers);
    // An address of this driver's own proxy is already one the player can open.
    const bool ours = m_proxy && VideoCacheService::isLocalProxyUrl(url) && QUrl(url).port() == m_proxy->port();
    // The port check matters: a local proxy address on another port still gets a pass-through
    // stream when it needs headers.
    if (!passed.isEmpty() && MediaCacheService::isHttpUrl(url) && !ours) {
        if (!m_http) {
            if (!m_ownHttp)
                m_ownHttp = new HttpClientFactory(m_settingsForProxy, this);
            m_http = m_ownHttp;
        }
        if (!m_proxy)
            m_proxy = new StreamCacheManager(QString(), m_http, this);
        StreamSettings settings;
        settings.headers = passed;
        settings.storeToDisk = false;
        // If no stream is created, the base class gets the address and headers as they were given.
        if (CacheStream *stream = m_proxy->createStream(QUrl(url), QString(), settings)) {
            m_pass = stream;
            url = stream->localUrl().toString();
            headers.clear();
        }
    }
    auto opening = PluginPlayerDriver::open(headers, autoPlay, start, url);
    const bool opened = co_await std::move(opening);
    co_return opened;
}

QCoro::Task<> SystemPlayerDriver::stop()
{
    auto stopping = PluginPlayerDriver::stop();
    co_await std::move(stopping);
    // Only after the stop, as the player may read from the local address until then.
    dropPassThrough();
}

void SystemPlayerDriver::dispose()
{
    PluginPlayerDriver::dispose();
    dropPassThrough();
    if (m_proxy)
        m_proxy->dispose();
}
