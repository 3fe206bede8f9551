#pragma once

#include "support/fixtureserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

// The login state an Emby or Jellyfin library keeps after a sign-in.
inline QString mediaBrowserSignedIn(const QString &userId, const QString &token)
{
    const QJsonObject state{{QStringLiteral("userId"), userId}, {QStringLiteral("accessToken"), token}};
    return QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact));
}

// A fake Emby or Jellyfin server on the fixture server, after the servers' public REST documents:
// sign-in by name, user views, item queries, a series with seasons and episodes, next-up, playback
// info, resume and random rows, system information, counts and the playing-session reports.
// Emby paths carry the "/emby" prefix. Every request is recorded by the fixture server.
//
// Authentication is checked as the servers do: Emby takes the token from "X-Emby-Token", the
// Token of "X-Emby-Authorization" or "api_key"; Jellyfin from the Token of "Authorization:
// MediaBrowser ..." or "ApiKey". A request without a valid token answers 401.
class FakeMediaBrowserServer
{
public:
    enum class Flavor { Emby, Jellyfin };

    explicit FakeMediaBrowserServer(Flavor flavor);

    bool start();
    FixtureServer &server() { return m_server; }
    QString baseUrl() const { return m_server.baseUrl(); }
    QString prefix() const { return m_flavor == Flavor::Emby ? QStringLiteral("/emby") : QString(); }
    bool isEmby() const { return m_flavor == Flavor::Emby; }

    // Accounts: name, password, user id and the token the sign-in hands out.
    void addUser(const QString &name, const QString &password, const QString &userId, const QString &token);
    // Every token handed out so far is refused from now on; the next sign-in gets `newToken`.
    void expireTokens(const QString &user, const QString &newToken);
    // The token a request carried in the places this server reads, or empty.
    QString tokenOf(const FixtureRequest &request) const;

    int signInCount() const;
    QList<FixtureRequest> requestsTo(const QString &pathWithoutPrefix) const;

    // Put a "Specials" season (season number 0) before the numbered seasons.
    void setSpecialsFirst(bool on) { m_specialsFirst = on; }
    // The next-up episode of the series: season and episode number, position in ticks.
    void setNextUp(int season, int episode, qint64 ticks);
    // Replaces the media sources of the playback-info answer.
    void setMediaSources(const QJsonArray &sources) { m_sources = sources; }
    // The media sources of item `itemId`'s playback-info answer, in place of the common ones.
    void setMediaSources(const QString &itemId, const QJsonArray &sources) { m_itemSources.insert(itemId, sources); }
    // Items of the "boxsets" view page queries answer (45 well-formed items by default).
    void setPageItems(const QJsonArray &items) { m_pageItems = items; }
    // What every search answers (the movie "m1" alone when unset).
    void setSearchItems(const QJsonArray &items) { m_searchItems = items; }
    // The episodes one season answers, in place of the numbered ones.
    void setEpisodes(const QString &seasonId, const QJsonArray &items) { m_episodes.insert(seasonId, items); }
    // The next-up item as given, in place of the numbered one of setNextUp.
    void setNextUpItem(const QJsonObject &item) { m_nextUpItem = item; }

    // Music (fakemediabrowsermusic.cpp): a music view, artists, albums, songs, playlists and the
    // subtitle streams that carry lyrics. Each setter replaces the built-in entries.
    void setArtists(const QJsonArray &items) { m_artists = items; }
    void setAlbums(const QJsonArray &items) { m_albums = items; }
    // Songs of the song queries; `ParentId` of an album, `ArtistIds` and playlists pick from them.
    void setSongs(const QJsonArray &items) { m_songs = items; }
    void setPlaylists(const QJsonArray &items) { m_playlists = items; }
    // The answer of one item ("/Users/<id>/Items/<itemId>"); a "Series" item also answers the
    // seasons and episodes of the built-in series.
    void setMusicItem(const QString &id, const QJsonObject &item) { m_musicItems.insert(id, item); }
    // Song streams ("/Audio/<id>/stream[.ext]") answer `path` with single byte ranges, to a valid
    // token only; unset, they answer a few bytes of a FLAC header. Call after start().
    void setStreamFile(const QString &path);
    // The Stream.js answer of a song's subtitle stream.
    void setSubtitleTrack(const QString &songId, int index, const QJsonObject &track)
    {
        m_tracks.insert(songId + u'/' + QString::number(index), track);
    }

    // The overview rows. Views replace the built-in five; the newest items are per view id (Emby's
    // page query sorted by "DateCreated", Jellyfin's "Items/Latest"; the page items for a view not
    // given); the resume and random rows replace the built-in ones.
    void setViews(const QJsonArray &views) { m_views = views; }
    void setLatestItems(const QString &viewId, const QJsonArray &items) { m_latest.insert(viewId, items); }
    void setResumeItems(const QJsonArray &items) { m_resume = items; }
    void setRandomItems(const QJsonArray &items) { m_random = items; }

    // While on, every request answers 503, as a server that restarts behind its proxy.
    void setUnavailable(bool on) { m_unavailable = on; }
    // The next `count` item page queries answer 500, as a server that is briefly overloaded.
    void failItemPages(int count) { m_failItemPages = count; }
    // Item pictures ("/Items/<id>/Images/<type>") answer a PNG of a colour of the item's own,
    // without a token as the servers do; off, they are not found.
    void setServesImages(bool on) { m_servesImages = on; }

    // Every answer leaves this many milliseconds later, as from a distant server.
    void setLatency(int ms) { m_latencyMs = ms; }

    static constexpr int kPageItemCount = 45;

private:
    FixtureResponse handle(const FixtureRequest &request);
    FixtureResponse signIn(const FixtureRequest &request);
    FixtureResponse userItems(const FixtureRequest &request, const QString &userId);
    QJsonObject item(const QString &id) const;
    static FixtureResponse itemPicture(const QString &id, const QString &type);
    QJsonArray seasons() const;
    QJsonArray viewItems() const;
    QJsonArray episodes(const QString &seasonId) const;
    QJsonObject playbackInfo(const QString &itemId) const;
    QJsonArray defaultSources() const;
    void addMusicDefaults();
    // Answers a music request, or none when the request is not one.
    std::optional<FixtureResponse> musicAnswer(const FixtureRequest &request, const QString &path);
    std::optional<FixtureResponse> musicUserItems(const FixtureRequest &request, const QString &rest);

    struct Account
    {
        QString password;
        QString userId;
        QString token;
    };

    Flavor m_flavor;
    FixtureServer m_server;
    QMap<QString, Account> m_accounts;
    QStringList m_validTokens;
    bool m_specialsFirst = false;
    int m_nextSeason = 3;
    int m_nextEpisode = 5;
    qint64 m_nextTicks = 12'340'000'000;
    QJsonArray m_sources;
    QMap<QString, QJsonArray> m_itemSources;
    QJsonArray m_pageItems;
    QJsonArray m_searchItems;
    QMap<QString, QJsonArray> m_episodes;
    QJsonObject m_nextUpItem;
    int m_latencyMs = 0;
    int m_failItemPages = 0;
    bool m_servesImages = false;
    bool m_unavailable = false;
    QJsonArray m_artists;
    QJsonArray m_albums;
    QJsonArray m_songs;
    QJsonArray m_playlists;
    QMap<QString, QJsonObject> m_musicItems;
    QMap<QString, QJsonObject> m_tracks;
    std::optional<QJsonArray> m_views;
    QMap<QString, QJsonArray> m_latest;
    std::optional<QJsonArray> m_resume;
    std::optional<QJsonArray> m_random;
};
