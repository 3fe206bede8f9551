#pragma once

#include "support/fixtureserver.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// A fake danmaku API on the fixture server, after the public dandanplay API v2 documents:
// GET "/api/v2/search/episodes?anime=<keyword>" answers {"success", "animes": [...]} with every
// work whose title contains the keyword in any case, and GET "/api/v2/comment/<episodeId>"
// answers {"count", "comments": [{"cid", "p", "m", "t"}]}. Answers come `latencyMs` late; every
// request is recorded by the fixture server.
class FakeDanmakuServer
{
public:
    FakeDanmakuServer();

    bool start() { return m_server.listen(); }
    FixtureServer &server() { return m_server; }
    QString baseUrl() const { return m_server.baseUrl(); }
    QList<FixtureRequest> searches() const { return m_server.requestsTo(QStringLiteral("/api/v2/search/episodes")); }
    QList<FixtureRequest> commentRequests() const;

    void setLatency(int ms) { m_latencyMs = ms; }
    // A work: the members of a search answer's "animes" entry; its "episodes" as given.
    void addAnime(const QJsonObject &anime) { m_animes.append(anime); }
    // The comment entries of an episode (an episode without them answers an empty list).
    void setComments(const QString &episodeId, const QJsonArray &comments);
    // The whole body of one episode's answer, as given.
    void setCommentBody(const QString &episodeId, const QByteArray &body) { m_commentBodies.insert(episodeId, body); }
    // The whole body of every search answer, in place of the works.
    void setSearchBody(const QByteArray &body) { m_searchBody = body; }

    // A work with `episodes` episodes whose ids are `idPrefix` + "1", "2", ...
    static QJsonObject anime(const QString &title, int episodes, const QString &idPrefix,
                             const QString &type = QStringLiteral("tvseries"));
    // One comment entry: "p" is "<time>,<mode>,<color>,<user>".
    static QJsonObject comment(qint64 cid, double time, int mode, int color, const QString &text);
    // The answer body of `count` comments spread over 24 minutes in shuffled order, with modes
    // 1, 4 and 5 and varied colours and texts.
    static QByteArray manyComments(int count);

private:
    FixtureResponse handle(const FixtureRequest &request) const;

    FixtureServer m_server;
    QList<QJsonObject> m_animes;
    QHash<QString, QByteArray> m_commentBodies;
    QByteArray m_searchBody;
    int m_latencyMs = 0;
};
