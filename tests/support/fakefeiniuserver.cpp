/*
 * Imitates a media server whose requests carry a signature and, after sign-in, a token. handle()
 * is the single entry point and works as a chain of gates: play records first, then the signature,
 * the root page and sign-in, then the token, and last the library, item and stream answers.
 * Sign-in adds to the list of valid tokens that the later gates read, so a client must sign in
 * before it can browse. The counters and recorded play reports collect what the client did, while
 * the test's settings shape the answers.
 */
#include "support/fakefeiniuserver.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {

// Gives lowercase hex, 32 characters long, which is the length signValid() demands of a signature.
QString feiNiuMd5(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Failures travel in "code" within the JSON body, so a client has to read the body to notice them;
// without data the "data" key is still present, as null.
FixtureResponse feiNiuEnvelope(int code, const QString &msg, const QJsonValue &data = QJsonValue::Null)
{
    const QJsonObject o{{u"code"_s, code}, {u"msg"_s, msg}, {u"data"_s, data}};
    return FixtureResponse::json(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

FixtureResponse feiNiuOk(const QJsonValue &data)
{
    return feiNiuEnvelope(0, u"success"_s, data);
}

// A body that isn't a JSON object reads as an empty object, so callers see missing fields rather
// than an error.
QJsonObject feiNiuBody(const FixtureRequest &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// Cuts by length alone, so the caller must already have matched the prefix.
QString feiNiuTail(const QString &path, const QString &prefix)
{
    return path.mid(prefix.size());
}

} // namespace

FakeFeiNiuServer::FakeFeiNiuServer(QString secret, QString appKey)
    : m_secret(std::move(secret))
    , m_appKey(std::move(appKey))
{
    // Thirty fixed items, alternating TV (even) and Movie (odd). The day runs from 1 to 28 without
    // zero padding and then repeats: item0 and item28 both get "2020-01-1".
    for (int n = 0; n < 30; ++n)
        m_pageItems.append(QJsonObject{{u"guid"_s, u"item%1"_s.arg(n)},
                                       {u"title"_s, u"Item %1"_s.arg(n)},
                                       {u"type"_s, n % 2 ? u"Movie"_s : u"TV"_s},
                                       {u"poster"_s, u"/p/%1.jpg"_s.arg(n)},
                                       {u"air_date"_s, u"2020-01-%1"_s.arg(n % 28 + 1)},
                                       {u"release_date"_s, u"2020"_s}});
}

bool FakeFeiNiuServer::start()
{
    if (!m_server.listen())
        return false;
    // Each method and path lands in one handler, so unknown requests are also checked for
    // signature and token.
    m_server.route("*", u"/*"_s, [this](const FixtureRequest &r) {
        FixtureResponse response = handle(r);
        // Added to the delay the answer already has, not put in its place.
        response.delayMs += m_latencyMs;
        return response;
    });
    return true;
}

void FakeFeiNiuServer::addUser(const QString &name, const QString &password, const QString &token)
{
    m_accounts.insert(name, Account{password, token});
}

void FakeFeiNiuServer::expireTokens(const QString &user, const QString &newToken)
{
    // Clears the tokens of all accounts, even when `user` is unknown. The new token isn't valid
    // yet either; it becomes so when signIn() hands it out.
    m_validTokens.clear();
    if (m_accounts.contains(user))
        m_accounts[user].token = newToken;
}

QString FakeFeiNiuServer::expectedSign(const QString &path, const QString &nonce, const QString &timestamp,
                                       const QByteArray &payload) const
{
    // Order and separator are part of the signature. The payload enters as its own MD5, so its
    // length and any underscores in it can't shift the other parts.
    const QStringList parts{m_secret, path, nonce, timestamp, feiNiuMd5(payload), m_appKey};
    return feiNiuMd5(parts.join(u'_').toUtf8());
}

bool FakeFeiNiuServer::signValid(const FixtureRequest &request) const
{
    // The Authx header is written like a query string, "nonce=...&timestamp=...&sign=...", so the
    // query parser can split it in any order.
    const QUrlQuery authx(QString::fromUtf8(request.header("Authx")));
    const QString nonce = authx.queryItemValue(u"nonce"_s);
    const QString timestamp = authx.queryItemValue(u"timestamp"_s);
    const QString sign = authx.queryItemValue(u"sign"_s);
    // A missing field reads as empty and fails here too, before any hashing.
    if (nonce.size() != 6 || timestamp.size() != 13 || sign.size() != 32)
        return false;
    QByteArray payload;
    // A GET is signed over its decoded query in the order it was sent: "?q=a%20b&page=1" becomes
    // "q=a b&page=1". Without a query the payload is empty. Other methods sign the raw body bytes,
    // so re-encoding the JSON would break the match.
    if (request.method == "GET") {
        const qsizetype q = request.target.indexOf('?');
        if (q >= 0) {
            const QUrlQuery wire(QString::fromUtf8(request.target.mid(q + 1)));
            QStringList pairs;
            for (const auto &[key, value] : wire.queryItems(QUrl::FullyDecoded))
                pairs << key + u'=' + value;
            payload = pairs.join(u'&').toUtf8();
        }
    } else {
        payload = request.body;
    }
    // The root page is signed with an empty path, not with "/".
    const QString path = request.path == u"/"_s ? QString() : request.path;
    return sign == expectedSign(path, nonce, timestamp, payload);
}

FixtureResponse FakeFeiNiuServer::signIn(const FixtureRequest &request)
{
    // Counts failed attempts as well, since it runs before the checks.
    ++m_signIns;
    const QJsonObject body = feiNiuBody(request);
    // keys() returns sorted names, so this list must stay in alphabetical order. An extra or
    // missing field is refused.
    if (body.keys() != QStringList{u"app_name"_s, u"password"_s, u"username"_s})
        return feiNiuEnvelope(400, u"bad request"_s);
    const auto it = m_accounts.constFind(body.value(u"username"_s).toString());
    if (it == m_accounts.cend() || it->password != body.value(u"password"_s).toString())
        return feiNiuEnvelope(1001, u"用户名或密码错误"_s);
    // Tokens from earlier sign-ins stay valid. Signing in twice stores the same token twice, which
    // does no harm because lookups use contains() and expiry clears the whole list.
    m_validTokens << it->token;
    return feiNiuOk(QJsonObject{{u"token"_s, it->token}});
}

FixtureResponse FakeFeiNiuServer::handle(const FixtureRequest &r)
{
    const QString path = r.path;
    // Stands before the signature gate, so a play report needs only a valid token and never raises
    // m_badSigns. Reports are stored in order of arrival, and only once accepted.
    if (path == u"/v/api/v1/play/record"_s) {
        if (!m_validTokens.contains(QString::fromUtf8(r.header("Authorization"))))
            return feiNiuEnvelope(-2, u"登录已过期"_s);
        m_records << feiNiuBody(r);
        return feiNiuOk(QJsonObject{});
    }
    // Comes before the token gate: a request with both a bad signature and an old token gets 1002,
    // not -2.
    if (!signValid(r)) {
        ++m_badSigns;
        return feiNiuEnvelope(1002, u"sign error"_s);
    }
    if (path == u"/"_s)
        return FixtureResponse::text("<!doctype html><title>fnOS</title>").withHeader("Content-Type", "text/html");
    // Must precede the token gate, as a client has no token yet. Another method on this path falls
    // through and is treated like an ordinary request.
    if (path == u"/v/api/v1/login"_s && r.method == "POST")
        return signIn(r);
    // The header must equal the token exactly, with no "Bearer " in front.
    if (!m_validTokens.contains(QString::fromUtf8(r.header("Authorization"))))
        return feiNiuEnvelope(-2, u"登录已过期"_s);

    if (path == u"/v/api/v1/mediadb/sum"_s)
        return feiNiuOk(QJsonObject{{u"movie"_s, 12}, {u"tv"_s, 3}, {u"video"_s, 40}});
    // The three libraries differ in shape: one poster, an empty poster with a "posters" array, and
    // neither poster nor category.
    if (path == u"/v/api/v1/mediadb/list"_s)
        return feiNiuOk(QJsonArray{
            QJsonObject{{u"guid"_s, u"lib1"_s},
                        {u"title"_s, u"电影"_s},
                        {u"category"_s, u"Movie"_s},
                        {u"poster"_s, u"/lib1.jpg"_s}},
            QJsonObject{{u"guid"_s, u"lib2"_s},
                        {u"title"_s, u"剧集"_s},
                        {u"category"_s, u"TV"_s},
                        {u"poster"_s, u""_s},
                        {u"posters"_s, QJsonArray{u"/lib2a.jpg"_s, u"/lib2b.jpg"_s}}},
            QJsonObject{{u"guid"_s, u"lib3"_s}, {u"title"_s, u"其他"_s}},
        });
    if (path == u"/v/api/v1/tag/genres"_s)
        return feiNiuOk(QJsonArray{QJsonObject{{u"id"_s, 12}, {u"value"_s, u"动作"_s}},
                                   QJsonObject{{u"id"_s, 13}, {u"value"_s, u"喜剧"_s}}});
    // Genre 99 has no entry in the genre answer above, so a client meets an id it can't name.
    if (path == u"/v/api/v1/tag/list"_s)
        return feiNiuOk(QJsonObject{{u"genres"_s, QJsonArray{12, 13, 99}},
                                    {u"decades"_s, QJsonArray{u"2020"_s, u"2010"_s}},
                                    {u"locate"_s, QJsonArray{u"CN"_s}}});
    if (path == u"/v/api/v1/item/list"_s) {
        const QJsonObject body = feiNiuBody(r);
        const int page = body.value(u"page"_s).toInt();
        const int size = body.value(u"page_size"_s).toInt(30);
        QJsonArray list;
        // Pages count from 1: page 2 of size 20 covers indexes 20 to 29, so ten items. A missing
        // page reads as 0, the start turns negative and the list is empty. "total" remains the
        // full count on every page.
        for (int i = (page - 1) * size; i >= 0 && i < m_pageItems.size() && i < page * size; ++i)
            list.append(m_pageItems.at(i));
        return feiNiuOk(QJsonObject{{u"list"_s, list}, {u"total"_s, m_pageItems.size()}});
    }
    if (path == u"/v/api/v1/search/list"_s) {
        const QString q = r.queryValue(u"q"_s);
        QJsonArray out;
        // Case matters here: "Item 1" finds eleven titles (1 and 10 to 19), while "item 1" finds
        // none.
        for (const QJsonValue &v : std::as_const(m_pageItems))
            if (v.toObject().value(u"title"_s).toString().contains(q))
                out.append(v);
        return feiNiuOk(out);
    }
    // Has to come after the exact "item/list" test, or "list" would be taken for a guid. The
    // guid's first letter alone picks the kind: "m1" is a movie, anything else a series. "posters"
    // is a plain string here, unlike the array in the library list.
    if (path.startsWith(u"/v/api/v1/item/"_s)) {
        const QString guid = feiNiuTail(path, u"/v/api/v1/item/"_s);
        const bool movie = guid.startsWith(u'm');
        return feiNiuOk(QJsonObject{{u"guid"_s, guid},
                                    {u"title"_s, movie ? u"A Movie"_s : u"A Series"_s},
                                    {u"type"_s, movie ? u"Movie"_s : u"TV"_s},
                                    {u"overview"_s, u"About it"_s},
                                    {u"release_date"_s, u"2021-05-01"_s},
                                    {u"posters"_s, u"/poster.jpg"_s},
                                    {u"backdrops"_s, u"/backdrop.jpg"_s},
                                    {u"logos"_s, u"/logo.png"_s},
                                    {u"vote_average"_s, 7.5}});
    }
    // The second person has no "profile_path" key at all, which differs from an empty one.
    if (path.startsWith(u"/v/api/v1/person/list/"_s))
        return feiNiuOk(QJsonObject{
            {u"list"_s, QJsonArray{QJsonObject{{u"name"_s, u"Ann"_s}, {u"profile_path"_s, u"/ann.jpg"_s}},
                                   QJsonObject{{u"name"_s, u"Bo"_s}}}}});
    if (path.startsWith(u"/v/api/v1/season/list/"_s)) {
        QJsonArray seasons;
        for (int s = 1; s <= m_seasonCount; ++s)
            seasons.append(QJsonObject{{u"guid"_s, u"s%1"_s.arg(s)}, {u"title"_s, u"第 %1 季"_s.arg(s)}});
        // In this mode "data" is the first season as a bare object, whatever the season count;
        // with no seasons it is still an empty array.
        if (m_seasonAsObject && !seasons.isEmpty())
            return feiNiuOk(seasons.first());
        return feiNiuOk(seasons);
    }
    // Episode guids build on the requested season: "s1" gives "s1e1", "s1e2" and so on. The "{n}"
    // in the title is sent literally, since arg() replaces only "%1".
    if (path.startsWith(u"/v/api/v1/episode/list/"_s)) {
        const QString season = feiNiuTail(path, u"/v/api/v1/episode/list/"_s);
        QJsonArray episodes;
        for (int e = 1; e <= m_episodeCount; ++e)
            episodes.append(QJsonObject{{u"guid"_s, season + u"e%1"_s.arg(e)},
                                        {u"title"_s, u"Title {n} %1"_s.arg(e)},
                                        {u"episode_number"_s, e},
                                        {u"poster"_s, u"/e.jpg"_s}});
        return feiNiuOk(episodes);
    }
    // The guid "s1e2" follows the same scheme as the episode list, so the entry can be tied to
    // season "s1". The movie entry leaves out the series fields and the poster.
    if (path == u"/v/api/v1/play/list"_s)
        return feiNiuOk(QJsonArray{QJsonObject{{u"guid"_s, u"s1e2"_s},
                                               {u"type"_s, u"Episode"_s},
                                               {u"tv_title"_s, u"A Series"_s},
                                               {u"title"_s, u"Second"_s},
                                               {u"season_number"_s, 1},
                                               {u"episode_number"_s, 2},
                                               {u"poster"_s, u"/r.jpg"_s},
                                               {u"runtime"_s, 3725}},
                                   QJsonObject{{u"guid"_s, u"m1"_s},
                                               {u"type"_s, u"Movie"_s},
                                               {u"title"_s, u"A Movie"_s},
                                               {u"runtime"_s, 59}}});
    if (path == u"/v/api/v1/play/info"_s) {
        const QString item = feiNiuBody(r).value(u"item_guid"_s).toString();
        // The media guid is derived from the item: "m1" gives "media-m1".
        return feiNiuOk(QJsonObject{{u"guid"_s, item}, {u"media_guid"_s, u"media-"_s + item}});
    }
    if (path.startsWith(u"/v/api/v1/stream/list/"_s)) {
        // Reported inside the envelope; the failing file below breaks at the HTTP level instead,
        // which exercises a different error path in the client.
        if (m_streamListFails)
            return feiNiuEnvelope(500, u"no streams"_s);
        QJsonArray files;
        // Files are named "f1", "f2" and onward, the same for each item; a count of 0 gives an
        // empty list.
        for (int f = 1; f <= m_fileCount; ++f)
            files.append(QJsonObject{{u"guid"_s, u"f%1"_s.arg(f)}});
        return feiNiuOk(QJsonObject{{u"files"_s, files}});
    }
    if (path == u"/v/api/v1/stream"_s) {
        const QJsonObject body = feiNiuBody(r);
        const QString file = body.value(u"media_guid"_s).toString();
        // Plain text with status 502, so the body can't be parsed as an envelope.
        if (m_failingFiles.contains(file))
            return FixtureResponse::text("upstream broke", 502);
        return feiNiuOk(stream(file));
    }
    return feiNiuEnvelope(404, u"not found"_s);
}

// Each file gets the same video details; only the name and path follow the guid, so "f1" becomes
// "f1.mkv".
QJsonObject FakeFeiNiuServer::stream(const QString &fileGuid) const
{
    QJsonObject data{{u"file_stream"_s, QJsonObject{{u"file_name"_s, fileGuid + u".mkv"_s},
                                                    {u"path"_s, u"/vol1/media/"_s + fileGuid + u".mkv"_s},
                                                    {u"size"_s, 1234567890}}},
                     {u"video_stream"_s, QJsonObject{{u"codec_type"_s, u"hevc"_s},
                                                     {u"width"_s, 3840},
                                                     {u"height"_s, 2160},
                                                     {u"color_range"_s, u"HDR10"_s},
                                                     {u"bit_depth"_s, 10},
                                                     {u"r_frame_rate"_s, u"23.976 fps"_s}}}};
    // The key is absent, not empty, for files without direct links. Where present, the "hi" link
    // comes before "lo".
    if (m_directFiles.contains(fileGuid))
        data.insert(u"direct_link_qualities"_s,
                    QJsonArray{QJsonObject{{u"url"_s, u"http://127.0.0.1:9/direct/"_s + fileGuid + u"/hi"_s}},
                               QJsonObject{{u"url"_s, u"http://127.0.0.1:9/direct/"_s + fileGuid + u"/lo"_s}}});
    return data;
}
