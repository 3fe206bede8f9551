/*
 * Answers a music client's requests with small, predictable made-up data, so that a test can check
 * sign-in, paging and error handling. start() listens and registers the routes; each handler first
 * checks the caller's credentials, then picks an answer by path, and the rows are built from a
 * running number by song() and album(). The two APIs share the accounts but prove identity
 * differently: "/rest/" requests carry a salted hash that restUser() recomputes, while "/api/"
 * requests carry a token that must be in m_validTokens. That map is filled by addUser() and
 * handleLogin() and emptied by expireTokens(), which lets a test force a new sign-in.
 */
#include "support/fakesubsonicserver.h"

#include "support/mediastreams.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {

// QJsonDocument takes an array or an object, so the value has to be told apart first. Anything
// that is not an array is read as an object, which turns a plain string, number or null into "{}".
QByteArray subsonicFakeJson(const QJsonValue &v)
{
    return v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                       : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
}

FixtureResponse subsonicFakeOk(const QJsonObject &members = {})
{
    return FixtureResponse::json(FakeSubsonicServer::okBody(members));
}

FixtureResponse subsonicFakeFailed(int code, const QString &message)
{
    return FixtureResponse::json(FakeSubsonicServer::failedBody(code, message));
}

} // namespace

FakeSubsonicServer::FakeSubsonicServer(Flavor flavor)
    : m_flavor(flavor)
{
}

bool FakeSubsonicServer::start()
{
    // Listening comes first, so on failure the function returns false with no route registered.
    if (!m_server.listen())
        return false;
    // The catch-all is registered before the narrower routes so that they win over it. With the
    // Subsonic flavor, "/auth/login" and "/api/..." also end here, so a client that probes for
    // Navidrome gets an HTML page instead of JSON.
    m_server.route("*", u"/*"_s, [](const FixtureRequest &) {
        return FixtureResponse::text("<html><body>Welcome</body></html>").withHeader("Content-Type", "text/html");
    });
    m_server.route("*", u"/rest/*"_s, [this](const FixtureRequest &r) { return handleRest(r); });
    // A stream answers the media itself, not a Subsonic envelope, with byte ranges as a player seeks.
    const auto stream = [this](const FixtureRequest &r, QTcpSocket *socket) { streamSong(r, socket); };
    // Both spellings need their own stream route, because the ".view" suffix is stripped in
    // handleRest(), which these requests do not pass through.
    m_server.streamRoute("GET", u"/rest/stream"_s, stream);
    m_server.streamRoute("GET", u"/rest/stream.view"_s, stream);
    if (m_flavor == Flavor::Navidrome) {
        m_server.route("POST", u"/auth/login"_s, [this](const FixtureRequest &r) { return handleLogin(r); });
        m_server.route("*", u"/api/*"_s, [this](const FixtureRequest &r) { return handleNative(r); });
    }
    return true;
}

// Adding a name again replaces its account but leaves the previous token in m_validTokens. Tokens
// should differ between users, since the map holds one user for each token.
void FakeSubsonicServer::addUser(const QString &name, const QString &password, const QString &userId,
                                 const QString &token)
{
    m_accounts.insert(name, Account{password, userId, token});
    // A token from an earlier session stays valid until it expires.
    m_validTokens.insert(token, name);
}

// Drops the tokens of every account, not just those of `user`. `newToken` is not valid yet after
// this call: handleLogin() makes it valid when the user signs in. Other accounts keep their token
// string, which a new sign-in makes valid again.
void FakeSubsonicServer::expireTokens(const QString &user, const QString &newToken)
{
    m_validTokens.clear();
    // Without this test, operator[] would create an account with an empty password for an unknown
    // name.
    if (m_accounts.contains(user))
        m_accounts[user].token = newToken;
}

QString FakeSubsonicServer::userOfToken(const QString &token) const
{
    return m_validTokens.value(token);
}

// Takes effect with the next getArtists answer, where handleRest() works out the spread.
void FakeSubsonicServer::setArtistIndex(int artists, int entries)
{
    m_artistCount = artists;
    m_indexEntries = entries;
}

void FakeSubsonicServer::setSearchResult(const QJsonObject &result, const QString &status)
{
    m_searchResult = result;
    m_searchStatus = status;
}

// The status and version are inserted after the members are copied, so they replace members with
// the same names. An answer with another status cannot be built with this function.
QByteArray FakeSubsonicServer::okBody(const QJsonObject &members)
{
    QJsonObject r = members;
    r.insert(u"status"_s, u"ok"_s);
    r.insert(u"version"_s, u"1.16.1"_s);
    return subsonicFakeJson(QJsonObject{{u"subsonic-response"_s, r}});
}

QByteArray FakeSubsonicServer::failedBody(int code, const QString &message)
{
    const QJsonObject r{{u"status"_s, u"failed"_s},
                        {u"version"_s, u"1.16.1"_s},
                        {u"error"_s, QJsonObject{{u"code"_s, code}, {u"message"_s, message}}}};
    return subsonicFakeJson(QJsonObject{{u"subsonic-response"_s, r}});
}

// Returns the user name on success. Otherwise it returns an empty string and fills `refusal`,
// which stays untouched on success. Callers test the name for emptiness, so an account must not
// have an empty name. The order of the checks decides which error code a request with several
// mistakes gets.
QString FakeSubsonicServer::restUser(const FixtureRequest &request, FixtureResponse *refusal) const
{
    const QString user = request.queryValue(u"u"_s);
    // Presence is what counts for these three: an empty "v" or "c" passes.
    if (!request.query.hasQueryItem(u"u"_s) || !request.query.hasQueryItem(u"v"_s)
        || !request.query.hasQueryItem(u"c"_s)) {
        *refusal = subsonicFakeFailed(10, u"Required parameter is missing."_s);
        return {};
    }
    const auto it = m_accounts.constFind(user);
    // Tested before the salt and token, so a request that sends "p" beside a correct "s" and "t"
    // is still refused with 41.
    if (request.query.hasQueryItem(u"p"_s)) {
        // Clear-text passwords are not taken by this server.
        *refusal = subsonicFakeFailed(41, u"Token authentication required."_s);
        return {};
    }
    const QString salt = request.queryValue(u"s"_s);
    const QString token = request.queryValue(u"t"_s);
    if (salt.isEmpty() || token.isEmpty()) {
        *refusal = subsonicFakeFailed(10, u"Required parameter is missing."_s);
        return {};
    }
    // The hash covers the password followed directly by the salt: password "pw" and salt "ab" give
    // the MD5 of "pwab". toHex() writes lower case and the comparison is case-sensitive, so a
    // token in upper case fails. An unknown user leaves `expected` empty and gets the same code 40
    // as a wrong password.
    const QString expected = it == m_accounts.constEnd()
                                 ? QString()
                                 : QString::fromLatin1(QCryptographicHash::hash((it->password + salt).toUtf8(),
                                                                                QCryptographicHash::Md5)
                                                           .toHex());
    if (expected.isEmpty() || token != expected) {
        *refusal = subsonicFakeFailed(40, u"Wrong username or password."_s);
        return {};
    }
    return user;
}

// Handles the socket itself, so refusals are written as complete JSON answers through
// answerWhole(). The "id" and "f" parameters are not looked at: any song id gets the same file.
void FakeSubsonicServer::streamSong(const FixtureRequest &request, QTcpSocket *socket) const
{
    FixtureResponse refusal;
    if (restUser(request, &refusal).isEmpty())
        return MediaStreams::answerWhole(socket, refusal.status, "application/json", refusal.body);
    // A path that was set but does not exist on disk counts as not found too.
    if (m_streamFile.isEmpty() || !QFile::exists(m_streamFile)) {
        const FixtureResponse missing = subsonicFakeFailed(70, u"Song not found."_s);
        return MediaStreams::answerWhole(socket, missing.status, "application/json", missing.body);
    }
    MediaStreams::file(m_streamFile, 1.0, "audio/mpeg")(request, socket);
}

// Builds the same song for the same `n`, with the number in the id, title and duration: song 2 is
// "s2", "Song 2", 182 seconds. The album and artist are fixed, so every song points to "al1" and
// artist "1".
QJsonObject FakeSubsonicServer::song(int n) const
{
    return QJsonObject{{u"id"_s, u"s%1"_s.arg(n)}, {u"title"_s, u"Song %1"_s.arg(n)}, {u"album"_s, u"Album 1"_s},
                       {u"albumId"_s, u"al1"_s},   {u"artist"_s, u"Artist 1"_s},      {u"artistId"_s, u"1"_s},
                       {u"duration"_s, 180 + n},   {u"suffix"_s, u"flac"_s},          {u"isDir"_s, false},
                       {u"type"_s, u"music"_s}};
}

// The song count of 2 matches the two songs that getAlbum adds.
QJsonObject FakeSubsonicServer::album(int n) const
{
    return QJsonObject{{u"id"_s, u"al%1"_s.arg(n)},
                       {u"name"_s, u"Album %1"_s.arg(n)},
                       {u"artist"_s, u"Artist 1"_s},
                       {u"artistId"_s, u"1"_s},
                       {u"songCount"_s, 2}};
}

// Checks run in a fixed order: answer format, credentials, then the endpoint. The user does not
// change the data, so all accounts see the same library.
FixtureResponse FakeSubsonicServer::handleRest(const FixtureRequest &request)
{
    // Both spellings of an endpoint lead to one name: "/rest/getAlbum.view" becomes
    // "getAlbum.view" and then, with five characters cut, "getAlbum".
    QString endpoint = request.path.mid(int(qstrlen("/rest/")));
    if (endpoint.endsWith(u".view"_s))
        endpoint.chop(5);
    // Without f=json the answer is XML, whatever the credentials are, so a client that forgets the
    // parameter fails to parse it as JSON.
    if (request.queryValue(u"f"_s) != u"json"_s)
        return FixtureResponse::text("<subsonic-response status=\"failed\"/>").withHeader("Content-Type", "text/xml");
    FixtureResponse refusal;
    const QString user = restUser(request, &refusal);
    if (user.isEmpty())
        return refusal;

    if (endpoint == u"ping"_s)
        return subsonicFakeOk();
    if (endpoint == u"getArtists"_s) {
        QJsonArray index;
        // Rounds up so that the entries have room for all artists. With 5 artists in 4 entries it
        // is (5 + 4 - 1) / 4 = 2, so the entries hold 2, 2, 1 and 0 artists, the last one with an
        // empty list. std::max avoids a division by zero when no entries are wanted; the index is
        // then empty.
        const int per = (m_artistCount + m_indexEntries - 1) / std::max(1, m_indexEntries);
        int id = 1;
        for (int e = 0; e < m_indexEntries; ++e) {
            QJsonArray artists;
            for (int k = 0; k < per && id <= m_artistCount; ++k, ++id)
                artists.append(QJsonObject{{u"id"_s, QString::number(id)},
                                           {u"name"_s, u"Artist %1"_s.arg(id)},
                                           {u"albumCount"_s, 1}});
            // Letters start again at "A" after 26 entries, so larger indexes have repeated names.
            index.append(QJsonObject{{u"name"_s, QString(QChar(u'A' + e % 26))}, {u"artist"_s, artists}});
        }
        return subsonicFakeOk({{u"artists"_s, QJsonObject{{u"ignoredArticles"_s, u"The"_s}, {u"index"_s, index}}}});
    }
    if (endpoint == u"getAlbumList2"_s) {
        // The type must be present, but its value changes nothing in the answer.
        if (!request.query.hasQueryItem(u"type"_s))
            return subsonicFakeFailed(10, u"Required parameter is missing."_s);
        const int offset = request.queryValue(u"offset"_s).toInt();
        const int size = request.query.hasQueryItem(u"size"_s) ? request.queryValue(u"size"_s).toInt() : 10;
        QJsonArray albums;
        // The list has no end: offset=20 and size=5 give albums 21 to 25, and any later offset
        // gives a full page again. A client that reads on until a short page comes would not stop.
        // A size of 0 gives an empty list.
        for (int n = offset + 1; n <= offset + size; ++n)
            albums.append(album(n));
        return subsonicFakeOk({{u"albumList2"_s, QJsonObject{{u"album"_s, albums}}}});
    }
    if (endpoint == u"getRandomSongs"_s) {
        QJsonArray songs;
        for (int n = 1; n <= 3; ++n)
            songs.append(song(n));
        return subsonicFakeOk({{u"randomSongs"_s, QJsonObject{{u"song"_s, songs}}}});
    }
    if (endpoint == u"search2"_s) {
        if (!request.query.hasQueryItem(u"query"_s))
            return subsonicFakeFailed(10, u"Required parameter is missing."_s);
        QJsonObject r = m_searchResult;
        // Built by hand because okBody() would force the status to "ok". A test can set "failed"
        // here and still have the "searchResult2" member sent beside it.
        QJsonObject envelope{{u"status"_s, m_searchStatus}, {u"version"_s, u"1.16.1"_s}, {u"searchResult2"_s, r}};
        return FixtureResponse::json(subsonicFakeJson(QJsonObject{{u"subsonic-response"_s, envelope}}));
    }
    if (endpoint == u"getArtist"_s) {
        const QString id = request.queryValue(u"id"_s);
        // Artist "1" is the one that can be opened, even though getArtists lists more ids. The
        // others serve to test the not-found answer.
        if (id != u"1"_s)
            return subsonicFakeFailed(70, u"Artist not found."_s);
        return subsonicFakeOk({{u"artist"_s, QJsonObject{{u"id"_s, u"1"_s},
                                                         {u"name"_s, u"Artist 1"_s},
                                                         {u"songCount"_s, 12},
                                                         {u"album"_s, QJsonArray{album(1), album(2)}}}}});
    }
    if (endpoint == u"getTopSongs"_s)
        return subsonicFakeOk({{u"topSongs"_s, QJsonObject{{u"song"_s, QJsonArray{song(1), song(2)}}}}});
    // The requested id is ignored, so the answer is album "al1" whichever album was asked for.
    if (endpoint == u"getAlbum"_s) {
        QJsonObject a = album(1);
        a.insert(u"song"_s, QJsonArray{song(1), song(2)});
        return subsonicFakeOk({{u"album"_s, a}});
    }
    // The artist and title are echoed from the request, which lets a test see that they arrived
    // intact. The text is one line in LRC form, timed at one second.
    if (endpoint == u"getLyrics"_s)
        return subsonicFakeOk({{u"lyrics"_s, QJsonObject{{u"artist"_s, request.queryValue(u"artist"_s)},
                                                         {u"title"_s, request.queryValue(u"title"_s)},
                                                         {u"value"_s, u"[00:01.00]la la"_s}}}});
    // Nothing is stored here; a test reads the parameters back with requestsTo().
    if (endpoint == u"scrobble"_s)
        return subsonicFakeOk();
    if (endpoint == u"getScanStatus"_s) {
        if (!m_scanOk)
            return subsonicFakeFailed(0, u"Scanner unavailable."_s);
        return subsonicFakeOk({{u"scanStatus"_s, QJsonObject{{u"scanning"_s, false}, {u"count"_s, 4242}}}});
    }
    if (endpoint == u"getPlaylists"_s)
        return subsonicFakeOk({{u"playlists"_s,
                                QJsonObject{{u"playlist"_s, QJsonArray{QJsonObject{{u"id"_s, u"pl1"_s},
                                                                                   {u"name"_s, u"Mix"_s},
                                                                                   {u"songCount"_s, 2}}}}}}});
    // Any id is accepted and echoed, so there is no not-found case for playlists.
    if (endpoint == u"getPlaylist"_s)
        return subsonicFakeOk({{u"playlist"_s, QJsonObject{{u"id"_s, request.queryValue(u"id"_s)},
                                                           {u"name"_s, u"Mix"_s},
                                                           {u"entry"_s, QJsonArray{song(1), song(2)}}}}});
    // An unknown endpoint is a Subsonic failure in the envelope, unlike the HTTP 404 of
    // handleNative().
    return subsonicFakeFailed(0, u"Unknown endpoint."_s);
}

// Counts each attempt, refused ones included, and delays both outcomes alike. A body that is not a
// JSON object reads as an empty user name and ends in the 401 branch unless such an account was
// added.
FixtureResponse FakeSubsonicServer::handleLogin(const FixtureRequest &request)
{
    ++m_logins;
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QString user = body.value(u"username"_s).toString();
    const auto it = m_accounts.constFind(user);
    FixtureResponse r;
    if (it == m_accounts.constEnd() || it->password != body.value(u"password"_s).toString()) {
        r = FixtureResponse::json(R"({"error":"Invalid username or password"})", 401);
    } else {
        // This makes a token set by expireTokens() valid. Until then, "/api/" requests that carry
        // it are refused.
        m_validTokens.insert(it->token, user);
        r = FixtureResponse::json(subsonicFakeJson(QJsonObject{{u"id"_s, it->userId},
                                                               {u"name"_s, user},
                                                               {u"username"_s, user},
                                                               {u"isAdmin"_s, false},
                                                               {u"token"_s, it->token}}));
    }
    return r.withDelay(m_loginDelayMs);
}

// Checks the sort without applying it: the rows of handleNative() come in number order whatever is
// asked. Resources outside the table, such as "artist/5", are not checked.
QString FakeSubsonicServer::refusedSort(const QString &resource, const FixtureRequest &request)
{
    // The server reads camel case as snake case and knows only its own columns.
    static const QMap<QString, QStringList> known{
        {u"artist"_s,
         {u"name"_s, u"random"_s, u"play_count"_s, u"play_date"_s, u"album_count"_s, u"song_count"_s, u"starred_at"_s,
          u"rating"_s, u"size"_s}},
        {u"album"_s,
         {u"name"_s, u"random"_s, u"play_count"_s, u"play_date"_s, u"created_at"_s, u"recently_added"_s, u"max_year"_s,
          u"album_artist"_s, u"artist"_s, u"song_count"_s, u"starred_at"_s, u"rating"_s, u"duration"_s}},
        {u"song"_s,
         {u"title"_s, u"album"_s, u"artist"_s, u"album_artist"_s, u"random"_s, u"play_count"_s, u"play_date"_s,
          u"created_at"_s, u"updated_at"_s, u"starred_at"_s, u"rating"_s, u"duration"_s, u"year"_s, u"track_number"_s,
          u"bpm"_s, u"path"_s}}};
    const auto columns = known.constFind(resource);
    if (columns == known.constEnd())
        return {};
    QString field;
    // Each capital becomes an underscore and its lower-case letter, so "playCount" turns into
    // "play_count", while "play_count" stays as it is. A leading capital gives a leading
    // underscore: "PlayCount" becomes "_play_count" and is refused.
    for (const QChar c : request.queryValue(u"_sort"_s)) {
        if (c.isUpper())
            field += u'_' + c.toLower();
        else
            field += c;
    }
    // The message quotes the field as it was sent, not the converted form. No sort field at all is
    // accepted.
    if (!field.isEmpty() && !columns->contains(field))
        return u"invalid sort field: "_s + request.queryValue(u"_sort"_s);
    // Upper-casing first lets "asc" and "desc" pass as well.
    const QString order = request.queryValue(u"_order"_s).toUpper();
    if (!order.isEmpty() && order != u"ASC"_s && order != u"DESC"_s)
        return u"invalid sort order: "_s + request.queryValue(u"_order"_s);
    return {};
}

// The token is checked first, then the sort, then the resource, so an unknown path without a valid
// token gets 401 and not 404. Any account's token will do.
FixtureResponse FakeSubsonicServer::handleNative(const FixtureRequest &request)
{
    const QByteArray auth = request.header("x-nd-authorization");
    // The prefix is matched with its exact case and its space, seven characters in all. Another
    // scheme leaves the token empty.
    const QString token = auth.startsWith("Bearer ") ? QString::fromUtf8(auth.mid(7)) : QString();
    if (!m_validTokens.contains(token))
        return FixtureResponse::json(R"({"error":"Authorization header not found"})", 401);
    const QString resource = request.path.mid(int(qstrlen("/api/")));
    if (const QString refused = refusedSort(resource, request); !refused.isEmpty())
        return FixtureResponse::json(QJsonDocument(QJsonObject{{u"error"_s, refused}}).toJson(), 400);
    const int total = m_nativeTotals.value(resource, 1000);
    const int start = request.queryValue(u"_start"_s).toInt();
    // "_end" is exclusive and counts from 0, while ids start at 1: _start=0 and _end=2 give rows 1
    // and 2. Without "_end" a page has up to 100 rows, cut at the total: _start=990 of 1000 gives
    // rows 991 to 1000. A start at or past the end gives an empty list, not an error.
    const int end = std::min(total, request.query.hasQueryItem(u"_end"_s) ? request.queryValue(u"_end"_s).toInt()
                                                                          : start + 100);
    // Shared by the three lists; `make` builds the row for one number. The header carries the
    // whole total, not the size of the page, so a client can tell how much is left.
    const auto page = [&](auto make) {
        QJsonArray list;
        for (int n = start + 1; n <= end; ++n)
            list.append(make(n));
        return FixtureResponse::json(subsonicFakeJson(list)).withHeader("X-Total-Count", QByteArray::number(total));
    };
    if (resource == u"artist"_s)
        return page([](int n) {
            return QJsonObject{{u"id"_s, QString::number(n)}, {u"name"_s, u"Artist %1"_s.arg(n)}, {u"songCount"_s, 3}};
        });
    if (resource == u"album"_s)
        return page([](int n) {
            return QJsonObject{{u"id"_s, u"al%1"_s.arg(n)},       {u"name"_s, u"Album %1"_s.arg(n)},
                               {u"albumArtist"_s, u"Artist 1"_s}, {u"albumArtistId"_s, u"1"_s},
                               {u"comment"_s, u"liner"_s},        {u"songCount"_s, 2}};
        });
    if (resource == u"song"_s)
        return page([this](int n) {
            QJsonObject s = song(n);
            // Replaces the whole seconds of song() with a fraction, 181.7 for song 1, so that
            // clients must cope with a non-integer duration here.
            s.insert(u"duration"_s, 180.7 + n);
            return s;
        });
    // Reached after the exact list names, so this is a single item. Whatever follows the slash
    // comes back as the id: "artist/9" answers id "9", still named "Artist 1".
    if (resource.startsWith(u"artist/"_s))
        return FixtureResponse::json(subsonicFakeJson(
            QJsonObject{{u"id"_s, resource.mid(7)}, {u"name"_s, u"Artist 1"_s}, {u"songCount"_s, 12}}));
    if (resource.startsWith(u"album/"_s))
        return FixtureResponse::json(subsonicFakeJson(QJsonObject{{u"id"_s, resource.mid(6)},
                                                                  {u"name"_s, u"Album 1"_s},
                                                                  {u"albumArtist"_s, u"Artist 1"_s},
                                                                  {u"albumArtistId"_s, u"1"_s}}));
    if (resource.startsWith(u"song/"_s)) {
        QJsonObject s = song(1);
        s.insert(u"id"_s, resource.mid(5));
        // An undefined value leaves the member out, whereas a JSON null is sent as null, so a test
        // can tell the two cases apart.
        if (!m_songLyrics.isUndefined())
            s.insert(u"lyrics"_s, m_songLyrics);
        return FixtureResponse::json(subsonicFakeJson(s));
    }
    return FixtureResponse::json(R"({"error":"not found"})", 404);
}
