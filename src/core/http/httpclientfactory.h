#pragma once

#include "core/http/httpclient.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>
#include <optional>

class SettingService;

// Hands out HTTP clients cached per key: 15 s time-outs, statuses 200..399 valid, at most 5
// redirects (http and https only; credentials dropped when the origin changes), HTTP/2 by
// "is_http2_enable" with a per-host fallback, certificates checked unless "is_https_verify" is off.
//
// The certificate switch applies to library traffic; the program's own hosts are always verified,
// and a client that ignores certificate errors never shares connections with strict traffic.
class HttpClientFactory : public QObject
{
    Q_OBJECT
public:
    enum class Traffic { Library, Own };

    explicit HttpClientFactory(SettingService *settings, QObject *parent = nullptr);
    ~HttpClientFactory() override;

    // Seeing a changed certificate or HTTP/2 setting first runs the change hook (which drops the
    // cached drivers and closes every client) and then builds a client of the new policy.
    HttpClientPtr getClient(const QString &key = {}, Traffic traffic = Traffic::Library);
    // A client of its own (not cached) for a WebDAV share: HTTP/1.1, certificates by the setting.
    HttpClientPtr createWebDavClient(const QString &baseUrl);
    // Closes every cached client, then lets the requests that were waiting on them end: their
    // ends (and the answers that came just before the close) reach the waiting code as queued
    // calls. Called before an owner takes down the services such code reads, so none of it runs
    // afterwards.
    void closeAllAndSettle();
    // Force-closes every cached client and forgets the HTTP/1.1-only hosts.
    void closeAllClients();
    // Run when a setting change is seen; the driver layer clears its cache here (and that clear
    // calls closeAllClients).
    void setSettingsChangedHook(std::function<void()> hook) { m_changedHook = std::move(hook); }

    // "scheme://host:port".
    static QString hostKey(const QUrl &url);

    // The redirect rules, shared by the clients' own redirects and the play-address resolver.
    // Headers that carry credentials: Cookie, Authorization, the token and API-key headers and
    // every header the redactor masks. They never travel to another origin.
    static bool isCredentialHeader(const QString &name);
    static bool isSameOrigin(const QUrl &a, const QUrl &b);
    // One redirect step from `from` to its "location" value: the absolute target, or none (with
    // `error` set) unless it is an http or https address. Credential headers are dropped from
    // `headers` when the target lies on another origin.
    static std::optional<QUrl> redirectTarget(const QUrl &from, const QByteArray &location,
                                              QMap<QString, QString> &headers, QString *error);
    bool isHttp1Only(const QString &hostKey) const { return m_http1OnlyHosts.contains(hostKey); }
    // Remembers a host that refused HTTP/2 and logs it once.
    void markHttp1Only(const QString &hostKey);
    qsizetype cachedClientCount() const { return m_clients.size(); }

    static constexpr int kTimeoutMs = 15000;
    static constexpr int kMaxRedirects = 5;

private:
    void checkSettings();

    SettingService *m_settings;
    QHash<QString, HttpClientPtr> m_clients;
    QSet<QString> m_http1OnlyHosts;
    std::optional<bool> m_lastVerify;
    std::optional<bool> m_lastHttp2;
    std::function<void()> m_changedHook;
};
