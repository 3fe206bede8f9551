#pragma once

#include "core/registry/serviceregistry.h"
#include "core/settings/settingservice.h"
#include "support/faketmdbserver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

// `count` TMDB results "<prefix> <n>" (TV shows carry "name", films "title"), each with a long
// overview holding markup that must show as plain text.
inline QJsonArray trendUiTitles(const QString &prefix, int count, bool tv)
{
    using namespace Qt::StringLiterals;
    QJsonArray out;
    for (int i = 0; i < count; ++i) {
        QJsonObject o{{u"id"_s, 500 + i},
                      {u"overview"_s,
                       u"<b>%1</b> %2: a story told over several evenings, with a long overview that wraps."_s
                           .arg(prefix)
                           .arg(i)},
                      {u"vote_average"_s, 8.1},
                      {u"release_date"_s, u"2024-05-0%1"_s.arg(i % 9 + 1)}};
        o.insert(tv ? u"name"_s : u"title"_s, u"%1 %2"_s.arg(prefix).arg(i));
        out.append(o);
    }
    return out;
}

// The trend lists of the fake TMDB: 8 titles in each of the eight lists, 30 films and 12 shows
// to discover, two film genres ("动作", "剧情").
inline void fillTrendLists(FakeTmdbServer &tmdb)
{
    using namespace Qt::StringLiterals;
    const QStringList paths{u"/3/movie/now_playing"_s, u"/3/movie/popular"_s,   u"/3/movie/top_rated"_s,
                            u"/3/movie/upcoming"_s,    u"/3/tv/airing_today"_s, u"/3/tv/popular"_s,
                            u"/3/tv/top_rated"_s,      u"/3/tv/on_the_air"_s};
    const QStringList titles{u"Now"_s,   u"Popular"_s,  u"Top"_s,       u"Soon"_s,
                             u"Today"_s, u"Hot Show"_s, u"Best Show"_s, u"On Air"_s};
    for (int i = 0; i < paths.size(); ++i)
        tmdb.setList(paths.at(i), trendUiTitles(titles.at(i), 8, i >= 4));
    tmdb.setDiscover(u"movie"_s, trendUiTitles(u"Film"_s, 30, false));
    tmdb.setDiscover(u"tv"_s, trendUiTitles(u"Series"_s, 12, true));
    tmdb.setGenres(u"movie"_s, QJsonArray{QJsonObject{{u"id"_s, 28}, {u"name"_s, u"动作"_s}},
                                          QJsonObject{{u"id"_s, 18}, {u"name"_s, u"剧情"_s}}});
}

// Points the program's own trend source at the fake (its API and its images, no image proxy), as
// a user does in the settings.
inline void useTmdbFake(ServiceRegistry &registry, const FakeTmdbServer &tmdb)
{
    auto *settings = registry.lookup<SettingService>();
    settings->saveTmdbApiBase(tmdb.baseUrl());
    settings->saveTmdbImageHost(tmdb.baseUrl());
    settings->saveTmdbImageProxy(QString());
}
