#pragma once

#include "support/fixtureserver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

// A fake audiobookshelf server on the fixture server, after the server's public API document:
// "/login" with user name and password answering the user with its API token, the libraries, a
// library's items (paged, with sort and filter), search, the personalized shelves, the library
// with its filter data, play sessions and their sync reports, and the web client's page at "/".
// Every request under "/api" must carry "Authorization: Bearer <token>" of a user, else 401.
// Every request is recorded by the fixture server.
class FakeAudiobookshelfServer
{
public:
    FakeAudiobookshelfServer();

    bool start();
    FixtureServer &server() { return m_server; }
    QString baseUrl() const { return m_server.baseUrl(); }

    void addUser(const QString &name, const QString &password, const QString &token);
    // Every token handed out so far is refused from now on; the next login of `user` gets `newToken`.
    void expireTokens(const QString &user, const QString &newToken);
    // The bearer token of a request, or empty.
    static QString tokenOf(const FixtureRequest &request);
    // Logins answer after this long (sign-ins that overlap other requests).
    void setLoginDelay(int ms) { m_loginDelayMs = ms; }
    // Play sessions answer after this long (a book page that stays loading a while).
    void setPlayDelay(int ms) { m_playDelayMs = ms; }
    int loginCount() const;

    // A server library and its items (library-item objects, see book()).
    void addLibrary(const QString &id, const QString &name, const QJsonArray &items = {});
    void setShelves(const QString &libraryId, const QJsonArray &shelves) { m_shelves.insert(libraryId, shelves); }
    void setFilterData(const QString &libraryId, const QJsonObject &data) { m_filterData.insert(libraryId, data); }
    // The play-session answer for an item; "id" is the session id.
    void setSession(const QString &itemId, const QJsonObject &session) { m_sessions.insert(itemId, session); }

    // The audio every track of every play session answers ("/public/session/<id>/track/<n>", as
    // the server streams a session's files): the file at `path`, with byte ranges.
    void setTrackMedia(const QString &path) { m_trackMedia = path; }
    // The GET requests for track `index` of a session (each with its Authorization header).
    QList<FixtureRequest> trackRequests(const QString &sessionId, int index) const;
    // The GET requests for any track.
    QList<FixtureRequest> trackRequests() const;

    // The JSON bodies of the sync reports received, in order.
    QList<QJsonObject> syncBodies() const;
    QList<FixtureRequest> requestsTo(const QString &path) const { return m_server.requestsTo(path); }

    // A library item of a book, as lists and searches answer it.
    static QJsonObject book(const QString &id, const QString &title, const QString &author = {},
                            qint64 updatedAt = 1700000000000);
    // A play session of `itemId` with one audio file per duration (seconds), resumed at `startTime`.
    static QJsonObject session(const QString &sessionId, const QString &itemId, const QList<int> &durations,
                               double startTime);

private:
    FixtureResponse handle(const FixtureRequest &request);
    FixtureResponse login(const FixtureRequest &request);
    FixtureResponse items(const QString &libraryId, const FixtureRequest &request) const;
    FixtureResponse search(const QString &libraryId, const FixtureRequest &request) const;
    FixtureResponse track(const FixtureRequest &request) const;

    struct Account
    {
        QString password;
        QString token;
    };
    FixtureServer m_server;
    QMap<QString, Account> m_accounts;
    QStringList m_validTokens;
    QStringList m_libraryOrder;
    QMap<QString, QString> m_libraryNames;
    QMap<QString, QJsonArray> m_items;
    QMap<QString, QJsonArray> m_shelves;
    QMap<QString, QJsonObject> m_filterData;
    QMap<QString, QJsonObject> m_sessions;
    int m_loginDelayMs = 0;
    int m_playDelayMs = 0;
    QString m_trackMedia;
};
