#pragma once

#include "support/fixtureserver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// A fake FeiNiu video server on the fixture server, after the client contract of its web API: the
// envelope {"code","msg","data"}, sign-in, library list and summary, tags, item pages, search,
// item detail with cast, seasons and episodes, continue watching, play info, stream lists and
// streams, and the play record.
//
// It checks every request as the server does: "Authx" must be "nonce=..&timestamp=..&sign=.."
// with the sign computed here from the secret, the path (empty for the root), the nonce, the
// timestamp, the MD5 of the payload (a GET's raw decoded pairs in wire order, a POST's body bytes)
// and the application key; a bad sign answers code 1002. Every path but the sign-in and the root
// needs a token handed out by the sign-in in "Authorization"; a missing or expired one answers
// code -2. The play record is checked for the token only (the client sends it unsigned).
class FakeFeiNiuServer
{
public:
    FakeFeiNiuServer(QString secret, QString appKey);

    bool start();
    FixtureServer &server() { return m_server; }
    QString baseUrl() const { return m_server.baseUrl(); }

    void addUser(const QString &name, const QString &password, const QString &token);
    // Every token handed out so far is refused from now on; the next sign-in of `user` gets `newToken`.
    void expireTokens(const QString &user, const QString &newToken);

    // The sign the server expects for these parts.
    QString expectedSign(const QString &path, const QString &nonce, const QString &timestamp,
                         const QByteArray &payload) const;

    // Requests to a path (without query), in order.
    QList<FixtureRequest> requestsTo(const QString &path) const { return m_server.requestsTo(path); }
    int signInCount() const { return m_signIns; }
    // Requests whose Authx did not match (a correct client makes none).
    int badSignCount() const { return m_badSigns; }
    // The bodies of the play records received, in order.
    QList<QJsonObject> playRecords() const { return m_records; }

    // The series "tv1" has this many seasons of `episodes` episodes each (2 of 3 by default).
    void setSeasons(int seasons, int episodes)
    {
        m_seasonCount = seasons;
        m_episodeCount = episodes;
    }
    // Answer the season list of "tv1" as one object instead of a list.
    void setSeasonAsObject(bool on) { m_seasonAsObject = on; }
    // The stream list of every item names this many files ("f1".."fN"; 2 by default).
    void setFileCount(int n) { m_fileCount = n; }
    // Stream requests of these files answer an error.
    void setFailingFiles(const QSet<QString> &guids) { m_failingFiles = guids; }
    // Streams of these files carry direct-link qualities.
    void setDirectLinkFiles(const QSet<QString> &guids) { m_directFiles = guids; }
    // The stream list answers an error code.
    void setStreamListFails(bool on) { m_streamListFails = on; }
    // The items the page query and the search answer.
    void setPageItems(const QJsonArray &items) { m_pageItems = items; }

    // Every answer leaves this many milliseconds later, as from a distant server.
    void setLatency(int ms) { m_latencyMs = ms; }

private:
    FixtureResponse handle(const FixtureRequest &request);
    FixtureResponse signIn(const FixtureRequest &request);
    bool signValid(const FixtureRequest &request) const;
    QJsonObject stream(const QString &fileGuid) const;

    struct Account
    {
        QString password;
        QString token;
    };

    QString m_secret;
    QString m_appKey;
    FixtureServer m_server;
    QMap<QString, Account> m_accounts;
    QStringList m_validTokens;
    QList<QJsonObject> m_records;
    QJsonArray m_pageItems;
    QSet<QString> m_failingFiles;
    QSet<QString> m_directFiles;
    int m_signIns = 0;
    int m_badSigns = 0;
    int m_seasonCount = 2;
    int m_episodeCount = 3;
    int m_fileCount = 2;
    bool m_seasonAsObject = false;
    bool m_streamListFails = false;
    int m_latencyMs = 0;
};
