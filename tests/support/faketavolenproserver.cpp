/*
 * Serves a media library from data that a test puts in beforehand, with a token sign-in in front
 * of it. The constructor registers the routes, and start() must be called before requests can
 * arrive. handleLogin() makes an account's token valid, handle() refuses requests whose token is
 * not, and then finds the answer by the parts of the path. Stored data goes out unchanged inside
 * envelope(), and what was never set is mostly answered as not found.
 */
#include "support/faketavolenproserver.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {

FixtureResponse tavolenJson(const QByteArray &body, int status = 200)
{
    return FixtureResponse::json(body, status);
}

// The HTTP status and the code in the envelope both say 404, so a client may look at either.
FixtureResponse tavolenNotFound()
{
    return tavolenJson(FakeTavolenProServer::envelope(QJsonValue::Null, 404, u"not found"_s), 404);
}

} // namespace

FakeTavolenProServer::FakeTavolenProServer()
{
    m_server.route("*", u"/api/*"_s, [this](const FixtureRequest &r) { return handle(r); });
    // Added last, so it wins over the general route.
    m_server.route("POST", u"/api/auth/login"_s, [this](const FixtureRequest &r) { return handleLogin(r); });
}

// "data" is present even when there is none, as a JSON null.
QByteArray FakeTavolenProServer::envelope(const QJsonValue &data, int code, const QString &msg)
{
    QJsonObject o{{u"code"_s, code}, {u"msg"_s, msg}};
    o.insert(u"data"_s, data);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void FakeTavolenProServer::addUser(const QString &name, const QString &password, const QString &token)
{
    m_users.insert(name, User{password, token});
    m_validTokens.insert(token);
}

// Clears the tokens of all accounts. `newToken` is refused as well until handleLogin() hands it
// out.
void FakeTavolenProServer::expireTokens(const QString &user, const QString &newToken)
{
    m_validTokens.clear();
    m_users[user].token = newToken;
}

FixtureResponse FakeTavolenProServer::handleLogin(const FixtureRequest &r)
{
    ++m_logins;
    const QJsonObject body = QJsonDocument::fromJson(r.body).object();
    const auto it = m_users.constFind(body.value(u"username"_s).toString());
    FixtureResponse answer;
    // Wrong credentials answer HTTP 200 with code 1001, so a client has to read the code in the
    // envelope. A bad bearer token, in contrast, is a real HTTP 401.
    if (it == m_users.cend() || it->password != body.value(u"password"_s).toString()) {
        answer = tavolenJson(envelope(QJsonValue::Null, 1001, u"用户名或密码错误"_s));
    } else {
        m_validTokens.insert(it->token);
        answer = tavolenJson(envelope(QJsonObject{{u"token"_s, it->token}}));
    }
    return answer.withDelay(m_loginDelayMs);
}

// The token is checked before the path, so even an unknown path answers 401 without one.
FixtureResponse FakeTavolenProServer::handle(const FixtureRequest &r)
{
    const QByteArray auth = r.header("authorization");
    if (!auth.startsWith("Bearer ") || !m_validTokens.contains(QString::fromUtf8(auth.mid(7))))
        return tavolenJson(envelope(QJsonValue::Null, 401, u"unauthorized"_s), 401);

    // Empty parts are dropped, so "/api/media-libraries/7/media" gives four parts with the library
    // id at index 2. The size tests below keep at() in range.
    const QStringList parts = r.path.split(u'/', Qt::SkipEmptyParts); // "api", ...
    // Must come before the GET test, which turns away other methods. A body that is not a JSON
    // object is recorded as an empty one.
    if (r.method == "POST" && r.path == u"/api/playlog"_s) {
        m_playLogs.append(QJsonDocument::fromJson(r.body).object());
        return tavolenJson(envelope(QJsonObject()));
    }
    if (r.method != "GET")
        return tavolenNotFound();
    if (r.path == u"/api/home/summary"_s)
        return tavolenJson(envelope(m_summary));
    if (r.path == u"/api/media-libraries"_s)
        return tavolenJson(envelope(QJsonObject{{u"list"_s, m_libraries}}));
    // The library id is not looked at: all libraries share one set of filters.
    if (parts.size() == 4 && parts.at(1) == u"media-libraries"_s && parts.at(3) == u"filters"_s)
        return tavolenJson(envelope(QJsonObject{{u"filters"_s, m_filters}}));
    if (parts.size() == 4 && parts.at(1) == u"media-libraries"_s && parts.at(3) == u"media"_s) {
        // An unknown library gives an empty list with total 0 instead of a 404.
        const QJsonArray all = m_media.value(parts.at(2));
        // A missing or unreadable number reads as 0 and is raised to 1, so leaving out "page_size"
        // gives pages of one item.
        const int page = std::max(1, r.queryValue(u"page"_s).toInt());
        const int size = std::max(1, r.queryValue(u"page_size"_s).toInt());
        QJsonArray list;
        // Page 2 with size 2 of 5 items covers indexes 2 and 3. A page past the end is empty, and
        // the total stays 5.
        for (int i = (page - 1) * size; i < all.size() && i < page * size; ++i)
            list.append(all.at(i));
        return tavolenJson(envelope(QJsonObject{{u"list"_s, list}, {u"total"_s, all.size()}}));
    }
    if (parts.size() >= 3 && parts.at(1) == u"media"_s) {
        const QString id = parts.at(2);
        if (parts.size() == 3 && m_details.contains(id))
            return tavolenJson(envelope(m_details.value(id)));
        if (parts.size() == 4 && parts.at(3) == u"seasons"_s && m_seasons.contains(id))
            return tavolenJson(envelope(QJsonObject{{u"list"_s, m_seasons.value(id)}}));
        if (parts.size() == 6 && parts.at(3) == u"seasons"_s && parts.at(5) == u"episodes"_s) {
            // Must be joined as in setEpisodes(): media "m1" and season "s2" give "m1/s2".
            const QString key = id + u'/' + parts.at(4);
            if (m_episodes.contains(key))
                return tavolenJson(envelope(QJsonObject{{u"list"_s, m_episodes.value(key)}}));
        }
        return tavolenNotFound();
    }
    if (parts.size() == 3 && parts.at(1) == u"playback"_s) {
        // The same key as in setPlayback(). Without an "episode_id" it ends in the question mark,
        // "m1?", which is the movie's entry.
        const QString key = parts.at(2) + u'?' + r.queryValue(u"episode_id"_s);
        if (m_playback.contains(key))
            return tavolenJson(envelope(m_playback.value(key)));
    }
    return tavolenNotFound();
}
