#pragma once

#include "support/fixtureserver.h"

#include <QHash>
#include <QJsonArray>
#include <QString>

// A fake TMDB API (version 3) on the fixture server, after TMDB's public documents: the lists
// "/3/movie/{popular,top_rated,upcoming,now_playing}" and "/3/tv/{popular,top_rated,on_the_air,
// airing_today}", "/3/discover/{movie,tv}" paged by "page" (20 a page), "/3/genre/{movie,tv}/list"
// and "/3/configuration/countries". Answers are {"page", "results", "total_pages",
// "total_results"}; a wrong "api_key" answers 401 with status_code 7, an unknown path 404 with
// status_code 34. Every request is recorded by the fixture server.
class FakeTmdbServer
{
public:
    explicit FakeTmdbServer(QString apiKey);

    bool start() { return m_server.listen(); }
    FixtureServer &server() { return m_server; }
    QString baseUrl() const { return m_server.baseUrl(); }
    QList<FixtureRequest> requestsTo(const QString &path) const { return m_server.requestsTo(path); }

    // The results of one list path ("/3/tv/on_the_air").
    void setList(const QString &path, const QJsonArray &results) { m_lists.insert(path, results); }
    // Every result of discover for "movie" or "tv", served 20 a page.
    void setDiscover(const QString &kind, const QJsonArray &results) { m_discover.insert(kind, results); }
    void setGenres(const QString &kind, const QJsonArray &genres) { m_genres.insert(kind, genres); }

    static constexpr int kPageSize = 20;

private:
    FixtureResponse handle(const FixtureRequest &request) const;

    FixtureServer m_server;
    QString m_apiKey;
    QHash<QString, QJsonArray> m_lists;
    QHash<QString, QJsonArray> m_discover;
    QHash<QString, QJsonArray> m_genres;
};
