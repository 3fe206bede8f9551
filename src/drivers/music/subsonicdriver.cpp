/*
 * Turns music requests into calls of a Subsonic server and its JSON answers into beans. An
 * operation hands its query items to callRest, which goes through send, puts the auth query in
 * front and sorts the outcome into a failure or a decoded response for the parse methods. login,
 * checkAddress and scrobble do without callRest and judge or drop the answer themselves. The
 * shared state is the auth query and its encoded text, both written by initAuthQuery at
 * construction and at each login: requests use the list, cover and stream addresses use the text.
 * errorText and bodyText both mask through secretFree.
 */
#include "drivers/music/subsonicdriver.h"

#include "core/i18n/translate.h"
#include "core/json/jsonutil.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "core/async/background.h"
#include "core/util/md5hex.h"
#include "core/util/queryparam.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace subsonic_detail {

QString nowMillisText()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

} // namespace subsonic_detail

using namespace subsonic_detail;

SubsonicDriver::SubsonicDriver(DriverContext context, DriverServices services)
    : HttpDriver(std::move(context), services)
{
    initHttpClient();
    // Needed before any login: the parse methods build cover and stream addresses from the auth
    // text, and requests copy the auth query, so both must be filled as soon as the driver exists.
    initAuthQuery();
}

QString SubsonicDriver::makeSalt()
{
    static const QString alphabet = u"abcdefghijklmnopqrstuvwxyz1234567890"_s;
    QString salt;
    // The bound 36 is the length of the alphabet (26 letters and 10 digits), so the index runs
    // from 0 to 35; a change of the alphabet must change the bound too. Six characters give 36^6,
    // about 2.2 billion salts.
    for (int i = 0; i < 6; ++i)
        salt += alphabet.at(QRandomGenerator::system()->bounded(36));
    return salt;
}

void SubsonicDriver::initAuthQuery()
{
    const QString salt = makeSalt();
    // The salt goes after the password, as the server repeats the same md5 with the "s" value it
    // receives. The password is read only here, so a changed one takes effect at the next call,
    // not at the next request.
    const QString token = md5Hex(library().passwordText() + salt);
    m_authQuery = {{u"u"_s, library().accountText()},
                   {u"t"_s, token},
                   {u"s"_s, salt},
                   {u"v"_s, u"1.16.1"_s},
                   {u"c"_s, u"Tavolen"_s},
                   {u"f"_s, u"json"_s},
                   {u"_"_s, nowMillisText()}};
    // Every cover and stream address carries it: encoded once per query, not once per address.
    m_authText.clear();
    // Rebuilt together with the list, since requests read m_authQuery and addresses read this
    // text; if only one changed, the two would carry different tokens. The "_" time is frozen in
    // it as well, so the address of one cover stays the same until the next call.
    for (const auto &[key, value] : m_authQuery)
        m_authText += toQueryParam(key, value);
}

HeaderMap SubsonicDriver::makeHeaders()
{
    return HeaderMap{{u"User-Agent"_s, userAgent()}};
}

QCoro::Task<HeaderMap> SubsonicDriver::buildHeaders()
{
    co_return makeHeaders();
}

QJsonObject SubsonicDriver::getSubsonicResponse(const QByteArray &body)
{
    return JsonUtil::getMap(JsonUtil::parse(body), u"subsonic-response"_s);
}

bool SubsonicDriver::isResponseOk(const QJsonObject &response)
{
    return JsonUtil::getString(response, u"status"_s) == u"ok"_s;
}

// The auth text starts with "&", so the path must already hold a "?" with a first parameter. The
// path is taken as it is: only the values in `own` are encoded here, and a caller encodes what it
// writes into the path.
QString SubsonicDriver::restAddress(const QString &path, const QueryItems &own) const
{
    QString out = library().urlText() + path + m_authText;
    for (const auto &[key, value] : own)
        out += toQueryParam(key, value);
    return out;
}

QString SubsonicDriver::buildCoverUrl(const QString &id) const
{
    // The id is encoded by hand because it is part of the path. For the id "al-7" the address is
    // the library URL, then "/rest/getCoverArt?id=al-7&size=200", then the auth entries.
    return restAddress(u"/rest/getCoverArt?id="_s + QString::fromLatin1(QUrl::toPercentEncoding(id)) + u"&size=200"_s,
                       {});
}

QString SubsonicDriver::buildStreamUrl(const QString &id) const
{
    // Asks for the stream as mp3 whatever the stored file is; the format entry follows the auth
    // entries.
    return restAddress(u"/rest/stream?id="_s + QString::fromLatin1(QUrl::toPercentEncoding(id)),
                       {{u"format"_s, u"mp3"_s}});
}

// Gives one object per element, so count and order match the list. The result holds its own
// copies, which lets callers loop directly over a call made with a temporary array.
QList<QJsonObject> SubsonicDriver::objectsOf(const QJsonArray &list)
{
    QList<QJsonObject> out;
    out.reserve(list.size());
    for (const QJsonValue &v : list)
        out << JsonUtil::toMap(v);
    return out;
}

QueryItems SubsonicDriver::searchQuery(const QString &keyword)
{
    return {{u"query"_s, keyword},      {u"artistCount"_s, u"30"_s}, {u"artistOffset"_s, u"0"_s},
            {u"albumCount"_s, u"30"_s}, {u"albumOffset"_s, u"0"_s},  {u"songCount"_s, u"100"_s},
            {u"songOffset"_s, u"0"_s}};
}

ArtistBean SubsonicDriver::makeArtist(const QString &name, const QString &id) const
{
    ArtistBean a;
    a.name = name;
    a.id = id;
    // Artist covers are asked with the prefix "ar-" before the id and album covers with "al-",
    // while a song uses its bare id.
    a.cover = buildCoverUrl(u"ar-"_s + id);
    a.libraryId = library().idValue();
    return a;
}

ArtistBean SubsonicDriver::parseArtist(const QJsonObject &artist) const
{
    // The choice goes by the presence of the key, not by its content: an artist with an empty
    // "name" keeps the empty name and does not fall back to "artist".
    ArtistBean a = makeArtist(artist.contains(u"name"_s) ? JsonUtil::getString(artist, u"name"_s)
                                                         : JsonUtil::getString(artist, u"artist"_s),
                              JsonUtil::getString(artist, u"id"_s));
    a.content = QString();
    return a;
}

AlbumBean SubsonicDriver::parseAlbum(const QJsonObject &album) const
{
    AlbumBean b;
    b.name = album.contains(u"name"_s) ? JsonUtil::getString(album, u"name"_s) : JsonUtil::getString(album, u"album"_s);
    b.id = JsonUtil::getString(album, u"id"_s);
    b.description = QString();
    // The id is dereferenced, so it must be assigned before this line; parseSong and
    // getAlbumDetail depend on the same order.
    b.cover = buildCoverUrl(u"al-"_s + *b.id);
    b.libraryId = library().idValue();
    const QString artistId = JsonUtil::getString(album, u"artistId"_s);
    // Without an artist id no artist is added, since an entry with an empty id would get a cover
    // address of just "ar-" and could not be opened by getArtistDetail.
    if (!artistId.isEmpty())
        b.artists << makeArtist(JsonUtil::getString(album, u"artist"_s), artistId);
    return b;
}

MusicBean SubsonicDriver::parseSong(const QJsonObject &song) const
{
    MusicBean m;
    m.libraryId = library().idValue();
    m.libraryName = library().nameText();
    m.name = JsonUtil::getString(song, u"title"_s);
    m.id = JsonUtil::getString(song, u"id"_s);
    m.cover = buildCoverUrl(*m.id);
    m.duration = JsonUtil::getInt(song, u"duration"_s);
    m.type = u"Audio"_s;
    QList<ArtistBean> artists;
    const QString artistId = JsonUtil::getString(song, u"artistId"_s);
    if (!artistId.isEmpty())
        artists << makeArtist(JsonUtil::getString(song, u"artist"_s), artistId);
    // Assigned even when the list is empty, so a parsed song has a set but possibly empty artist
    // list. That is why getMusicLyrics tests for both an unset and an empty one.
    m.artist = artists;
    m.album = JsonUtil::getString(song, u"album"_s);
    m.albumId = JsonUtil::getString(song, u"albumId"_s);
    // The address contains the auth text of this moment. A later login does not rewrite songs
    // already handed out; they keep the token and salt they were parsed with.
    m.url = buildStreamUrl(*m.id);
    return m;
}

// Masks in three passes: the general redaction, then the known secrets by value, then the auth
// parameters by name. The by-value pass covers the password, the current token and salt, and
// whatever a subclass adds through extraSecrets.
QString SubsonicDriver::secretFree(const QString &text) const
{
    QString out = Redact::text(text);
    QStringList secrets = extraSecrets();
    secrets << library().passwordText();
    for (const auto &[key, value] : m_authQuery)
        if ((key == u"t"_s || key == u"s"_s) && value)
            secrets << *value;
    // Empty secrets must be skipped, because replacing an empty string would insert the mask
    // between all characters. The percent-encoded form is masked too, as addresses contain it: a
    // password "a b" also occurs as "a%20b".
    for (const QString &s : std::as_const(secrets))
        if (!s.isEmpty()) {
            out.replace(s, u"***"_s);
            const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(s));
            if (encoded != s)
                out.replace(encoded, u"***"_s);
        }
    // Values of an older auth query in addresses (a request sent before the last login).
    static const QRegularExpression authValue(u"([?&](?:t|s|p)=)[^&\\s\"]*"_s);
    // The first group keeps the separator and key, so "?t=ab12&s=x9" becomes "?t=***&s=***". A
    // value ends at "&", white space or a quote, which leaves the rest of the message readable.
    out.replace(authValue, u"\\1***"_s);
    return out;
}

QString SubsonicDriver::errorText(const HttpResponse &response) const
{
    // A transport or decoding error wins over the status. Without one the text is built from the
    // status line, such as "HTTP 404 Not Found", with -1 in place of a missing status.
    if (!response.error.isEmpty())
        return secretFree(response.error);
    QString text = u"HTTP "_s + QString::number(response.status.value_or(-1));
    if (!response.statusText.isEmpty())
        text += u' ' + response.statusText;
    return secretFree(text);
}

QString SubsonicDriver::bodyText(const QByteArray &body) const
{
    // JSON objects and arrays are written again in compact form, which drops line breaks and
    // indentation; a body that is neither, such as an HTML page, is taken as UTF-8 text.
    const QJsonValue decoded = JsonUtil::parse(body);
    QString text;
    if (decoded.isObject())
        text = QString::fromUtf8(QJsonDocument(decoded.toObject()).toJson(QJsonDocument::Compact));
    else if (decoded.isArray())
        text = QString::fromUtf8(QJsonDocument(decoded.toArray()).toJson(QJsonDocument::Compact));
    else
        text = QString::fromUtf8(body);
    return secretFree(text);
}

// Touches no member after the wait, so it does not hold the driver itself. A missing client gives
// a response with only the error set, so callers meet it as an ordinary failed answer.
QCoro::Task<HttpResponse> SubsonicDriver::send(QByteArray method, QString path, QueryItems own, bool withAuth,
                                               CancelTokenPtr cancel, QByteArray body)
{
    HttpClientPtr c = client();
    if (!c) {
        HttpResponse none;
        none.error = u"no HTTP client"_s;
        co_return none;
    }
    HttpRequest r;
    r.method = method;
    r.url = library().urlText() + path;
    // The query is copied into the request, so a login that replaces m_authQuery during the wait
    // does not alter a request already on its way.
    if (withAuth)
        r.query = m_authQuery;
    r.query += own;
    // Built for this request alone: a client shared by two libraries never mixes their headers.
    r.headers = makeHeaders();
    r.body = std::move(body);
    if (!r.body.isEmpty())
        r.headers.insert(u"Content-Type"_s, u"application/json"_s);
    r.timeoutMs = m_timeoutMs;
    r.cancel = std::move(cancel);
    co_return co_await c->send(std::move(r));
}

// Uses the driver again after the wait, for error texts and logging, but does not keep it alive:
// the calling operation must hold keepAlive() until this ends. Callers test `failure` first and
// read `response` only when it is unset.
QCoro::Task<SubsonicDriver::RestAnswer> SubsonicDriver::callRest(QString operation, QString path, QueryItems own,
                                                                 Check check, CancelTokenPtr cancel)
{
    RestAnswer a;
    auto sent = send("GET", path, std::move(own), true, std::move(cancel));
    a.http = co_await std::move(sent);
    if (!a.http.valid) {
        a.raised = true;
        a.failure = errorText(a.http);
        a.cause = failureCauseOf(a.http);
        logFailure(operation, *a.failure);
        co_return a;
    }
    // An answer with another status is a failure but not a raised error, so it is not logged. The
    // status text may be empty; the optional is set all the same, and failure() then turns the
    // empty text into the default message.
    if (a.http.status != 200) {
        a.failure = a.http.statusText;
        a.cause = DriverResult<NoData>::causeOfStatus(a.http.status);
        co_return a;
    }
    const QJsonValue decoded = JsonUtil::parse(a.http.body);
    if (!decoded.isObject()) {
        a.raised = true;
        a.failure = u"the answer is not a JSON object"_s;
        a.cause = FailureCause::BadAnswer;
        logFailure(operation, *a.failure);
        co_return a;
    }
    a.decoded = decoded;
    // Filled before the check below, so that a KeepNotOk caller gets the response even when its
    // status is not ok and can judge it alone.
    a.response = JsonUtil::getMap(decoded, u"subsonic-response"_s);
    if (check == Check::OkOnly && !isResponseOk(a.response)) {
        a.failure = bodyText(a.http.body);
        a.cause = causeOfRefusal(a.response);
    }
    co_return a;
}

QCoro::Task<DriverResult<LibraryBean>> SubsonicDriver::login()
{
    // Holds the driver for the life of the coroutine. Without it the last owner could release the
    // driver during the wait, and the lines after co_await would use destroyed members. The other
    // operations that wait do the same.
    auto self = keepAlive();
    // Must come before the ping, which copies the query. The new salt and token stay in use
    // whether or not the ping succeeds.
    initAuthQuery();
    auto sent = send("GET", u"/rest/ping.view"_s, {}, true);
    const HttpResponse answer = co_await std::move(sent);
    const QString logText = u"SubsonicDriver 登录失败 => "_s;
    if (!answer.valid)
        co_return failedLogin(answer, logText);
    if (answer.status != 200)
        co_return failure<LibraryBean>(answer.statusText, -1, DriverResult<NoData>::causeOfStatus(answer.status));
    const QJsonValue decoded = JsonUtil::parse(answer.body);
    if (!decoded.isObject()) {
        // The copy is given an error so that failedLogin reports the unreadable body as an error
        // text; with the bare status 200 it would take the branch for a server's refusal and
        // return 200 as the code.
        HttpResponse unreadable = answer;
        unreadable.error = u"the answer is not a JSON object"_s;
        co_return failedLogin(unreadable, logText);
    }
    const QJsonObject response = JsonUtil::getMap(decoded, u"subsonic-response"_s);
    // The server reports a refusal inside an answer of HTTP 200, so the status alone proves
    // nothing. A JSON object without "subsonic-response" counts as a bad answer, for instance when
    // the address belongs to some other service.
    if (!isResponseOk(response))
        co_return failure<LibraryBean>(bodyText(answer.body), -1,
                                       response.isEmpty() ? FailureCause::BadAnswer : causeOfRefusal(response));
    // Reached only after an ok ping, so a failed login never saves the record. The callback is
    // optional.
    if (context().saveLibrary)
        context().saveLibrary(library());
    co_return DriverResult<LibraryBean>::ok(library());
}

DriverResult<LibraryBean> SubsonicDriver::failedLogin(const HttpResponse &answer, const QString &logText) const
{
    const QString text = errorText(answer);
    AppLogger::error(logText + text);
    const QString loginFail = translate(u"login_fail"_s) + u',';
    // With a status and no error the server did answer: its body becomes the message and its
    // status the code. In the other case only the error text is known and the code stays at its
    // default.
    if (answer.status && answer.error.isEmpty())
        return DriverResult<LibraryBean>::fail(loginFail + bodyText(answer.body), *answer.status)
            .because(failureCauseOf(answer));
    return DriverResult<LibraryBean>::fail(loginFail + text).because(failureCauseOf(answer));
}

FailureCause SubsonicDriver::causeOfRefusal(const QJsonObject &response)
{
    const int code = JsonUtil::getInt(JsonUtil::getMap(response, u"error"_s), u"code"_s);
    if (code == 40 || code == 41 || code == 50)
        return FailureCause::Rejected;
    return FailureCause::ServerError;
}

QCoro::Task<DriverResult<QVariant>> SubsonicDriver::checkAddress(QString logText, std::function<void()> unreachable)
{
    auto self = keepAlive();
    // An empty path without the auth query requests the plain library address, so this tells
    // whether something answers there, not whether the account is accepted.
    auto sent = send("GET", QString(), {}, false);
    const HttpResponse answer = co_await std::move(sent);
    if (!answer.valid) {
        const QString text = errorText(answer);
        AppLogger::error(logText + text);
        // Runs only when no valid answer came; a server that answers with 500, for example, fails
        // the check without this call.
        if (unreachable)
            unreachable();
        co_return DriverResult<QVariant>::fail(text).because(failureCauseOf(answer));
    }
    if (answer.status == 200)
        co_return DriverResult<QVariant>::ok(true);
    co_return DriverResult<QVariant>::fromResponse(answer.status, answer.statusText);
}

QCoro::Task<DriverResult<QVariant>> SubsonicDriver::checkAvailable()
{
    return checkAddress(u"Subsonic 检测失败 => "_s, {});
}

QCoro::Task<DriverResult<QList<ArtistBean>>> SubsonicDriver::getArtistList(std::optional<QString>, int page,
                                                                           int pageSize, MusicQuery)
{
    auto self = keepAlive();
    // Pages count from 1: page 2 of size 50 gives offset 50 and keeps positions 50 to 99. The
    // product is computed in 64 bits so that a large page number cannot overflow an int.
    const qint64 offset = qint64(page - 1) * pageSize;
    auto call = callRest(u"getArtistList"_s, u"/rest/getArtists"_s,
                         {{u"type"_s, u"random"_s},
                          {u"offset"_s, QString::number(offset)},
                          {u"size"_s, QString::number(pageSize)}});
    const RestAnswer a = co_await std::move(call);
    if (a.failure)
        co_return failure<QList<ArtistBean>>(a);
    // getArtists answers the whole index whatever is asked; the page is cut here so that
    // loading more never repeats it.
    QList<ArtistBean> page_;
    qint64 at = 0;
    const QJsonArray index = JsonUtil::getValueByPath<QJsonArray>(a.response, {u"artists"_s, u"index"_s});
    for (const QJsonValue &entry : index) {
        const QJsonArray artists = JsonUtil::getList(entry, u"artist"_s);
        for (const QJsonValue &artist : artists) {
            if (at >= offset && at < offset + pageSize)
                page_ << parseArtist(JsonUtil::toMap(artist));
            // Counts every artist, kept or not, and runs on across the index entries, so a page
            // can begin in one letter group and end in another. A page past the end gives an empty
            // list, which is a success.
            ++at;
        }
    }
    co_return DriverResult<QList<ArtistBean>>::ok(page_);
}

QCoro::Task<DriverResult<QList<ArtistBean>>> SubsonicDriver::getRandomArtists(std::optional<QString>, int, int)
{
    // The arguments are ignored. The call is virtual, so a subclass that overrides only
    // getArtistList changes this result too.
    return getArtistList(std::nullopt, 1, 50);
}

QCoro::Task<DriverResult<QList<AlbumBean>>> SubsonicDriver::getAlbumList(int page, int pageSize, MusicQuery)
{
    auto self = keepAlive();
    auto call = callRest(u"getAlbumList"_s, u"/rest/getAlbumList2"_s,
                         {{u"type"_s, u"random"_s},
                          {u"offset"_s, QString::number(qint64(page - 1) * pageSize)},
                          {u"size"_s, QString::number(pageSize)}});
    const RestAnswer a = co_await std::move(call);
    if (a.failure)
        co_return failure<QList<AlbumBean>>(a);
    QList<AlbumBean> albums;
    for (const QJsonObject &o :
         objectsOf(JsonUtil::getValueByPath<QJsonArray>(a.response, {u"albumList2"_s, u"album"_s})))
        albums << parseAlbum(o);
    co_return DriverResult<QList<AlbumBean>>::ok(albums);
}

QCoro::Task<DriverResult<QList<AlbumBean>>> SubsonicDriver::getRandomAlbums(std::optional<QString>, int, int)
{
    return getAlbumList(1, 50);
}

QCoro::Task<DriverResult<QList<MusicBean>>> SubsonicDriver::getRandomPlayList()
{
    auto self = keepAlive();
    auto call = callRest(u"getRandomPlayList"_s, u"/rest/getRandomSongs"_s, {{u"size"_s, u"100"_s}});
    const RestAnswer a = co_await std::move(call);
    if (a.failure)
        co_return failure<QList<MusicBean>>(a);
    QList<MusicBean> songs;
    for (const QJsonObject &o :
         objectsOf(JsonUtil::getValueByPath<QJsonArray>(a.response, {u"randomSongs"_s, u"song"_s})))
        songs << parseSong(o);
    co_return DriverResult<QList<MusicBean>>::ok(songs);
}

QCoro::Task<DriverResult<MusicSearchResultBean>> SubsonicDriver::search(CancelTokenPtr cancel, QString keyword)
{
    auto self = keepAlive();
    // KeepNotOk lets hits through even when the response status is not ok; such a response fails
    // below only if it has no search result at all.
    auto call = callRest(u"search"_s, u"/rest/search2"_s, searchQuery(keyword), Check::KeepNotOk, std::move(cancel));
    const RestAnswer a = co_await std::move(call);
    if (a.failure)
        co_return failure<MusicSearchResultBean>(a);
    const QJsonObject found = JsonUtil::getMap(a.response, u"searchResult2"_s);
    if (!isResponseOk(a.response) && found.isEmpty())
        co_return failure<MusicSearchResultBean>(bodyText(a.http.body));
    MusicSearchResultBean result;
    const QJsonArray artists = JsonUtil::getList(found, u"artist"_s);
    const QJsonArray albums = JsonUtil::getList(found, u"album"_s);
    const QJsonArray songs = JsonUtil::getList(found, u"song"_s);
    // Each of the three lists is created only when it has entries, so an unset list means no hits
    // of that kind.
    if (!artists.isEmpty()) {
        result.artists.emplace();
        for (const QJsonObject &o : objectsOf(artists))
            result.artists->append(parseArtist(o));
    }
    if (!albums.isEmpty()) {
        result.albums.emplace();
        for (const QJsonObject &o : objectsOf(albums))
            result.albums->append(parseAlbum(o));
    }
    if (!songs.isEmpty()) {
        result.songs.emplace();
        for (const QJsonObject &o : objectsOf(songs))
            result.songs->append(parseSong(o));
    }
    // A search without any hit ends as a failure carrying the HTTP status text, not as an empty
    // success, so callers must expect this for an unknown keyword.
    if (!result.artists && !result.albums && !result.songs)
        co_return failure<MusicSearchResultBean>(a.http.statusText);
    co_return DriverResult<MusicSearchResultBean>::ok(result);
}

QCoro::Task<DriverResult<ArtistBean>> SubsonicDriver::getArtistDetail(QString artistId)
{
    auto self = keepAlive();
    auto call = callRest(u"getArtistDetail"_s, u"/rest/getArtist"_s, {{u"id"_s, artistId}});
    const RestAnswer a = co_await std::move(call);
    if (a.failure)
        co_return failure<ArtistBean>(a);
    const QJsonObject o = JsonUtil::getMap(a.response, u"artist"_s);
    ArtistBean artist = makeArtist(JsonUtil::getString(o, u"name"_s), JsonUtil::getString(o, u"id"_s));
    artist.musicSize = JsonUtil::getInt64(o, u"songCount"_s);
    // The second request needs the name from the first answer, as top songs are looked up by
    // artist name and not by id. If it fails, the artist is still returned as a success, only
    // without songs.
    auto top = getArtistTopMusic(*artist.name);
    const DriverResult<QList<MusicBean>> songs = co_await std::move(top);
    if (songs.success && songs.data)
        artist.songs = *songs.data;
    for (const QJsonObject &album : objectsOf(JsonUtil::getList(o, u"album"_s)))
        artist.albums << parseAlbum(album);
    co_return DriverResult<ArtistBean>::ok(artist);
}

QCoro::Task<DriverResult<QList<MusicBean>>> SubsonicDriver::getArtistTopMusic(QString artistName)
{
    auto self = keepAlive();
    auto call = callRest(u"getArtistTopMusic"_s, u"/rest/getTopSongs"_s,
                         {{u"artist"_s, artistName}, {u"count"_s, u"200"_s}});
    const RestAnswer a = co_await std::move(call);
    if (a.failure)
        co_return failure<QList<MusicBean>>(a);
    QList<MusicBean> songs;
    // Maps through the virtual mapRestSong, so a subclass with its own song mapping can use this
    // method unchanged; the other song lists here call parseSong directly.
    for (const QJsonObject &o : objectsOf(JsonUtil::getValueByPath<QJsonArray>(a.response, {u"topSongs"_s, u"song"_s})))
        songs << mapRestSong(o);
    co_return DriverResult<QList<MusicBean>>::ok(songs);
}

QCoro::Task<DriverResult<AlbumBean>> SubsonicDriver::getAlbumDetail(QString albumId)
{
    auto self = keepAlive();
    auto call = callRest(u"getAlbumDetail"_s, u"/rest/getAlbum"_s, {{u"id"_s, albumId}});
    const RestAnswer a = co_await std::move(call);
    if (a.failure)
        co_return failure<AlbumBean>(a);
    const QJsonObject o = JsonUtil::getMap(a.response, u"album"_s);
    AlbumBean album;
    album.name = JsonUtil::getString(o, u"name"_s);
    album.id = JsonUtil::getString(o, u"id"_s);
    album.cover = buildCoverUrl(u"al-"_s + *album.id);
    album.libraryId = library().idValue();
    for (const QJsonObject &song : objectsOf(JsonUtil::getList(o, u"song"_s)))
        album.songs << parseSong(song);
    co_return DriverResult<AlbumBean>::ok(album);
}

QCoro::Task<DriverResult<MusicBean>> SubsonicDriver::getMusicDetail(MusicBean music)
{
    auto self = keepAlive();
    auto asked = getMusicLyrics(music);
    const DriverResult<QString> lyrics = co_await std::move(asked);
    // A failed lyrics request leaves the lyrics the song came with, while a successful one
    // replaces them, even with an empty text.
    if (lyrics.success)
        music.lyrics = lyrics.data.value_or(QString());
    co_return DriverResult<MusicBean>::ok(music);
}

QCoro::Task<DriverResult<QString>> SubsonicDriver::getMusicLyrics(MusicBean music)
{
    auto self = keepAlive();
    // Checked before any request because the lookup goes by the first artist's name and the title,
    // not by the song id, and first() must not be called on an empty list.
    if (!music.artist || music.artist->isEmpty()) {
        const QString text = u"the song has no artist"_s;
        logFailure(u"getMusicLyrics"_s, text);
        co_return DriverResult<QString>::fail(text);
    }
    auto call = callRest(u"getMusicLyrics"_s, u"/rest/getLyrics"_s,
                         {{u"artist"_s, music.artist->first().nameText()}, {u"title"_s, music.nameText()}});
    const RestAnswer a = co_await std::move(call);
    if (a.failure)
        co_return failure<QString>(a);
    // The JSON form of Subsonic answers puts an element's text under "value".
    const QJsonObject lyrics = JsonUtil::getMap(a.response, u"lyrics"_s);
    // Falls back to "text" when there is no "value". A response without lyrics passes too and is
    // no failure of this method.
    const QString key = lyrics.contains(u"value"_s) ? u"value"_s : u"text"_s;
    co_return DriverResult<QString>::ok(JsonUtil::getString(lyrics, key));
}

QCoro::Task<> SubsonicDriver::report(PlaybackEvent event)
{
    // Pauses, stops and progress, and media other than songs, end here without a request.
    if (event.media != PlaybackEvent::Media::Song || event.kind != PlaybackEvent::Kind::Start)
        co_return;
    auto sending = scrobble(event.itemId.value_or(QString()));
    co_await std::move(sending);
}

QCoro::Task<> SubsonicDriver::scrobble(QString songId)
{
    HttpClientPtr c = client();
    if (!c) {
        logFailure(u"scrobble"_s, u"no HTTP client"_s);
        co_return;
    }
    // Built by hand, since send would make the caller wait for the answer. The time is the moment
    // of this call in milliseconds, not the moment the server receives it.
    HttpRequest r;
    r.url = library().urlText() + u"/rest/scrobble"_s;
    r.query = m_authQuery;
    r.query += QueryItems{{u"id"_s, songId}, {u"time"_s, nowMillisText()}, {u"submission"_s, u"true"_s}};
    r.headers = makeHeaders();
    r.timeoutMs = m_timeoutMs;
    // Not awaited: the request, its client and this driver live until the answer or the time-out.
    runInBackground([self = keepAlive(), c, r]() -> QCoro::Task<> {
        auto sent = c->send(r);
        co_await std::move(sent);
    });
    co_return;
}
