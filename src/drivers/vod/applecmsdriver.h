#pragma once

#include "library/driver/httpdriver.h"
#include "library/driver/operationsets.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <optional>

struct AppleCmsDetailBean;

// The driver of Apple-CMS VOD catalogues: sites that publish their videos through the "provide"
// JSON API. The library's address is the site root (the API path is then appended) or the full API
// address. Nothing is signed in and nothing is kept between requests; the API requests carry only
// the client's defaults, while the built header map goes with the site's pictures and play links.
//
// Operations hold a strong reference to the driver while they run when it is shared-owned (as the
// driver cache does), so a dropped cache entry never ends a request halfway.
class AppleCmsDriver : public HttpDriver, public VideoDriver, public std::enable_shared_from_this<AppleCmsDriver>
{
public:
    AppleCmsDriver(DriverContext context, DriverServices services);
    QString driverName() const override { return QStringLiteral("AppleCmsDriver"); }
    // A play link that is no media address is the site's play page.
    bool isPlayPage(const QString &link) const override;
    // The player sends only "User-Agent", even to the site itself.
    HeaderMap playerHeaders(const QUrl &link) const override { return userAgentOnly(headersFor(link)); }

    // "User-Agent" = the library's agent, then the entries of the library's header JSON (values as
    // text; "User-Agent" in any case replaces the default). An entry whose name is no HTTP token or
    // whose value holds CR, LF or NUL could never be sent: it is dropped and logged.
    QCoro::Task<HeaderMap> buildHeaders() override;
    // Builds the headers and answers the library unchanged; nothing is sent.
    QCoro::Task<DriverResult<LibraryBean>> login() override;
    QCoro::Task<DriverResult<QVariant>> checkAvailable() override;

    // The site's classes, in reply order.
    QCoro::Task<DriverResult<QList<CategoryBean>>> getVideoLibraries() override;
    // The data list, else the provide list. `page` counts from 1; the filter is not used.
    QCoro::Task<DriverResult<VideoPageBean>> getVideoList(CategoryBean category, int page,
                                                          FilterMap filter = {}) override;
    // GET <scheme>://<host>[:<port>]/index.php/ajax/data.html through the shared client without a
    // base address. Every failure answers the default message, so the caller moves on.
    QCoro::Task<DriverResult<VideoPageBean>> getDataList(QString categoryId, int page);
    // "ac=list&t=<category>&pg=<page>"; the reply must carry "class" and "list". Covers come from
    // the list's "vod_pic", else from one detail request for the page's videos.
    QCoro::Task<DriverResult<VideoPageBean>> getProvideList(QString categoryId, int page);
    // The "vod_pic" of each of `videoIds` that has one, from one detail request; empty when the
    // request fails.
    QCoro::Task<QHash<QString, QString>> pictures(QStringList videoIds);
    // The first page of the category; an empty page fails.
    QCoro::Task<DriverResult<QList<VideoBean>>> getLatestVideos(CategoryBean category) override;
    QCoro::Task<DriverResult<QList<VideoBean>>> searchVideo(CancelTokenPtr cancel, QString keyword) override;
    // "ac=detail&ids=<id>": the first video with its play sources, people and genre. Refreshes
    // hasCmsParse first.
    QCoro::Task<DriverResult<VideoBean>> getVideoDetail(VideoBean video) override;

    // "" when the library address has a path (a lone "/" counts), else "/api.php/provide/vod".
    QString apiPath() const;
    static QString apiPathOf(const QString &libraryUrl);
    // The data list's origin: scheme://host, with ":port" unless it is the scheme's default (80
    // for http, 443 for https; no port is written for another scheme).
    static QString dataListBase(const QString &apiUrl);

    // One group per source text of "vod_play_url" ("$$$" separated) that keeps an episode, named
    // by the same place of "vod_play_from", else the translated "default_filter".
    QList<VideoGroupBean> parsePlaySources(const QString &playFrom, const QString &playUrl) const;
    // The episodes of one source text: "name$link" parts separated by "#". Only http(s) links are
    // taken, and of those only media-file links unless hasCmsParse (web pages are resolved at play
    // time by the CMS parse).
    QList<VideoPlayBean> parseEpisodes(const QString &sourceText) const;

    // Whether any CMS-parse source is configured; false until the first detail query.
    bool hasCmsParse = false;

    // Inactivity limit of every request (tests shorten it); the client's default when unset.
    void setRequestTimeout(std::optional<int> ms) { m_timeoutMs = ms; }

private:
    // GET of the library address and the API path with `query` through the driver's client.
    QCoro::Task<HttpResponse> provide(QueryItems query, CancelTokenPtr cancel = {});
    // The fields every list shares, of any of the site's video records.
    template<typename Record>
    VideoBean listItem(const Record &record) const;
    VideoBean detailItem(const AppleCmsDetailBean &record) const;
    std::shared_ptr<AppleCmsDriver> keepAlive();

    std::optional<int> m_timeoutMs;
};

// The people of a director or actor text: split on "," when it holds one, else on "/"; pieces are
// not trimmed and empty pieces stay. An empty text gives none.
QStringList splitPersonNames(const QString &text);
// The text without its tags, its character entities decoded once ("&amp;lt;" gives "&lt;").
QString stripHtml(const QString &text);
