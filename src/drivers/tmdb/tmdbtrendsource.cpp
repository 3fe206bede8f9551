/*
 * Offers the TMDB lists through the trend source interface by forwarding each request to a
 * short-lived TmdbClient. client() builds it from the settings or from fixed endpoints, and the
 * calling coroutine holds it until the answer is in. No result or key is kept here between calls.
 */
#include "drivers/tmdb/tmdbtrendsource.h"

TmdbTrendSource::TmdbTrendSource(HttpClientFactory *http, SettingService &settings)
    : m_http(http)
    , m_settings(&settings)
{
}

// Leaves m_settings null, which is how client() knows to use the endpoints.
TmdbTrendSource::TmdbTrendSource(HttpClientFactory *http, TmdbClient::Endpoints endpoints)
    : m_http(http)
    , m_endpoints(std::move(endpoints))
{
}

TmdbClient TmdbTrendSource::client() const
{
    return m_settings ? TmdbClient(m_http, *m_settings) : TmdbClient(m_http, m_endpoints);
}

// Each coroutine keeps its client in its own frame for as long as the request runs.

QCoro::Task<std::optional<QList<VideoBean>>> TmdbTrendSource::getNowPlaying(QString kind)
{
    TmdbClient c = client();
    co_return co_await c.getNowPlaying(std::move(kind));
}

QCoro::Task<std::optional<QList<VideoBean>>> TmdbTrendSource::getPopular(QString kind)
{
    TmdbClient c = client();
    co_return co_await c.getPopular(std::move(kind));
}

QCoro::Task<std::optional<QList<VideoBean>>> TmdbTrendSource::getTopRated(QString kind)
{
    TmdbClient c = client();
    co_return co_await c.getTopRated(std::move(kind));
}

QCoro::Task<std::optional<QList<VideoBean>>> TmdbTrendSource::getUpcoming(QString kind)
{
    TmdbClient c = client();
    co_return co_await c.getUpcoming(std::move(kind));
}

QCoro::Task<std::optional<QList<VideoBean>>> TmdbTrendSource::discover(QString kind, QString genre, QString region,
                                                                       int page)
{
    TmdbClient c = client();
    // The client takes region, genre, kind, the reverse of this method's order. All three are
    // strings, so a mix-up would compile.
    co_return co_await c.discover(std::move(region), std::move(genre), std::move(kind), page);
}

QCoro::Task<QList<OptionBean>> TmdbTrendSource::getGenres(QString kind)
{
    TmdbClient c = client();
    co_return co_await c.getGenres(std::move(kind));
}

QCoro::Task<QString> TmdbTrendSource::setupHint()
{
    // The key has to be loaded before the hint is asked for: a new client may not know a stored
    // key yet and would report it as missing.
    TmdbClient c = client();
    auto loading = c.loadApiKey();
    co_await std::move(loading);
    co_return c.missingKeyHint();
}

QList<OptionBean> TmdbTrendSource::getRegions() const
{
    // The table is static, so no client, key or request is needed.
    return TmdbClient::getRegions();
}
