#pragma once

#include "support/fixtureserver.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

// A fake AList / OpenList server on the fixture server, after AList's public API description:
// - POST "/api/auth/login" takes {"Username", "Password"} and answers {"code": 200, "message",
//   "data": {"token"}}, or code 400 for a wrong password;
// - GET "/api/me" answers the user of the "authorization" token (the bare token), code 401 without;
// - "/api/fs/list" (GET with a query or POST with a JSON body: path, password, page, per_page,
//   refresh) lists a folder inside the user's base path, code 401 without a valid token;
// - "/api/fs/get" (the same two forms: path, password) answers one entry with its "sign" and
//   "raw_url";
// - GET "/d/<path>?sign=<sign>" sends a file's bytes (the path includes the base path); a wrong
//   sign answers HTTP 401;
// - GET "/" answers the web page.
// Every JSON answer is HTTP 200 with the code in the body, as the server does. Every request is
// recorded by the fixture server.
class FakeAlistServer
{
public:
    FakeAlistServer();

    bool start() { return m_server.listen(); }
    FixtureServer &server() { return m_server; }
    QString baseUrl() const { return m_server.baseUrl(); }
    QList<FixtureRequest> requestsTo(const QString &path) const { return m_server.requestsTo(path); }

    // An account whose sign-in hands out `token` (valid from the start), seeing the tree under
    // `basePath`.
    void addUser(const QString &name, const QString &password, const QString &token,
                 const QString &basePath = QStringLiteral("/"));
    // Tokens handed out so far are refused from now on; the next sign-in of `user` gets `newToken`.
    void expireTokens(const QString &user, const QString &newToken);
    int loginCount() const { return m_logins; }
    // Answer sign-ins this much later.
    void setLoginDelay(int ms) { m_loginDelayMs = ms; }

    // A file at an absolute path of the tree (its folders come by themselves). `extra` members
    // are put into (or override) its listing entry, e.g. {"thumb": ...} or {"size": "12"}; the text
    // "<absent>" removes the member.
    void addFile(const QString &path, const QByteArray &content, const QJsonObject &extra = {});
    void addFolder(const QString &path);
    // The sign of a file's link; files of an empty sign need none.
    QString signOf(const QString &path) const;
    void setSign(const QString &path, const QString &sign) { m_signs.insert(path, sign); }
    // Answers a listing of `folder` (as the client names it) with this instead.
    void setListingAnswer(const QString &folder, const FixtureResponse &answer)
    {
        m_listingAnswers.insert(folder, answer);
    }
    void clearListingAnswers() { m_listingAnswers.clear(); }
    void setMeAnswer(const FixtureResponse &answer) { m_meAnswer = answer; }

    static QByteArray envelope(const QJsonValue &data, int code = 200,
                               const QString &message = QStringLiteral("success"));

private:
    struct User
    {
        QString password;
        QString token;
        QString basePath;
    };
    FixtureResponse handleLogin(const FixtureRequest &request);
    FixtureResponse handleMe(const FixtureRequest &request);
    FixtureResponse handleList(const FixtureRequest &request);
    FixtureResponse handleGet(const FixtureRequest &request);
    FixtureResponse handleDownload(const FixtureRequest &request);
    const User *userOf(const FixtureRequest &request) const;

    FixtureServer m_server;
    QHash<QString, User> m_users;
    QSet<QString> m_validTokens;
    int m_logins = 0;
    int m_loginDelayMs = 0;
    QMap<QString, QByteArray> m_files;  // absolute path -> bytes
    QMap<QString, QJsonObject> m_extra; // absolute path -> entry overrides
    QList<QString> m_folders;           // absolute folder paths, each ending with "/"
    QHash<QString, QString> m_signs;
    QHash<QString, FixtureResponse> m_listingAnswers;
    std::optional<FixtureResponse> m_meAnswer;
};
