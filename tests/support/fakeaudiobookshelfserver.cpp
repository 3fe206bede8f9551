/*
 * Imitates the parts of an Audiobookshelf server that a client needs to sign in, browse libraries
 * and play a book. One wildcard route sends all requests to handle(), which answers the public
 * paths first, then demands a bearer token, then dispatches on the path's segments. Signing in
 * makes an account's token valid, so clients have to pass through login() before using the API.
 * Static builders make book and session records in the server's shape, and the counting methods
 * read the requests recorded by the fixture server.
 */
#include "support/fakeaudiobookshelfserver.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// A value that is neither an array nor an object goes out as an empty object, because toObject()
// falls back to one.
FixtureResponse absJson(const QJsonValue &v)
{
    return FixtureResponse::json(v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                             : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

// Base64 may contain "=", "+" and "/", which is why the text carries its own layer of percent
// encoding. "RmFudGFzeQ%3D%3D" first becomes "RmFudGFzeQ==" and then "Fantasy".
QString absDecodeFilter(const QString &encoded)
{
    // The server takes "<kind>.<base64 as URI component>" after the query was decoded once.
    return QString::fromUtf8(QByteArray::fromBase64(QUrl::fromPercentEncoding(encoded.toLatin1()).toLatin1()));
}

} // namespace

FakeAudiobookshelfServer::FakeAudiobookshelfServer()
{
    m_server.route("*", u"/*"_s, [this](const FixtureRequest &r) { return handle(r); });
}

bool FakeAudiobookshelfServer::start()
{
    return m_server.listen();
}

// Stores the account without making its token valid; login() does that on a successful sign-in.
void FakeAudiobookshelfServer::addUser(const QString &name, const QString &password, const QString &token)
{
    m_accounts.insert(name, Account{password, token});
}

// All tokens in use become invalid, whichever account they belong to, and the new one works after
// the next sign-in. The account must exist, since operator[] would otherwise create one with an
// empty password.
void FakeAudiobookshelfServer::expireTokens(const QString &user, const QString &newToken)
{
    m_validTokens.clear();
    m_accounts[user].token = newToken;
}

QString FakeAudiobookshelfServer::tokenOf(const FixtureRequest &request)
{
    // The scheme must be spelled "Bearer " with its space, the 7 characters cut off here. A
    // missing header or another scheme gives an empty string.
    const QByteArray h = request.header("Authorization");
    return h.startsWith("Bearer ") ? QString::fromUtf8(h.mid(7)) : QString();
}

int FakeAudiobookshelfServer::loginCount() const
{
    // Counts recorded requests to the path, so refused sign-ins are included.
    return int(m_server.requestsTo(u"/login"_s).size());
}

void FakeAudiobookshelfServer::addLibrary(const QString &id, const QString &name, const QJsonArray &items)
{
    // The order is kept apart from the names: it fixes the sequence in the library listing, and
    // its first entry is the default library reported by login(). Adding the same id twice would
    // list that library twice.
    m_libraryOrder << id;
    m_libraryNames.insert(id, name);
    m_items.insert(id, items);
}

QList<FixtureRequest> FakeAudiobookshelfServer::trackRequests(const QString &sessionId, int index) const
{
    // Matches one exact path and does not look at the method, unlike the overload below, which
    // collects GET requests for all sessions and tracks.
    return m_server.requestsTo(u"/public/session/%1/track/%2"_s.arg(sessionId).arg(index));
}

QList<FixtureRequest> FakeAudiobookshelfServer::trackRequests() const
{
    QList<FixtureRequest> out;
    for (const FixtureRequest &r : m_server.requests())
        if (r.method == "GET" && r.path.startsWith(u"/public/session/"_s))
            out << r;
    return out;
}

// Sends the one file at m_trackMedia for any session id and track number, without checking them
// against the known sessions. When no media path is set or the file cannot be opened, the answer
// is 404.
FixtureResponse FakeAudiobookshelfServer::track(const FixtureRequest &r) const
{
    // The public session route needs no token: the session id is the secret.
    static const QRegularExpression trackPath(u"^/public/session/([^/]+)/track/(\\d+)$"_s);
    const QRegularExpressionMatch m = trackPath.match(r.path);
    QFile file(m_trackMedia);
    if (!m.hasMatch() || m_trackMedia.isEmpty() || !file.open(QIODevice::ReadOnly))
        return FixtureResponse::text("Not Found", 404);
    const QByteArray all = file.readAll();
    FixtureResponse answer;
    answer.headers = {{"Content-Type", "audio/mpeg"}, {"Accept-Ranges", "bytes"}};
    // Accepts a single range with a start, such as "bytes=100-199" or "bytes=100-". Other forms,
    // like the suffix range "bytes=-500" or a list of ranges, do not match and get the whole file.
    static const QRegularExpression rangeHeader(u"^bytes=(\\d+)-(\\d*)$"_s);
    const QRegularExpressionMatch range = rangeHeader.match(QString::fromLatin1(r.header("Range")));
    if (!range.hasMatch()) {
        answer.body = all;
        return answer;
    }
    const qsizetype from = range.captured(1).toLongLong();
    // The end is inclusive, and an open or too large one becomes the last byte. For a file of 5000
    // bytes, "bytes=4900-9999" ends at 4999.
    const qsizetype to = range.captured(2).isEmpty()
                             ? all.size() - 1
                             : std::min<qsizetype>(range.captured(2).toLongLong(), all.size() - 1);
    // A start at or past the end cannot be served, and neither can a reversed range; the 416
    // answer then tells the client the real size. With an empty file this applies to any range.
    if (from >= all.size() || to < from)
        return FixtureResponse::empty(416).withHeader("Content-Range", "bytes */" + QByteArray::number(all.size()));
    answer.status = 206;
    // Both ends count, hence the + 1: 100 to 199 is 100 bytes, announced as "bytes 100-199/5000"
    // for a file of 5000.
    answer.body = all.mid(from, to - from + 1);
    answer.headers.append({"Content-Range", "bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) + '/'
                                                + QByteArray::number(all.size())});
    return answer;
}

// Gives one object per sync request in the order recorded. A body that is not a JSON object still
// counts, as an empty object.
QList<QJsonObject> FakeAudiobookshelfServer::syncBodies() const
{
    QList<QJsonObject> out;
    for (const FixtureRequest &r : m_server.requests())
        if (r.path.startsWith(u"/api/session/"_s) && r.path.endsWith(u"/sync"_s))
            out << QJsonDocument::fromJson(r.body).object();
    return out;
}

// The record has no "genres", so it passes a genre filter in items() only if the caller adds them
// to its metadata.
QJsonObject FakeAudiobookshelfServer::book(const QString &id, const QString &title, const QString &author,
                                           qint64 updatedAt)
{
    return QJsonObject{
        {u"id"_s, id},
        {u"mediaType"_s, u"book"_s},
        {u"updatedAt"_s, updatedAt},
        {u"media"_s, QJsonObject{{u"metadata"_s, QJsonObject{{u"title"_s, title},
                                                             {u"authorName"_s, author},
                                                             {u"description"_s, title + u" described"_s}}}}},
    };
}

QJsonObject FakeAudiobookshelfServer::session(const QString &sessionId, const QString &itemId,
                                              const QList<int> &durations, double startTime)
{
    QJsonArray files;
    QJsonArray tracks;
    double total = 0;
    for (int i = 0; i < durations.size(); ++i) {
        const int index = i + 1; // the server numbers audio files from 1
        files.append(QJsonObject{
            {u"index"_s, index},
            {u"ino"_s, u"ino%1"_s.arg(index)},
            {u"duration"_s, durations[i] + 0.4},
            {u"chapters"_s, QJsonArray{QJsonObject{{u"id"_s, 0}, {u"start"_s, 0}, {u"end"_s, durations[i]}}}},
            {u"metadata"_s, QJsonObject{{u"filename"_s, u"part%1.mp3"_s.arg(index)}, {u"size"_s, 1000 * index}}},
        });
        // The offset is the sum of the earlier durations, so the track must be appended before
        // total grows. The "contentUrl" path is not served by handle(), which answers 404 for it;
        // audio is available under "/public/session/".
        tracks.append(QJsonObject{{u"index"_s, index},
                                  {u"startOffset"_s, total},
                                  {u"duration"_s, durations[i]},
                                  {u"contentUrl"_s, u"/s/item/%1/part%2.mp3"_s.arg(itemId).arg(index)}});
        total += durations[i];
    }
    return QJsonObject{
        {u"id"_s, sessionId},
        {u"libraryId"_s, u"lib-books"_s},
        {u"libraryItemId"_s, itemId},
        {u"mediaType"_s, u"book"_s},
        {u"mediaMetadata"_s, QJsonObject{{u"title"_s, u"The Book"_s}, {u"updatedAt"_s, qint64(1700000000123)}}},
        {u"duration"_s, total},
        {u"startTime"_s, startTime},
        {u"startedAt"_s, qint64(1700000000999)},
        {u"audioTracks"_s, tracks},
        {u"libraryItem"_s, QJsonObject{{u"id"_s, itemId}, {u"media"_s, QJsonObject{{u"audioFiles"_s, files}}}}},
    };
}

FixtureResponse FakeAudiobookshelfServer::handle(const FixtureRequest &r)
{
    if (r.path == u"/"_s && r.method == "GET") {
        FixtureResponse page = FixtureResponse::text("<!DOCTYPE html><html><body>audiobookshelf</body></html>");
        page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        return page;
    }
    // Sign-in and track requests have to be handled before the token check, since their clients
    // need not send a token.
    if (r.path == u"/login"_s && r.method == "POST")
        return login(r);
    if (r.path.startsWith(u"/public/session/"_s) && r.method == "GET")
        return track(r);
    if (!r.path.startsWith(u"/api/"_s))
        return FixtureResponse::text("Not Found", 404);
    // Comes before the API paths are told apart, so an unknown path under "/api/" answers 401
    // without a valid token and 404 with one.
    if (!m_validTokens.contains(tokenOf(r)))
        return FixtureResponse::text("Unauthorized", 401);

    // The leading slash is cut off first, so "/api/libraries/x/items" splits into "api",
    // "libraries", "x", "items", with the id at index 2.
    const QStringList parts = r.path.mid(1).split(u'/'); // api, ...
    if (r.method == "GET" && r.path == u"/api/libraries"_s) {
        QJsonArray libraries;
        for (const QString &id : m_libraryOrder)
            libraries.append(QJsonObject{{u"id"_s, id},
                                         {u"name"_s, m_libraryNames.value(id)},
                                         {u"mediaType"_s, u"book"_s}});
        return absJson(QJsonObject{{u"libraries"_s, libraries}});
    }
    if (r.method == "GET" && parts.size() >= 3 && parts[1] == u"libraries"_s) {
        const QString id = parts[2];
        if (!m_libraryNames.contains(id))
            return FixtureResponse::text("Library not found", 404);
        // Returning here for three segments is what makes reading parts[3] below valid. A fourth
        // segment that is not known falls through to the final 404.
        if (parts.size() == 3) {
            QJsonObject answer{{u"library"_s, QJsonObject{{u"id"_s, id}, {u"name"_s, m_libraryNames.value(id)}}}};
            if (r.queryValue(u"include"_s) == u"filterdata"_s)
                answer.insert(u"filterdata"_s, m_filterData.value(id));
            return absJson(answer);
        }
        if (parts[3] == u"items"_s)
            return items(id, r);
        if (parts[3] == u"search"_s)
            return search(id, r);
        if (parts[3] == u"personalized"_s)
            return absJson(m_shelves.value(id));
    }
    // Sessions are looked up by the item's id from the path, not by the session id.
    if (r.method == "POST" && parts.size() == 4 && parts[1] == u"items"_s && parts[3] == u"play"_s) {
        if (!m_sessions.contains(parts[2]))
            return FixtureResponse::text("Not Found", 404);
        return absJson(m_sessions.value(parts[2]));
    }
    // The session id is not checked and nothing is stored here; syncBodies() reads the reports
    // back from the recorded requests.
    if (r.method == "POST" && parts.size() == 4 && parts[1] == u"session"_s && parts[3] == u"sync"_s)
        return FixtureResponse::empty(200);
    return FixtureResponse::text("Not Found", 404);
}

FixtureResponse FakeAudiobookshelfServer::login(const FixtureRequest &r)
{
    const QJsonObject body = QJsonDocument::fromJson(r.body).object();
    const QString name = body.value(u"username"_s).toString();
    const auto it = m_accounts.constFind(name);
    FixtureResponse answer;
    if (it == m_accounts.cend() || it->password != body.value(u"password"_s).toString()) {
        answer = FixtureResponse::text("Unauthorized", 401);
    } else {
        // Repeated sign-ins hand out the same token, and the check keeps it from being added
        // again.
        if (!m_validTokens.contains(it->token))
            m_validTokens << it->token;
        answer = absJson(QJsonObject{
            {u"user"_s, QJsonObject{{u"id"_s, u"usr_"_s + name}, {u"username"_s, name}, {u"token"_s, it->token}}},
            {u"userDefaultLibraryId"_s, m_libraryOrder.value(0)},
            {u"serverSettings"_s, QJsonObject{{u"id"_s, u"server-settings"_s}}},
        });
    }
    // The delay applies to refused sign-ins as well.
    return answer.withDelay(m_loginDelayMs);
}

// Filters first and pages afterwards, so "total" counts the filtered books. The sort parameters
// are echoed in the answer but not applied: books stay in the order given to addLibrary().
FixtureResponse FakeAudiobookshelfServer::items(const QString &libraryId, const FixtureRequest &r) const
{
    const int limit = r.queryValue(u"limit"_s).toInt();
    const int page = r.queryValue(u"page"_s).toInt();
    QJsonArray all = m_items.value(libraryId);
    const QString filter = r.queryValue(u"filter"_s);
    if (!filter.isEmpty()) {
        // "genres.<name>" keeps the books of that genre; any other kind ("authors.<id>") the
        // books of that author name (the fake uses names as ids).
        const qsizetype dot = filter.indexOf(u'.');
        const QString value = absDecodeFilter(filter.mid(dot + 1));
        const bool byGenre = filter.left(dot) == u"genres"_s;
        QJsonArray kept;
        for (const QJsonValue &item : std::as_const(all)) {
            const QJsonValue metadata = item[u"media"_s][u"metadata"_s];
            if (byGenre ? metadata[u"genres"_s].toArray().contains(value)
                        : metadata[u"authorName"_s].toString() == value)
                kept.append(item);
        }
        all = kept;
    }
    QJsonArray results;
    // Pages count from 0 here: with limit 20, page 1 covers indexes 20 to 39. A missing or zero
    // limit gives no results, although "total" is still filled in.
    for (qsizetype i = qsizetype(page) * limit; limit > 0 && i < all.size() && i < qsizetype(page + 1) * limit; ++i)
        results.append(all[i]);
    return absJson(QJsonObject{{u"results"_s, results},
                               {u"total"_s, all.size()},
                               {u"limit"_s, limit},
                               {u"page"_s, page},
                               {u"sortBy"_s, r.queryValue(u"sort"_s)},
                               {u"sortDesc"_s, r.queryValue(u"desc"_s) == u"1"_s},
                               {u"filterBy"_s, filter},
                               {u"mediaType"_s, u"book"_s},
                               {u"minified"_s, r.queryValue(u"minified"_s) == u"1"_s}});
}

// Compares titles alone, ignoring case, and an empty query matches every book of the library. The
// other groups are sent as empty arrays, so a client finds their keys present.
FixtureResponse FakeAudiobookshelfServer::search(const QString &libraryId, const FixtureRequest &r) const
{
    const QString q = r.queryValue(u"q"_s);
    QJsonArray hits;
    for (const QJsonValue &item : m_items.value(libraryId)) {
        const QString title = item[u"media"_s][u"metadata"_s][u"title"_s].toString();
        if (title.contains(q, Qt::CaseInsensitive))
            hits.append(QJsonObject{{u"libraryItem"_s, item}, {u"matchKey"_s, u"title"_s}, {u"matchText"_s, title}});
    }
    return absJson(QJsonObject{{u"book"_s, hits},
                               {u"podcast"_s, QJsonArray()},
                               {u"narrators"_s, QJsonArray()},
                               {u"tags"_s, QJsonArray()},
                               {u"authors"_s, QJsonArray()},
                               {u"series"_s, QJsonArray()}});
}
