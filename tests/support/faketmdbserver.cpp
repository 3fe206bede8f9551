/*
 * Imitates the read side of the TMDB API for tests, answering GET requests under "/3/". handle()
 * checks the API key, then prefers a list stored under the exact path, and after that tries the
 * built-in kinds of request. Stored lists go through tmdbPage(), which cuts out one page and adds
 * the totals, and errors go through tmdbStatus().
 */
#include "support/faketmdbserver.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

FixtureResponse tmdbJson(const QJsonValue &v, int status = 200)
{
    return FixtureResponse::json(v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                             : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact),
                                 status);
}

FixtureResponse tmdbStatus(int httpStatus, int code, const QString &message)
{
    return tmdbJson(QJsonObject{{u"status_code"_s, code}, {u"status_message"_s, message}, {u"success"_s, false}},
                    httpStatus);
}

// Pages count from 1, and the page count rounds up: 45 items with size 20 give (45 + 19) / 20 = 3
// pages, the last with indexes 40 to 44. An empty list still has one page. `size` must be above 0.
// A page below 1 gives no results, as the index starts negative.
QJsonObject tmdbPage(const QJsonArray &all, int page, int size)
{
    QJsonArray results;
    for (int i = (page - 1) * size; i >= 0 && i < all.size() && i < page * size; ++i)
        results.append(all.at(i));
    const int pages = all.isEmpty() ? 1 : int((all.size() + size - 1) / size);
    return QJsonObject{{u"page"_s, page},
                       {u"results"_s, results},
                       {u"total_pages"_s, pages},
                       {u"total_results"_s, all.size()}};
}

} // namespace

FakeTmdbServer::FakeTmdbServer(QString apiKey)
    : m_apiKey(std::move(apiKey))
{
    m_server.route("GET", u"/3/*"_s, [this](const FixtureRequest &r) { return handle(r); });
}

FixtureResponse FakeTmdbServer::handle(const FixtureRequest &r) const
{
    if (r.queryValue(u"api_key"_s) != m_apiKey)
        return tmdbStatus(401, 7, u"Invalid API key: You must be granted a valid key."_s);
    const QStringList parts = r.path.split(u'/', Qt::SkipEmptyParts); // "3", ...
    // The size is one more than the list, so everything fits on page 1 and an empty list does not
    // make the size 0. The "page" parameter is ignored here. Being first, this can override the
    // answers below.
    if (m_lists.contains(r.path))
        return tmdbJson(tmdbPage(m_lists.value(r.path), 1, int(m_lists.value(r.path).size()) + 1));
    if (parts.size() == 3 && parts.at(1) == u"discover"_s) {
        // A missing, unreadable or negative page becomes 1, while 501 and above is an error.
        // Filters in the query are not applied to the stored items.
        const int page = std::max(1, r.queryValue(u"page"_s).toInt());
        if (page > 500)
            return tmdbStatus(422, 22, u"Invalid page: Pages start at 1 and max at 500."_s);
        return tmdbJson(tmdbPage(m_discover.value(parts.at(2)), page, kPageSize));
    }
    if (parts.size() == 4 && parts.at(1) == u"genre"_s && parts.at(3) == u"list"_s)
        return tmdbJson(QJsonObject{{u"genres"_s, m_genres.value(parts.at(2))}});
    // This answer is a bare array, which is why tmdbJson() accepts both arrays and objects.
    if (r.path == u"/3/configuration/countries"_s)
        return tmdbJson(QJsonArray{
            QJsonObject{{u"iso_3166_1"_s, u"CN"_s}, {u"english_name"_s, u"China"_s}, {u"native_name"_s, u"中国"_s}},
            QJsonObject{{u"iso_3166_1"_s, u"US"_s},
                        {u"english_name"_s, u"United States of America"_s},
                        {u"native_name"_s, u"United States"_s}}});
    static const QStringList knownLists{u"popular"_s,     u"top_rated"_s,  u"upcoming"_s,
                                        u"now_playing"_s, u"on_the_air"_s, u"airing_today"_s};
    // A known list that the test did not fill is an empty page, while an unknown name falls
    // through to the 404.
    if (parts.size() == 3 && (parts.at(1) == u"movie"_s || parts.at(1) == u"tv"_s) && knownLists.contains(parts.at(2)))
        return tmdbJson(tmdbPage({}, 1, kPageSize));
    return tmdbStatus(404, 34, u"The resource you requested could not be found."_s);
}
