#pragma once

#include "support/fixtureserver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

// A fake Subsonic or Navidrome server on the fixture server, after the Subsonic REST API (JSON
// answers, token authentication t = md5(password + s)) and Navidrome's own API ("/auth/login"
// handing out a JWT, "/api/..." lists with _start/_end/_sort/_order, X-Total-Count, 401 without a
// valid "x-nd-authorization: Bearer <token>", 400 for a sort field or order a list does not know).
// Every request is recorded by the fixture server.
//
// Subsonic errors answer HTTP 200 with status "failed" and the documented codes: 10 missing
// parameter, 40 wrong user name or password, 70 not found.
class FakeSubsonicServer
{
public:
    enum class Flavor { Subsonic, Navidrome };

    explicit FakeSubsonicServer(Flavor flavor);

    bool start();
    FixtureServer &server() { return m_server; }
    QString baseUrl() const { return m_server.baseUrl(); }

    // An account; Navidrome's sign-in hands out `token` (valid from the start) with the user id.
    void addUser(const QString &name, const QString &password, const QString &userId, const QString &token);
    // Tokens handed out so far are refused from now on; the next sign-in of `user` gets `newToken`.
    void expireTokens(const QString &user, const QString &newToken);
    int loginCount() const { return m_logins; }
    // Answer sign-ins this much later (requests that arrive meanwhile queue up behind it).
    void setLoginDelay(int ms) { m_loginDelayMs = ms; }

    // The artist index: `artists` artists with ids 1.. spread over `entries` index entries.
    void setArtistIndex(int artists, int entries);
    // The "searchResult2" member of search2 answers and the status beside it.
    void setSearchResult(const QJsonObject &result, const QString &status = QStringLiteral("ok"));
    // The "lyrics" member of Navidrome's native song (any JSON value; undefined leaves it out).
    void setSongLyrics(const QJsonValue &lyrics) { m_songLyrics = lyrics; }
    // How many artists, albums or songs ("artist", "album", "song") the native lists hold; 1000
    // when not set.
    void setNativeTotal(const QString &resource, int total) { m_nativeTotals.insert(resource, total); }
    // Whether the scan status answers ok.
    void setScanStatusOk(bool ok) { m_scanOk = ok; }
    // The file every stream request answers (as audio/mpeg, with single byte ranges); unset,
    // streams are not found.
    void setStreamFile(const QString &path) { m_streamFile = path; }

    QList<FixtureRequest> requestsTo(const QString &path) const { return m_server.requestsTo(path); }
    // The user a Navidrome bearer token belongs to, or empty.
    QString userOfToken(const QString &token) const;

    // {"subsonic-response": {status ok, version, ...members}}.
    static QByteArray okBody(const QJsonObject &members = {});
    static QByteArray failedBody(int code, const QString &message);

private:
    FixtureResponse handleRest(const FixtureRequest &request);
    FixtureResponse handleLogin(const FixtureRequest &request);
    FixtureResponse handleNative(const FixtureRequest &request);
    // Why a native list refuses the request's sort (answered 400), or empty.
    static QString refusedSort(const QString &resource, const FixtureRequest &request);
    QString restUser(const FixtureRequest &request, FixtureResponse *refusal) const;
    void streamSong(const FixtureRequest &request, QTcpSocket *socket) const;
    QJsonObject song(int n) const;
    QJsonObject album(int n) const;

    struct Account
    {
        QString password;
        QString userId;
        QString token;
    };

    Flavor m_flavor;
    FixtureServer m_server;
    QMap<QString, Account> m_accounts;
    QMap<QString, QString> m_validTokens; // token -> user
    int m_logins = 0;
    int m_loginDelayMs = 0;
    int m_artistCount = 3;
    int m_indexEntries = 1;
    QJsonObject m_searchResult;
    QString m_searchStatus = QStringLiteral("ok");
    QJsonValue m_songLyrics = QJsonValue::Undefined;
    bool m_scanOk = true;
    QString m_streamFile;
    QMap<QString, int> m_nativeTotals;
};
