/*
 * Hands out shared HTTP clients from a cache keyed by trimmed base address and certificate policy,
 * and keeps the redirect and origin rules as static helpers. A request for a client first compares
 * the current settings with the last ones seen; a change closes and forgets the cached clients
 * before the new one is built. The set of HTTP/1.1-only hosts is emptied along with the cache, so
 * such hosts are learned again afterwards.
 */
#include "core/http/httpclientfactory.h"

#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "core/settings/settingservice.h"

#include <QCoreApplication>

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

bool HttpClientFactory::isCredentialHeader(const QString &name)
{
    static const QStringList keys{u"x-api-key"_s, u"api-key"_s, u"x-access-key"_s};
    // The listed names must match whole, trimmed and in lower case, while "token" matches anywhere
    // in the name, so X-Auth-Token counts too.
    return Redact::isSecretHeader(name) || keys.contains(name.trimmed().toLower())
           || name.contains(u"token"_s, Qt::CaseInsensitive);
}

bool HttpClientFactory::isSameOrigin(const QUrl &a, const QUrl &b)
{
    return hostKey(a).compare(hostKey(b), Qt::CaseInsensitive) == 0;
}

std::optional<QUrl> HttpClientFactory::redirectTarget(const QUrl &from, const QByteArray &location,
                                                      QMap<QString, QString> &headers, QString *error)
{
    // A relative location is resolved against the current address: from /a/b, "c" leads to /a/c on
    // the same host.
    const QUrl next = from.resolved(QUrl::fromEncoded(location.trimmed()));
    const QString scheme = next.scheme().toLower();
    if (!next.isValid() || (scheme != u"http"_s && scheme != u"https"_s)) {
        // Only the scheme is told: a data: address can be long, a file: path private.
        if (error)
            *error = u"redirect to an address that is not http or https ("_s
                     + (scheme.isEmpty() ? u"invalid"_s : scheme + u':') + u')';
        return std::nullopt;
    }
    // The caller's map is edited in place, so a header dropped at one hop stays gone for later
    // hops using the same map.
    if (!isSameOrigin(from, next)) {
        // Credentials meant for one server never travel to another.
        for (auto it = headers.begin(); it != headers.end();)
            it = isCredentialHeader(it.key()) ? headers.erase(it) : std::next(it);
    }
    return next;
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
    // Without a settings service certificates are checked and HTTP/2 stays off.
    const bool verify = m_settings ? m_settings->isHttpsVerify() : true;
    const bool http2 = m_settings ? m_settings->isHttp2Enable() : false;
    if (m_lastVerify == verify && m_lastHttp2 == http2)
        return;
    const bool first = !m_lastVerify.has_value();
    // Stored before the hook runs, so a hook that asks for a client sees no change and does not
    // start this again.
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
    // HTTP/2 needs no part in the key, because a change of that setting has already emptied the
    // cache.
    if (auto it = m_clients.constFind(cacheKey); it != m_clients.constEnd())
        return it.value();
    auto client = std::make_shared<HttpClient>(this, base, verify, m_lastHttp2.value_or(false));
    m_clients.insert(cacheKey, client);
    return client;
}

void HttpClientFactory::closeAllClients()
{
    // The copy keeps the clients alive while they close, and the cache is already empty if closing
    // leads back into the factory.
    const auto clients = m_clients;
    m_clients.clear();
    m_http1OnlyHosts.clear();
    for (const HttpClientPtr &c : clients)
        c->closeAll();
}

void HttpClientFactory::closeAllAndSettle()
{
    closeAllClients();
    // Each step of a waiting chain (the request, the driver operation, its caller) resumes one
    // queued call later; a handful of rounds lets the longest chain run to its end.
    for (int round = 0; round < 16; ++round)
        QCoreApplication::sendPostedEvents();
}

HttpClientPtr HttpClientFactory::createWebDavClient(const QString &baseUrl)
{
    checkSettings();
    // The factory keeps no reference to this client, so closeAllClients does not reach it.
    return std::make_shared<HttpClient>(this, baseUrl.trimmed(), m_lastVerify.value_or(true), false);
}
