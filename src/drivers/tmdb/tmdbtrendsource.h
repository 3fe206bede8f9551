#pragma once

#include "drivers/tmdb/tmdbclient.h"
#include "library/driver/trendsource.h"

class HttpClientFactory;
class SettingService;

// The trend lists from TMDB: every request builds a new TmdbClient from the settings (or from the
// endpoints it was given), so a changed key or address counts from the next request on.
class TmdbTrendSource final : public TrendSource
{
public:
    // `settings` must outlive the source.
    TmdbTrendSource(HttpClientFactory *http, SettingService &settings);
    TmdbTrendSource(HttpClientFactory *http, TmdbClient::Endpoints endpoints);

    QCoro::Task<std::optional<QList<VideoBean>>> getNowPlaying(QString kind) override;
    QCoro::Task<std::optional<QList<VideoBean>>> getPopular(QString kind) override;
    QCoro::Task<std::optional<QList<VideoBean>>> getTopRated(QString kind) override;
    QCoro::Task<std::optional<QList<VideoBean>>> getUpcoming(QString kind) override;
    QCoro::Task<std::optional<QList<VideoBean>>> discover(QString kind, QString genre, QString region,
                                                          int page) override;
    QCoro::Task<QList<OptionBean>> getGenres(QString kind) override;
    QList<OptionBean> getRegions() const override;
    // The missing-key hint until a key is set (awaits the key's read from the credential store).
    QCoro::Task<QString> setupHint() override;

private:
    TmdbClient client() const;

    HttpClientFactory *m_http = nullptr;
    SettingService *m_settings = nullptr;
    TmdbClient::Endpoints m_endpoints;
};
