/*
 * Turns TMDB list paths into HTTP requests and the JSON answers into video and option records. The
 * list operations build a path and query pairs, and getList does the rest: it obtains the key,
 * sends, checks the answer and passes "results" to mapResults. getGenres goes through the same
 * steps itself, because it yields options and reports a failure as an empty list. The key lives in
 * m_endpoints and loadApiKey refreshes it, so that call has to finish before the key is tested or
 * put into a query. The pager at the end moves its page number only after an answer.
 */
#include "drivers/tmdb/tmdbclient.h"

#include "core/http/httpclientfactory.h"
#include "core/i18n/translate.h"
#include "core/json/jsonutil.h"
#include "core/log/applogger.h"
#include "core/settings/settingservice.h"
#include "library/driver/httpdriver.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace TmdbDetail {

const QString kLanguage = u"zh-CN"_s;

// A key holding JSON null counts as absent, so the fallbacks in mapResults run for it too:
// {"title": null, "name": "X"} gives the name "X". An empty string counts as present and gets no
// fallback.
bool present(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    return !v.isUndefined() && !v.isNull();
}

// Joins an address and a path with exactly one "/" between them.
QString joinPath(QString root, const QString &path)
{
    // A root may end in several slashes: "host//" and "/a.jpg" give "host/a.jpg".
    while (root.endsWith(u'/'))
        root.chop(1);
    return path.startsWith(u'/') ? root + path : root + u'/' + path;
}

} // namespace TmdbDetail

using namespace TmdbDetail;

// The values are matched to the members of Endpoints by position. All four are strings, so a
// swapped pair would still compile.
TmdbClient::Endpoints TmdbClient::fromSettings(const SettingService &settings)
{
    return Endpoints{settings.tmdbApiKey(), settings.getTmdbApiBase(), settings.getTmdbImageProxy(),
                     settings.getTmdbImageHost()};
}

TmdbClient::TmdbClient(HttpClientFactory *http, SettingService &settings)
    : TmdbClient(http, fromSettings(settings))
{
    // The addresses were copied by the delegated constructor and stay as they were; this pointer
    // lets loadApiKey fetch the key again later. A delegating constructor can't initialise members
    // in its list, hence the assignment here.
    m_settings = &settings;
}

TmdbClient::TmdbClient(HttpClientFactory *http, Endpoints endpoints)
    : m_http(http)
    , m_endpoints(std::move(endpoints))
{
}

QCoro::Task<bool> TmdbClient::loadApiKey()
{
    // With no settings the key given at construction stands. Otherwise each call overwrites the
    // stored key, and it does so after the suspension, so this client must still exist when the
    // read finishes.
    if (m_settings)
        m_endpoints.apiKey = co_await m_settings->getTmdbApiKey();
    co_return hasApiKey();
}

QString TmdbClient::missingKeyHint() const
{
    return hasApiKey() ? QString() : translate(u"tmdb_api_key_missing"_s);
}

QString TmdbClient::imageAddress(const QString &size, const QString &path) const
{
    // Size "w500" and path "/abc.jpg" on the root "host" give "host/t/p/w500/abc.jpg".
    const QString inner = joinPath(m_endpoints.imageHost + u"/t/p/"_s + size, path);
    if (m_endpoints.imageProxy.isEmpty())
        return inner;
    // The inner address is a query value: its own "?", "&" and "#" must not end it.
    return m_endpoints.imageProxy + u"?url="_s + QString::fromLatin1(QUrl::toPercentEncoding(inner));
}

// Keeps the order of the results. A skipped element makes the list shorter than the array, and an
// empty array gives an empty list, which callers can tell from the "none" of a failed request.
QList<VideoBean> TmdbClient::mapResults(const QJsonArray &results) const
{
    QList<VideoBean> out;
    for (const QJsonValue &value : results) {
        if (!value.isObject()) {
            AppLogger::warning(u"TmdbClient mapResults => skipped a result of the wrong shape"_s);
            continue;
        }
        const QJsonObject o = value.toObject();
        VideoBean v;
        v.id = JsonUtil::toStr(o.value(u"id"_s));
        // Movies carry "title" and TV shows "name", so one mapping serves both kinds without being
        // told which it has.
        v.name = JsonUtil::toStr(present(o, u"title"_s) ? o.value(u"title"_s) : o.value(u"name"_s));
        // Without the check a video with no poster would still get an address, one that names no
        // image.
        v.cover = present(o, u"poster_path"_s) ? imageAddress(u"w1280"_s, JsonUtil::toStr(o.value(u"poster_path"_s)))
                                               : QString();
        v.thumb = present(o, u"backdrop_path"_s) ? imageAddress(u"w500"_s, JsonUtil::toStr(o.value(u"backdrop_path"_s)))
                                                 : QString();
        v.overview = JsonUtil::toStr(o.value(u"overview"_s));
        v.rating = JsonUtil::toStr(o.value(u"vote_average"_s));
        // Takes the whole date text without cutting it to the year; movies have "release_date" and
        // TV shows "first_air_date".
        v.year = JsonUtil::toStr(present(o, u"release_date"_s) ? o.value(u"release_date"_s)
                                                               : o.value(u"first_air_date"_s));
        v.groupIndex = 0;
        v.playIndex = 0;
        v.unplayedCount = 0;
        out.append(v);
    }
    return out;
}

// The parameters are taken by value because the coroutine frame must own them across its
// suspensions; references to a caller's temporaries would dangle. The frame refers to this client
// by plain pointer, so the client must outlive the task, also when the task was handed on by
// getPopular and its siblings.
QCoro::Task<std::optional<QList<VideoBean>>> TmdbClient::getList(QString path, QList<QPair<QString, QString>> extra)
{
    // The factory is tested first, so without one the key isn't read at all. The await must come
    // before the query is built, which copies the key.
    if (!m_http || !co_await loadApiKey())
        co_return std::nullopt;
    HttpRequest request;
    request.url = path;
    request.query.append({u"api_key"_s, m_endpoints.apiKey});
    for (const auto &[key, value] : std::as_const(extra))
        request.query.append({key, value});
    const HttpClientPtr client = m_http->getClient(m_endpoints.apiBase, HttpClientFactory::Traffic::Own);
    const HttpResponse answer = co_await client->send(std::move(request));
    if (!answer.valid) {
        // Logs the bare path; the key is in the query pairs, which are left out.
        AppLogger::error(u"TmdbClient "_s + path + u" => "_s + httpFailureText(answer));
        co_return std::nullopt;
    }
    // Any status other than 200, or an empty body, ends as "none" without a log entry.
    if (answer.status != 200 || answer.body.isEmpty())
        co_return std::nullopt;
    const QJsonObject body = JsonUtil::toMap(JsonUtil::parse(answer.body));
    // Tests for the key itself and not for elements: {"results": []} is a valid empty list, while
    // a body without "results" is a failure.
    if (!body.contains(u"results"_s))
        co_return std::nullopt;
    co_return mapResults(JsonUtil::toList(body.value(u"results"_s)));
}

QCoro::Task<std::optional<QList<VideoBean>>> TmdbClient::getUpcoming(QString kind)
{
    // "movie" gives "/3/movie/upcoming" and "tv" gives "/3/tv/on_the_air". Any kind other than
    // "movie" takes the TV name.
    const QString list = kind == u"movie"_s ? u"upcoming"_s : u"on_the_air"_s;
    return getList(u"/3/"_s + kind + u'/' + list, {{u"language"_s, kLanguage}});
}

QCoro::Task<std::optional<QList<VideoBean>>> TmdbClient::getTopRated(QString kind)
{
    return getList(u"/3/"_s + kind + u"/top_rated"_s, {{u"language"_s, kLanguage}});
}

QCoro::Task<std::optional<QList<VideoBean>>> TmdbClient::getPopular(QString kind)
{
    return getList(u"/3/"_s + kind + u"/popular"_s, {{u"language"_s, kLanguage}});
}

QCoro::Task<std::optional<QList<VideoBean>>> TmdbClient::getNowPlaying(QString kind)
{
    const QString list = kind == u"movie"_s ? u"now_playing"_s : u"airing_today"_s;
    return getList(u"/3/"_s + kind + u'/' + list, {{u"language"_s, kLanguage}});
}

QCoro::Task<std::optional<QList<VideoBean>>> TmdbClient::discover(QString region, QString genre, QString kind, int page)
{
    // The page is raised to at least 1, so 0 or -3 is sent as "1".
    return getList(u"/3/discover/"_s + kind, {{u"with_genres"_s, genre},
                                              {u"with_origin_country"_s, region},
                                              {u"page"_s, QString::number(std::max(1, page))},
                                              {u"sort_by"_s, QString::fromLatin1(kDiscoverSort)},
                                              {u"language"_s, kLanguage}});
}

QCoro::Task<QList<OptionBean>> TmdbClient::getGenres(QString kind)
{
    QList<OptionBean> out;
    // A missing factory or key gives the same empty list as a kind without genres; callers can't
    // tell them apart from the answer.
    if (!m_http || !co_await loadApiKey())
        co_return out;
    HttpRequest request;
    request.url = u"/3/genre/"_s + kind + u"/list"_s;
    request.query.append({u"language"_s, kLanguage});
    request.query.append({u"api_key"_s, m_endpoints.apiKey});
    const HttpClientPtr client = m_http->getClient(m_endpoints.apiBase, HttpClientFactory::Traffic::Own);
    const HttpResponse answer = co_await client->send(std::move(request));
    if (!answer.valid) {
        AppLogger::error(u"TmdbClient getGenres => "_s + httpFailureText(answer));
        co_return out;
    }
    if (answer.status != 200 || answer.body.isEmpty())
        co_return out;
    const QJsonObject body = JsonUtil::toMap(JsonUtil::parse(answer.body));
    if (!body.contains(u"genres"_s))
        co_return out;
    for (const QJsonValue &g : JsonUtil::toList(body.value(u"genres"_s))) {
        if (!g.isObject()) {
            AppLogger::warning(u"TmdbClient getGenres => skipped a genre of the wrong shape"_s);
            continue;
        }
        const QJsonObject o = g.toObject();
        // The id becomes the option's value as text, since discover takes the genre as a string.
        out.append(OptionBean{JsonUtil::toStr(o.value(u"id"_s), u"null"_s),
                              JsonUtil::toStr(o.value(u"name"_s), u"null"_s)});
    }
    co_return out;
}

QList<OptionBean> TmdbClient::getRegions()
{
    // Built once, on the first call, and holds translation keys rather than labels. Translating
    // inside the table would freeze the labels in the language of that first call.
    static const QList<std::pair<QString, QString>> table{
        {u"region_cn"_s, u"CN"_s}, {u"region_hk"_s, u"HK"_s}, {u"region_tw"_s, u"TW"_s}, {u"region_us"_s, u"US"_s},
        {u"region_jp"_s, u"JP"_s}, {u"region_kr"_s, u"KR"_s}, {u"region_gb"_s, u"GB"_s}, {u"region_fr"_s, u"FR"_s},
        {u"region_de"_s, u"DE"_s}, {u"region_it"_s, u"IT"_s}, {u"region_es"_s, u"ES"_s}, {u"region_in"_s, u"IN"_s},
        {u"region_br"_s, u"BR"_s}, {u"region_mx"_s, u"MX"_s}, {u"region_ca"_s, u"CA"_s}, {u"region_au"_s, u"AU"_s},
        {u"region_ru"_s, u"RU"_s}, {u"region_th"_s, u"TH"_s}, {u"region_sg"_s, u"SG"_s},
    };
    QList<OptionBean> out;
    for (const auto &[key, code] : table)
        out.append(OptionBean{code, translate(key)});
    return out;
}

// The client is taken by value so that the frame owns it while the request runs. The pager itself
// is not copied and must outlive the task.
QCoro::Task<std::optional<QList<VideoBean>>> TmdbDiscoverPager::query(TmdbClient client, QString region, QString genre,
                                                                      QString kind, bool refresh)
{
    // Fixed before the suspension. Two load-mores started before either has answered would both
    // ask for the same page, so calls should follow one another.
    const int page = nextPage(refresh);
    std::optional<QList<VideoBean>> answer = co_await client.discover(region, genre, kind, page);
    // After page 3, a failed load-more leaves 3 and the next one asks for 4 again. A failed
    // refresh also keeps the old number, while an answered one sets it to 1. An empty list counts
    // as answered.
    if (answer)
        m_lastPage = page;
    co_return answer;
}
