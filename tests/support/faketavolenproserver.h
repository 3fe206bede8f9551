#pragma once

#include "support/fixtureserver.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

// A fake Tavolen Pro server on the fixture server. Every answer is the envelope {"code", "data",
// "msg"}. POST "/api/auth/login" takes {"username", "password"} and hands out the account's token;
// every other "/api/..." request needs "authorization: Bearer <a valid token>" and is refused with
// HTTP 401 otherwise. POST "/api/playlog" bodies are recorded. Every request is recorded by the
// fixture server.
class FakeTavolenProServer
{
public:
    FakeTavolenProServer();

    bool start() { return m_server.listen(); }
    FixtureServer &server() { return m_server; }
    QString baseUrl() const { return m_server.baseUrl(); }
    QList<FixtureRequest> requestsTo(const QString &path) const { return m_server.requestsTo(path); }

    // An account whose sign-in hands out `token` (valid from the start).
    void addUser(const QString &name, const QString &password, const QString &token);
    // Tokens handed out so far are refused from now on; the next sign-in of `user` gets `newToken`.
    void expireTokens(const QString &user, const QString &newToken);
    int loginCount() const { return m_logins; }
    // Answer sign-ins this much later (requests that arrive meanwhile queue up behind it).
    void setLoginDelay(int ms) { m_loginDelayMs = ms; }

    // The "data" of "/api/home/summary".
    void setSummary(const QJsonObject &data) { m_summary = data; }
    // The "list" of "/api/media-libraries".
    void setLibraries(const QJsonArray &list) { m_libraries = list; }
    // The "filters" object of a library's filters.
    void setFilters(const QJsonObject &filters) { m_filters = filters; }
    // The media of a library, paged by "page" and "page_size".
    void setMedia(const QString &libraryId, const QJsonArray &items) { m_media.insert(libraryId, items); }
    void setDetail(const QString &mediaId, const QJsonObject &data) { m_details.insert(mediaId, data); }
    void setSeasons(const QString &mediaId, const QJsonArray &list) { m_seasons.insert(mediaId, list); }
    void setEpisodes(const QString &mediaId, const QString &seasonId, const QJsonArray &list)
    {
        m_episodes.insert(mediaId + u'/' + seasonId, list);
    }
    // The "data" of a playback answer; `episodeId` empty for a movie's answer.
    void setPlayback(const QString &mediaId, const QString &episodeId, const QJsonObject &data)
    {
        m_playback.insert(mediaId + u'?' + episodeId, data);
    }

    // The play-log bodies received, in order.
    QList<QJsonObject> playLogs() const { return m_playLogs; }

    static QByteArray envelope(const QJsonValue &data, int code = 0, const QString &msg = QStringLiteral("success"));

private:
    FixtureResponse handle(const FixtureRequest &request);
    FixtureResponse handleLogin(const FixtureRequest &request);

    FixtureServer m_server;
    struct User
    {
        QString password;
        QString token;
    };
    QHash<QString, User> m_users;
    QSet<QString> m_validTokens;
    int m_logins = 0;
    int m_loginDelayMs = 0;
    QJsonObject m_summary;
    QJsonArray m_libraries;
    QJsonObject m_filters;
    QHash<QString, QJsonArray> m_media;
    QHash<QString, QJsonObject> m_details;
    QHash<QString, QJsonArray> m_seasons;
    QHash<QString, QJsonArray> m_episodes;
    QHash<QString, QJsonObject> m_playback;
    QList<QJsonObject> m_playLogs;
};
