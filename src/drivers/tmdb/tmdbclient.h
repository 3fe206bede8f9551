#pragma once

#include "core/util/optionbean.h"
#include "library/records/videobean.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QList>
#include <QString>

#include <optional>

class HttpClientFactory;
class SettingService;

// Reads trend lists from the TMDB API (version 3) for the trend pages. No library stands behind it:
// list operations answer a list or none, never a DriverResult. Every request asks for "zh-CN".
//
// While no API key is set nothing is sent: every list answers none, the genres answer an empty list,
// and callers show their empty state with `missingKeyHint()`. The key never reaches a log.
//
// A client made from the settings takes the key from the credential store: every request first
// awaits that read (done once per run by the settings), so a store that answers late delays the
// first request instead of sending it without the key.
class TmdbClient
{
public:
    // The three outside addresses and the key; the settings give them unless a test does.
    struct Endpoints
    {
        QString apiKey;
        QString apiBase;    // the root before "/3/..."
        QString imageProxy; // the proxy address before "?url="; empty: images from the host directly
        QString imageHost;  // the root before "/t/p/..."
    };
    // The addresses, with the key as far as the settings know it yet (see SettingService::tmdbApiKey).
    static Endpoints fromSettings(const SettingService &settings);

    // `settings` must outlive the client and its copies.
    TmdbClient(HttpClientFactory *http, SettingService &settings);
    TmdbClient(HttpClientFactory *http, Endpoints endpoints);

    // Awaits the key from the settings (at once for a client given its endpoints); true when one is set.
    QCoro::Task<bool> loadApiKey();
    // Whether a key is known; a client made from the settings knows after loadApiKey() or a request.
    bool hasApiKey() const { return !m_endpoints.apiKey.isEmpty(); }
    // The translated hint naming the key's setting while no key is known; empty once one is.
    QString missingKeyHint() const;

    // "movie" or "tv". Upcoming is "on_the_air" and now playing "airing_today" for "tv".
    QCoro::Task<std::optional<QList<VideoBean>>> getUpcoming(QString kind);
    QCoro::Task<std::optional<QList<VideoBean>>> getTopRated(QString kind);
    QCoro::Task<std::optional<QList<VideoBean>>> getPopular(QString kind);
    QCoro::Task<std::optional<QList<VideoBean>>> getNowPlaying(QString kind);
    // `region` and `genre` are the chosen options' values, empty for "all" (sent as empty values);
    // by popularity, most popular first. Pages count from 1.
    QCoro::Task<std::optional<QList<VideoBean>>> discover(QString region, QString genre, QString kind, int page);
    // The kind's genres (value = id, label = name); empty on any failure.
    QCoro::Task<QList<OptionBean>> getGenres(QString kind);
    // The fixed table of 19 regions, labels translated now.
    static QList<OptionBean> getRegions();

    // The "results" elements as videos; an element that is no object is skipped and logged.
    QList<VideoBean> mapResults(const QJsonArray &results) const;
    // The address an image path of the API ("/abc.jpg") is shown from, at `size` ("w500").
    QString imageAddress(const QString &size, const QString &path) const;

    static constexpr auto kDiscoverSort = "popularity.desc";

private:
    QCoro::Task<std::optional<QList<VideoBean>>> getList(QString path, QList<QPair<QString, QString>> extra);

    HttpClientFactory *m_http = nullptr;
    SettingService *m_settings = nullptr; // where the key comes from; null when given
    Endpoints m_endpoints;
};

// The pages of one discover list: a refresh asks page 1, a load-more the page after the last one
// answered (a failed page is asked again next time).
class TmdbDiscoverPager
{
public:
    int nextPage(bool refresh) const { return refresh ? 1 : m_lastPage + 1; }
    int lastPage() const { return m_lastPage; }
    QCoro::Task<std::optional<QList<VideoBean>>> query(TmdbClient client, QString region, QString genre, QString kind,
                                                       bool refresh);

private:
    int m_lastPage = 0;
};
