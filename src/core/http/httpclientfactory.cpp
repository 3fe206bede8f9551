#include "core/http/httpclientfactory.h"

#include "core/log/applogger.h"
#include "core/settings/settingservice.h"

using namespace Qt::StringLiterals;

HttpClientFactory::HttpClientFactory(SettingService *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
}

HttpClientFactory::~HttpClientFactory()
{
    closeAllClients();
}

QString HttpClientFactory::hostKey(const QUrl &url)
{
    const int defaultPort = url.scheme() == u"https"_s ? 443 : 80;
    return url.scheme() + u"://"_s + url.host() + u':' + QString::number(url.port(defaultPort));
}

void HttpClientFactory::markHttp1Only(const QString &hostKey)
{
    if (m_http1OnlyHosts.contains(hostKey))
        return;
    m_http1OnlyHosts.insert(hostKey);
    AppLogger::warning(u"HTTP/2不支持，已回退HTTP/1.1: "_s + hostKey);
}

void HttpClientFactory::checkSettings()
{
    const bool verify = m_settings ? m_settings->isHttpsVerify() : true;
    const bool http2 = m_settings ? m_settings->isHttp2Enable() : false;
    if (m_lastVerify == verify && m_lastHttp2 == http2)
        return;
    const bool first = !m_lastVerify.has_value();
    m_lastVerify = verify;
    m_lastHttp2 = http2;
    if (first && m_clients.isEmpty())
        return;
    if (m_changedHook)
        m_changedHook();
    closeAllClients();
}

HttpClientPtr HttpClientFactory::getClient(const QString &key, Traffic traffic)
{
    checkSettings();
    const QString base = key.trimmed();
    const bool verify = traffic == Traffic::Own || m_lastVerify.value_or(true);
    // A client that ignores certificate errors gets a cache entry (and connections) of its own.
    const QString cacheKey = base + u"_cache:"_s + (verify ? u"false"_s : u"insecure"_s);
    if (auto it = m_clients.constFind(cacheKey); it != m_clients.constEnd())
        return it.value();
    auto client = std::make_shared<HttpClient>(this, base, verify, m_lastHttp2.value_or(false));
    m_clients.insert(cacheKey, client);
    return client;
}

void HttpClientFactory::closeAllClients()
{
    const auto clients = m_clients;
    m_clients.clear();
    m_http1OnlyHosts.clear();
    for (const HttpClientPtr &c : clients)
        c->closeAll();
}

HttpClientPtr HttpClientFactory::createWebDavClient(const QString &baseUrl)
{
    checkSettings();
    return std::make_shared<HttpClient>(this, baseUrl.trimmed(), m_lastVerify.value_or(true), false);
}
