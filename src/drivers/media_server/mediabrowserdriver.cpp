/*
 * Talks to one Emby or Jellyfin library: signs in, lists libraries and videos, builds details and
 * reports playback. Apart from login and checkAvailable, requests go through send, which rebuilds
 * the headers from the stored state and notes the login generation; on a 401, httpFailure uses
 * that number to decide on a new sign-in. login writes the user id and token into the library's
 * extend map, where userId, hasUserId and makeHeaders find them. For a series, getVideoDetail
 * awaits getSeasons, which awaits getEpisodes per season, and only then applyNextUp, which
 * searches the finished groups.
 */
#include "drivers/media_server/mediabrowserdriver.h"

#include "drivers/media_server/mediabrowserjson.h"

#include "core/i18n/translate.h"
#include "core/json/jsonutil.h"
#include "core/json/orderedjson.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

// Any fixed namespace: the Emby device id must be the same on every run and installation.
const QUuid kDeviceNamespace(u"3f6c2a1e-8d4b-5c7a-9e10-4b2d6f8a9c01"_s);

// Sent as one comma-separated query value; queryVideoList appends ",CommunityRating" to it for
// Emby.
const QString kItemFields =
    u"Overview,Genres,ParentIndexNumber,IndexNumber,RunTimeTicks,PremiereDate,ProductionYear,ProductionLocations"_s;
// "MediaSources" must stay out of this list: attachSourceLinks builds the play links from that key
// of the same answers.
const QString kExcludeFields = u"VideoChapters,VideoMediaSources,MediaStreams,Tags,CriticRating,ImageTags"_s;

// Appends without looking for an equal key. A caller that wants to replace a value, as
// queryVideoList does for filters, has to search first.
void add(QueryItems &q, const QString &key, const std::optional<QString> &value)
{
    q.append({key, value});
}

// Leaves the same marks unescaped as JavaScript's encodeURIComponent. "My PC" becomes "My%20PC",
// and names outside ASCII become plain ASCII that fits into a header.
QString uriComponent(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!~*'()"));
}

// Read once, at the first call, so the application version has to be set before the first headers
// are built; a later change is not seen.
QString appVersion()
{
    static const QString version = QCoreApplication::applicationVersion();
    return version;
}

// Callers need no separate parse check: broken JSON shows up as a missing key.
QJsonObject decodeMap(const QByteArray &body)
{
    return JsonUtil::toMap(JsonUtil::parse(body));
}

// The value's type is not checked, so a text under `key` passes as well and is left to
// JsonUtil::getList.
bool hasList(const QJsonObject &body, const QString &key)
{
    return body.contains(key) && !body.value(key).isNull();
}

// A coroutine's parameters live in its frame, which is why an otherwise unused `self` is enough.
// The result of login is dropped here; its effects are the stored state and the log.
QCoro::Task<void> runLogin(std::shared_ptr<MediaBrowserDriver> self, MediaBrowserDriver *driver)
{
    Q_UNUSED(self) // keeps the driver alive while the sign-in runs
    co_await driver->login();
}

} // namespace

// --- construction, headers, request preparation ---------------------------------------------------

MediaBrowserDriver::MediaBrowserDriver(DriverContext context, DriverServices services)
    : HttpDriver(std::move(context), services)
{
    // The header build waits for the derived constructors: while this one runs, virtual calls do
    // not yet reach the overrides of EmbyDriver or JellyfinDriver.
    initHttpClient();
}

EmbyDriver::EmbyDriver(DriverContext context, DriverServices services)
    : MediaBrowserDriver(std::move(context), services)
{
    startHeaderBuild();
}

JellyfinDriver::JellyfinDriver(DriverContext context, DriverServices services)
    : MediaBrowserDriver(std::move(context), services)
{
    startHeaderBuild();
}

// The counts request, for example, goes to "/emby/Items/Counts" on Emby and to "/Items/Counts" on
// Jellyfin.
QString MediaBrowserDriver::pathPrefix() const
{
    return isEmby() ? u"/emby"_s : QString();
}

QString MediaBrowserDriver::tokenQueryKey() const
{
    // Jellyfin 10.12 refuses the legacy "api_key" by default; "ApiKey" works since 10.8.
    return isEmby() ? u"api_key"_s : u"ApiKey"_s;
}

// Gives null, and does not throw, while no shared_ptr owns the driver, as during construction. A
// guard taken then holds nothing.
std::shared_ptr<MediaBrowserDriver> MediaBrowserDriver::keepAlive()
{
    return weak_from_this().lock();
}

// The id source joins product name, host name and processor type. Renaming the computer or a
// system upgrade that changes the product name therefore makes it appear as another device.
std::optional<MediaBrowserDriver::DeviceInfo> MediaBrowserDriver::platformDeviceInfo(QString *error)
{
    const QString model = QSysInfo::prettyProductName();
    const QString computer = QSysInfo::machineHostName();
    const QString modelName = QSysInfo::currentCpuArchitecture();
    // Only the product name is required. An empty host name just shortens the id source.
    if (model.isEmpty()) {
        if (error)
            *error = u"the platform names no device"_s;
        return std::nullopt;
    }
    return DeviceInfo{model, model + computer + modelName, appVersion()};
}

// Emby's id is a name-based UUID, so equal input gives an equal id. Jellyfin's is the text itself
// in URL-safe Base64 with padding: "unknown" becomes "dW5rbm93bg==".
QString MediaBrowserDriver::deviceId(const QString &idSource) const
{
    if (isEmby())
        return QUuid::createUuidV5(kDeviceNamespace, idSource.toUtf8()).toString(QUuid::WithoutBraces);
    return QString::fromLatin1(idSource.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

// Does two jobs: it returns the headers and also stores them as the driver's current ones. send
// uses the returned copy, checkAvailable the stored one.
HeaderMap MediaBrowserDriver::makeHeaders(bool withoutToken)
{
    HeaderMap h = baseHeaders();
    QString error;
    // A device lookup set in m_deviceInfo takes the place of the platform's own.
    std::optional<DeviceInfo> info = m_deviceInfo ? m_deviceInfo(&error) : platformDeviceInfo(&error);
    if (!info) {
        AppLogger::error(u"Emby headers error : "_s + error);
        // Requests still go out without device data, but installations in this state share one
        // device id.
        info = DeviceInfo{u"unknown"_s, u"unknown"_s, QString()};
    }
    const QJsonObject state = library().extendMap();
    // login passes `withoutToken` so that an expired token does not travel with the new
    // credentials.
    const bool withToken = !withoutToken && state.contains(u"accessToken"_s);
    const QString token = JsonUtil::getString(state, u"accessToken"_s);

    QStringList pairs;
    // The value goes between the quotes as it is. A quote inside it would end the pair early,
    // which is why the free-form device name is percent-encoded first: '"' becomes "%22".
    const auto pair = [&pairs](const QString &name, const QString &value) {
        pairs << name + u"=\""_s + value + u'"';
    };
    pair(u"Client"_s, u"Tavolen"_s);
    pair(u"Device"_s, uriComponent(info->name));
    pair(u"DeviceId"_s, deviceId(info->idSource));
    pair(u"Version"_s, info->version);
    if (withToken)
        pair(u"Token"_s, token);
    // The result reads like MediaBrowser
    // Client="Tavolen",Device="My%20PC",DeviceId="...",Version="..." with the token pair last when
    // there is one.
    const QString authorization = u"MediaBrowser "_s + pairs.join(u',');
    setHeaderValue(h, u"Authorization"_s, authorization);
    if (isEmby()) {
        if (withToken)
            setHeaderValue(h, u"X-Emby-Token"_s, token);
        // Emby gets the same authorization text under a second header name, and the token in a
        // header of its own.
        setHeaderValue(h, u"X-Emby-Authorization"_s, authorization);
    }
    // After a call without the token the stored headers lack it too, until another call puts it
    // back; login does so once it has succeeded.
    setHeaders(h);
    return h;
}

// Never suspends, because the headers come from local state only.
QCoro::Task<HeaderMap> MediaBrowserDriver::buildHeaders()
{
    co_return makeHeaders(false);
}

QCoro::Task<HeaderMap> MediaBrowserDriver::buildHeaders(bool withoutToken)
{
    co_return makeHeaders(withoutToken);
}

// A missing id becomes the text "null", which would lead to paths like "/Users/null/Items". The
// browsing operations therefore ask hasUserId first.
QString MediaBrowserDriver::userId() const
{
    const QJsonObject state = library().extendMap();
    const QJsonValue v = state.value(u"userId"_s);
    if (v.isUndefined() || v.isNull())
        return u"null"_s;
    return JsonUtil::toStr(v);
}

// Stricter than the presence of the key: an empty id counts as not signed in.
bool MediaBrowserDriver::hasUserId() const
{
    const QJsonValue v = library().extendMap().value(u"userId"_s);
    return !v.isUndefined() && !v.isNull() && !JsonUtil::toStr(v).isEmpty();
}

// Logs and returns the text to show. applyNextUp and getFolderItems call it for the log entry
// alone.
QString MediaBrowserDriver::notSignedIn(const QString &operation) const
{
    logFailure(operation, u"no user id stored (not signed in); nothing sent"_s);
    return translate(u"library_not_signed_in"_s);
}

// None means that no token was ever stored; getPlayLinks and attachSourceLinks turn that into an
// empty text.
std::optional<QString> MediaBrowserDriver::accessToken() const
{
    const QJsonObject state = library().extendMap();
    if (!state.contains(u"accessToken"_s))
        return std::nullopt;
    return JsonUtil::getString(state, u"accessToken"_s);
}

// Hands the item readers the address, library id and image presets, so they can work without the
// driver.
ItemContext MediaBrowserDriver::itemContext() const
{
    return ItemContext{library().urlText(), library().idValue(), posterQuery, wideQuery};
}

// The single way out for signed-in requests. It reports failures only in the returned answer;
// mapping, logging and the reaction to a 401 are left to the caller, usually through httpFailure.
QCoro::Task<MediaBrowserDriver::Sent> MediaBrowserDriver::send(HttpRequest request)
{
    Sent sent;
    // Read before the headers and the wait, so it belongs to the token this request carries. If a
    // sign-in finishes while the request is out, a late 401 can be recognised as referring to the
    // old token.
    sent.loginGeneration = m_loginFlight.generation();
    HeaderMap headers = makeHeaders(false);
    // The request's own headers come second and so win over the common ones.
    for (auto it = request.headers.begin(); it != request.headers.end(); ++it)
        setHeaderValue(headers, it.key(), it.value());
    request.headers = headers;
    HttpClientPtr c = client();
    if (!c) {
        // Reported in the answer's error text, the same field a broken transfer uses.
        sent.response.error = u"no HTTP client"_s;
        co_return sent;
    }
    sent.response = co_await c->send(std::move(request));
    co_return sent;
}

QString MediaBrowserDriver::errorText(const HttpResponse &response)
{
    return httpFailureText(response);
}

// For answers that arrived properly but with a status other than 200. It neither logs nor starts a
// sign-in.
MediaBrowserDriver::Failure MediaBrowserDriver::fromAnswer(const HttpResponse &response)
{
    const DriverResult<NoData> r = DriverResult<NoData>::fromResponse(response.status, response.statusText);
    return Failure{r.code, r.message.value_or(QString())};
}

// The style decides what the caller sees: HttpMapping derives code and message from the status,
// Plain gives -1 with the error text. Both styles log and both react to a 401.
MediaBrowserDriver::Failure MediaBrowserDriver::httpFailure(const QString &operation, const Sent &sent,
                                                            FailureStyle style)
{
    const HttpResponse &r = sent.response;
    const QString text = errorText(r);
    // A transfer that broke off carries no answer, whatever status line came before the break.
    const std::optional<int> status = r.error.isEmpty() ? r.status : std::nullopt;
    // Uses the filtered status: a 401 line followed by a broken transfer starts no sign-in.
    const bool unauthorized = status == 401;
    Failure f;
    if (style == FailureStyle::HttpMapping) {
        if (status == 400)
            AppLogger::error(u"请求参数异常："_s + text);
        else if (unauthorized)
            AppLogger::error(u"token失效："_s + text);
        // Without a usable status the status text is left out as well, so the message cannot quote
        // an answer that was discarded.
        const DriverResult<NoData> mapped =
            DriverResult<NoData>::fromResponse(status, status ? r.statusText : QString());
        f = Failure{mapped.code, mapped.message.value_or(QString())};
    } else {
        logFailure(operation, text);
        f = Failure{-1, text};
    }
    // The failed request is not repeated. The new sign-in helps the next one, while this caller
    // still gets the failure.
    if (unauthorized)
        onUnauthorized(sent.loginGeneration);
    return f;
}

// For faults found in the content of an answer, after the transfer went well. Nothing here touches
// the sign-in.
MediaBrowserDriver::Failure MediaBrowserDriver::otherFailure(const QString &operation, const QString &error)
{
    const QString text = Redact::text(error);
    logFailure(operation, text);
    return Failure{-1, text};
}

void MediaBrowserDriver::onUnauthorized(quint64 loginGeneration)
{
    // Join the sign-in that runs; a request prepared before the last one finished already has
    // its answer in the new token.
    if (!m_loginFlight.shouldStart(loginGeneration))
        return;
    // Not awaited, so the failing operation returns without waiting for the sign-in. A QCoro task
    // starts at once and runs on after its handle is gone.
    [[maybe_unused]] auto started = runLogin(keepAlive(), this);
}

// --- sign-in, availability, summary ----------------------------------------------------------------

QCoro::Task<DriverResult<LibraryBean>> MediaBrowserDriver::login()
{
    // Joins the lifetime of the driver to the sign-in for callers that hold no guard of their own.
    const auto guard = keepAlive();
    // Has to come before the first await: another 401 can arrive while this sign-in waits, and
    // onUnauthorized asks the same flight. The returned object is held until the coroutine ends,
    // whichever return is taken.
    const auto finished = m_loginFlight.begin();
    const QString name = driverName();
    // `detail` goes into the message for the user, `logText` into the log. `rejected` clears the
    // whole extend map, not just id and token. Capturing by reference works across the awaits
    // because `name` lives in the same coroutine frame.
    const auto failedLogin = [this, &name](const QString &detail, int code, bool rejected, const QString &logText) {
        AppLogger::error(name + u" 登录失败 => "_s + logText);
        // Only the server's refusal ends the login state; a network failure keeps it.
        if (rejected)
            library().extend = std::nullopt;
        return DriverResult<LibraryBean>::fail(translate(u"login_fail"_s) + u',' + detail, code);
    };

    HttpRequest request;
    request.method = "POST";
    request.url = loginPath();
    // Sent with the client directly: send would attach the old token, and handling a 401 through
    // httpFailure would ask for another sign-in from within this one.
    request.headers = makeHeaders(true);
    request.headers.insert(u"Content-Type"_s, u"application/json"_s);
    OrderedJson body = OrderedJson::object();
    body.insert(u"Username"_s, library().accountText());
    body.insert(u"Pw"_s, library().passwordText());
    // Emby gets the password under both names.
    if (isEmby())
        body.insert(u"Password"_s, library().passwordText());
    request.body = body.toJson();

    HttpClientPtr c = client();
    if (!c)
        co_return failedLogin(u"no HTTP client"_s, -1, false, u"no HTTP client"_s);
    const HttpResponse answer = co_await c->send(std::move(request));
    if (!answer.valid) {
        const QString text = errorText(answer);
        // A status without a transfer error is the server's own answer, so its body becomes the
        // detail. With 401 or 403 the stored login is dropped; with 500 it stays.
        if (answer.status && answer.error.isEmpty()) {
            const bool rejected = *answer.status == 401 || *answer.status == 403;
            co_return failedLogin(Redact::text(QString::fromUtf8(answer.body)), *answer.status, rejected, text);
        }
        co_return failedLogin(text, -1, false, text);
    }
    // Covers valid answers such as 204, which carry no session. The stored login is left as it
    // was.
    if (answer.status != 200) {
        if (isEmby())
            AppLogger::error(u"EmbyDriver 登录失败 => "_s + Redact::text(QString::fromUtf8(answer.body)));
        co_return DriverResult<LibraryBean>::fromResponse(answer.status, answer.statusText);
    }

    QJsonObject reply;
    std::optional<QString> newUserId;
    QString newToken;
    if (isEmby()) {
        // Emby's answer is checked step by step, each fault with its own message. Jellyfin's goes
        // through decodeMap, so a wrong shape ends in the common check for id and token below.
        const QJsonValue parsed = JsonUtil::parse(answer.body);
        if (!parsed.isObject())
            co_return failedLogin(u"the answer is not a JSON object"_s, -1, false, u"the answer is not a JSON object"_s);
        reply = parsed.toObject();
        // Both keys may be missing or null; only a value of another kind, such as a text, ends the
        // sign-in here.
        for (const QString &key : {u"User"_s, u"SessionInfo"_s}) {
            const QJsonValue v = reply.value(key);
            if (!v.isUndefined() && !v.isNull() && !v.isObject()) {
                const QString e = u"\""_s + key + u"\" is not an object"_s;
                co_return failedLogin(e, -1, false, e);
            }
        }
        // The token is read only together with a user, so an answer with a token alone is refused
        // below.
        if (reply.value(u"User"_s).isObject()) {
            newUserId = JsonUtil::getString(reply.value(u"User"_s), u"Id"_s);
            newToken = JsonUtil::getString(reply, u"AccessToken"_s);
        }
    } else {
        reply = decodeMap(answer.body);
        if (reply.contains(u"User"_s)) {
            newUserId = JsonUtil::getValueByPath<QString>(reply, {u"User"_s, u"Id"_s});
            newToken = JsonUtil::getString(reply, u"AccessToken"_s);
        }
    }
    if (!newUserId || newUserId->isEmpty() || newToken.isEmpty()) {
        // A sign-in page, a proxy's answer or "{}": no session was opened.
        const QString e = u"the answer holds no user id and access token"_s;
        co_return failedLogin(e, -1, false, e);
    }
    // Starts from the stored map so that its other keys survive; only these two are replaced.
    QJsonObject state = library().extendMap();
    state.insert(u"userId"_s, *newUserId);
    state.insert(u"accessToken"_s, newToken);
    library().setExtendMap(state);
    // Works on a copy, which keeps the token out of the log while `reply` stays whole.
    QJsonObject logged = reply;
    logged.remove(u"AccessToken"_s);
    AppLogger::error(name + u" 登录成功 => "_s
                     + Redact::text(QString::fromUtf8(QJsonDocument(logged).toJson(QJsonDocument::Compact))));
    const auto save = [this] {
        // Saving is optional; without the callback the new login lives only in memory.
        if (context().saveLibrary)
            context().saveLibrary(library());
    };
    // Both branches must come after setExtendMap, because makeHeaders reads the token from the
    // library. They replace the tokenless headers stored at the start of the sign-in.
    if (isEmby()) {
        save();
        makeHeaders(false);
    } else {
        makeHeaders(false);
        save();
    }
    co_return DriverResult<LibraryBean>::ok(library());
}

// Uses the stored headers and bypasses send, so a refused token does not start a sign-in from
// here.
QCoro::Task<DriverResult<QVariant>> MediaBrowserDriver::checkAvailable()
{
    const auto guard = keepAlive();
    HttpRequest request;
    request.url = QString();
    request.headers = headers();
    HttpClientPtr c = client();
    HttpResponse answer;
    if (c)
        answer = co_await c->send(std::move(request));
    else
        answer.error = u"no HTTP client"_s;
    if (answer.valid && answer.status == 200)
        co_return DriverResult<QVariant>::ok(true);
    // The server answered, but not with 200: its status decides the result and the login state is
    // kept.
    if (answer.valid)
        co_return DriverResult<QVariant>::fromResponse(answer.status, answer.statusText);
    const QString text = errorText(answer);
    AppLogger::error(availabilityLogText() + text);
    // Forgetting the login makes hasUserId false, so later operations report "not signed in"
    // instead of sending the refused token again.
    if (answer.status == 401)
        library().extend = std::nullopt;
    co_return DriverResult<QVariant>::fail(text);
}

// Asks for the name first and the counts second; a failed transfer of either fails the whole
// summary. A status other than 200 or an empty body only leaves the fields concerned at their
// defaults.
QCoro::Task<DriverResult<ServerInfoBean>> MediaBrowserDriver::getServerSummary()
{
    const auto guard = keepAlive();
    ServerInfoBean info;
    const auto failure = [](const QString &text) {
        AppLogger::error(u"获取服务器数据失败，"_s + text);
        return DriverResult<ServerInfoBean>::fail(text);
    };
    HttpRequest system;
    system.url = pathPrefix() + u"/System/Info"_s;
    const Sent s = co_await send(system);
    if (!s.response.valid)
        co_return failure(errorText(s.response));
    if (s.response.status == 200 && !s.response.body.isEmpty())
        info.serverName = JsonUtil::getString(decodeMap(s.response.body), u"ServerName"_s);

    HttpRequest counts;
    counts.url = pathPrefix() + u"/Items/Counts"_s;
    const Sent c = co_await send(counts);
    if (!c.response.valid)
        co_return failure(errorText(c.response));
    if (c.response.status == 200 && !c.response.body.isEmpty()) {
        const QJsonObject m = decodeMap(c.response.body);
        info.movieCount = JsonUtil::getInt(m, u"MovieCount"_s);
        info.seriesCount = JsonUtil::getInt(m, u"SeriesCount"_s);
        info.episodeCount = JsonUtil::getInt(m, u"EpisodeCount"_s);
        info.songCount = JsonUtil::getInt(m, u"SongCount"_s);
        info.albumCount = JsonUtil::getInt(m, u"AlbumCount"_s);
        info.artistCount = JsonUtil::getInt(m, u"ArtistCount"_s);
    }
    co_return DriverResult<ServerInfoBean>::ok(info);
}

// --- item mapping ------------------------------------------------------------------------------------

std::optional<VideoBean> EmbyDriver::parseVideoItem(const QJsonObject &item, QString *error) const
{
    return parseEmbyVideoItem(item, itemContext(), error);
}

std::optional<VideoBean> JellyfinDriver::parseVideoItem(const QJsonObject &item, QString *error) const
{
    return parseJellyfinVideoItem(item, itemContext(), error);
}

std::optional<QString> EmbyDriver::buildImageUrl(const QString &itemId, const QString &preset, const QString &tag,
                                                 const QString &imageType) const
{
    return embyImageUrl(library().urlText(), itemId, preset, tag, imageType);
}

// Contains the user id, so getVideoLibraries checks hasUserId before it asks for the path.
QString EmbyDriver::viewsPath() const
{
    return u"/emby/Users/"_s + userId() + u"/Views"_s;
}

QString JellyfinDriver::viewsPath() const
{
    return u"/Users/"_s + userId() + u"/items"_s;
}

// --- browsing ----------------------------------------------------------------------------------------

QCoro::Task<DriverResult<QList<CategoryBean>>> MediaBrowserDriver::getVideoLibraries()
{
    using R = DriverResult<QList<CategoryBean>>;
    const auto guard = keepAlive();
    // Stops before anything is sent, since the path would carry "null" as the user.
    if (!hasUserId())
        co_return R::fail(notSignedIn(u"getVideoLibraries"_s));
    HttpRequest request;
    request.url = viewsPath();
    const Sent s = co_await send(request);
    if (!s.response.valid)
        co_return failed<QList<CategoryBean>>(httpFailure(u"getVideoLibraries"_s, s, FailureStyle::HttpMapping));
    if (s.response.status != 200)
        co_return failed<QList<CategoryBean>>(fromAnswer(s.response));
    const QJsonObject body = decodeMap(s.response.body);
    // A missing "Items" is a failure, while an empty array is a success without libraries.
    if (!body.contains(u"Items"_s))
        co_return R::fail();
    QList<CategoryBean> out;
    for (const QJsonValue &value : JsonUtil::getList(body, u"Items"_s)) {
        const QJsonObject entry = JsonUtil::toMap(value);
        const QJsonValue type = entry.value(u"CollectionType"_s);
        const QJsonValue name = entry.value(u"Name"_s);
        // The type may be missing or null but not, say, a number; the name must be text. One bad
        // view is skipped and the others are kept.
        if ((!type.isUndefined() && !type.isNull() && !type.isString()) || !name.isString()) {
            AppLogger::warning(driverName() + u" getVideoLibraries => skipped a view of the wrong shape"_s);
            continue;
        }
        const std::optional<QString> typeText = type.isString() ? std::optional(type.toString()) : std::nullopt;
        if (!isEmby())
            qDebug().noquote() << u"文件类型 "_s + typeText.value_or(u"null"_s);
        // A view without a type passes, while "music", for example, is left out. An added video
        // type has to be listed here to appear.
        if (typeText && *typeText != u"tvshows"_s && *typeText != u"movies"_s && *typeText != u"boxsets"_s)
            continue;
        CategoryBean c;
        c.id = JsonUtil::toStr(entry.value(u"Id"_s));
        c.name = name.toString();
        c.type = normalizeCollectionType(typeText);
        const QString tag = JsonUtil::getValueByPath<QString>(entry, {u"ImageTags"_s, u"Primary"_s});
        if (isEmby())
            c.cover = embyImageUrl(library().urlText(), c.id, wideQuery, tag, u"Primary"_s);
        else
            c.cover = jellyfinImageUrl(library().urlText(), c.id, wideQuery, tag, u"Primary"_s);
        out.append(c);
    }
    co_return R::ok(out);
}

// One query serves genres, tags and years; `mapper` decides which keys of an entry become the
// option's value and label. It is taken by value because it is needed after the await.
template<typename Mapper>
QCoro::Task<DriverResult<QList<OptionBean>>> MediaBrowserDriver::getOptions(QString operation, QString path,
                                                                            QString categoryId, Mapper mapper)
{
    using R = DriverResult<QList<OptionBean>>;
    const auto guard = keepAlive();
    if (!hasUserId())
        co_return R::fail(notSignedIn(operation));
    HttpRequest request;
    request.url = pathPrefix() + path;
    add(request.query, u"Recursive"_s, u"true"_s);
    add(request.query, u"SortBy"_s, u"SortName"_s);
    add(request.query, u"SortOrder"_s, u"Ascending"_s);
    add(request.query, u"ParentId"_s, categoryId);
    add(request.query, u"IncludeItemTypes"_s, u"Movie,Series"_s);
    add(request.query, u"StartIndex"_s, u"0"_s);
    // At most 50 options are fetched, and no further page is asked for.
    add(request.query, u"Limit"_s, u"50"_s);
    add(request.query, u"userId"_s, userId());
    const Sent s = co_await send(request);
    if (!s.response.valid)
        co_return failed<QList<OptionBean>>(httpFailure(operation, s, FailureStyle::HttpMapping));
    if (s.response.status != 200)
        co_return failed<QList<OptionBean>>(fromAnswer(s.response));
    const QJsonObject body = decodeMap(s.response.body);
    if (!body.contains(u"Items"_s))
        co_return R::fail();
    QList<OptionBean> out;
    for (const QJsonValue &value : JsonUtil::getList(body, u"Items"_s)) {
        const QJsonObject entry = JsonUtil::toMap(value);
        if (!isEmby() && !entry.value(u"Name"_s).isString())
            continue; // Jellyfin names are text; anything else is a broken entry
        // Emby entries get here even with a name that is not text; the mapper then converts it
        // with toStr.
        out.append(mapper(entry));
    }
    co_return R::ok(out);
}

// Not a coroutine itself: it passes on the task of getOptions. That is fine because the arguments
// and the lambda are copied into that task's frame and the lambda captures nothing.
QCoro::Task<DriverResult<QList<OptionBean>>> MediaBrowserDriver::getGenreOptions(QString categoryId)
{
    return getOptions(u"getGenreOptions"_s, u"/Genres"_s, categoryId, [](const QJsonObject &e) {
        return OptionBean{JsonUtil::toStr(e.value(u"Id"_s)), JsonUtil::toStr(e.value(u"Name"_s))};
    });
}

QCoro::Task<DriverResult<QList<OptionBean>>> MediaBrowserDriver::getTagOptions(QString categoryId)
{
    return getOptions(u"getTagOptions"_s, u"/Tags"_s, categoryId, [](const QJsonObject &e) {
        return OptionBean{JsonUtil::toStr(e.value(u"Id"_s)), JsonUtil::toStr(e.value(u"Name"_s))};
    });
}

// The name serves as value and label, since the "Years" filter takes the year itself, such as
// "1999", and not an id.
QCoro::Task<DriverResult<QList<OptionBean>>> MediaBrowserDriver::getYearOptions(QString categoryId)
{
    return getOptions(u"getYearOptions"_s, u"/Years"_s, categoryId, [](const QJsonObject &e) {
        return OptionBean{JsonUtil::toStr(e.value(u"Name"_s)), JsonUtil::toStr(e.value(u"Name"_s))};
    });
}

QCoro::Task<DriverResult<QList<FilterGroupBean>>> MediaBrowserDriver::getFilters(CategoryBean category)
{
    const auto guard = keepAlive();
    // The three queries run side by side.
    auto genres = getGenreOptions(category.id);
    auto tags = getTagOptions(category.id);
    auto years = getYearOptions(category.id);
    // The waits only collect results. The order of these lines fixes no order among the requests,
    // which have already been started.
    const DriverResult<QList<OptionBean>> g = co_await genres;
    const DriverResult<QList<OptionBean>> t = co_await tags;
    const DriverResult<QList<OptionBean>> y = co_await years;

    QList<FilterGroupBean> rows;
    // A failed or empty query just leaves its row out. Even if all three fail, the sort and order
    // rows still go back as a success.
    const auto optionRow = [&rows](const QString &key, const DriverResult<QList<OptionBean>> &r) {
        if (!r.success || !r.data || r.data->isEmpty())
            return;
        FilterGroupBean row;
        row.key = key;
        row.title = translate(u"type"_s);
        row.options.append(OptionBean{QString(), translate(u"all"_s)});
        row.options.append(*r.data);
        rows.append(row);
    };
    // These keys are the server's query names: queryVideoList sends a filter's key unchanged, so
    // renaming one here breaks the filter.
    optionRow(u"GenreIds"_s, g);
    optionRow(u"TagIds"_s, t);
    optionRow(u"Years"_s, y);

    // Pairs a translation key with the server's sort fields. Where "SortName" follows, it orders
    // items that are equal in the first field, for example films of the same year.
    static const QList<std::pair<QString, QString>> sorts{
        {u"sort_title"_s, u"SortName"_s},
        {u"sort_date_created"_s, u"DateCreated,SortName"_s},
        {u"sort_release_date"_s, u"ProductionYear,PremiereDate,SortName"_s},
        {u"sort_imdb_rating"_s, u"CommunityRating,SortName"_s},
        {u"sort_parental_rating"_s, u"OfficialRating,SortName"_s},
        {u"sort_director"_s, u"Director,SortName"_s},
        {u"sort_year"_s, u"ProductionYear,SortName"_s},
        {u"sort_critic_rating"_s, u"CriticRating,SortName"_s},
        {u"sort_play_date"_s, u"SeriesDatePlayed,SortName"_s},
        {u"sort_runtime"_s, u"Runtime,SortName"_s},
        {u"sort_play_count"_s, u"PlayCount,SortName"_s},
        {u"sort_random"_s, u"Random"_s},
        {u"sort_resolution"_s, u"Resolution,SortName"_s},
        {u"sort_container"_s, u"Container,SortName"_s},
        {u"sort_filename"_s, u"IsFolder,Filename"_s},
        {u"sort_bitrate"_s, u"TotalBitrate,SortName"_s},
        {u"sort_last_episode_release"_s, u"LastContentPremiereDate,SortName"_s},
        {u"sort_last_episode_added"_s, u"DateLastContentAdded,SortName"_s},
    };
    FilterGroupBean sort;
    sort.key = u"SortBy"_s;
    sort.title = translate(u"sort"_s);
    // The static table holds only keys; the labels are looked up on each call.
    for (const auto &[label, value] : sorts)
        sort.options.append(OptionBean{value, translate(label)});
    rows.append(sort);

    FilterGroupBean order;
    order.key = u"SortOrder"_s;
    order.title = translate(u"order"_s);
    order.options = {OptionBean{u"Ascending"_s, translate(u"order_ascending"_s)},
                     OptionBean{u"Descending"_s, translate(u"order_descending"_s)}};
    rows.append(order);
    co_return DriverResult<QList<FilterGroupBean>>::ok(rows);
}

// Despite its name, `page` is passed on as the index of the first item: 30 asks for the items from
// index 30 on, not for the thirtieth page. A caller continues with nextStartIndex.
QCoro::Task<DriverResult<VideoPageBean>> MediaBrowserDriver::getVideoList(CategoryBean category, int page,
                                                                          FilterMap filter)
{
    const auto guard = keepAlive();
    co_return co_await queryVideoList(std::move(category), page, std::move(filter),
                                      isEmby() ? FailureStyle::HttpMapping : FailureStyle::Plain);
}

// Shared by getVideoList and Emby's getLatestVideos. `style` lets the caller choose how a transfer
// failure is reported.
QCoro::Task<DriverResult<VideoPageBean>> MediaBrowserDriver::queryVideoList(CategoryBean category, int startIndex,
                                                                            FilterMap filter, FailureStyle style)
{
    using R = DriverResult<VideoPageBean>;
    const auto guard = keepAlive();
    const QString operation = u"getVideoList"_s;
    if (!hasUserId())
        co_return R::fail(notSignedIn(operation));
    HttpRequest request;
    request.url = pathPrefix() + u"/Users/"_s + userId() + u"/Items"_s;
    add(request.query, u"ParentId"_s, category.id);
    add(request.query, u"Recursive"_s, u"true"_s);
    add(request.query, u"StartIndex"_s, QString::number(startIndex));
    add(request.query, u"Limit"_s, u"30"_s);
    add(request.query, u"Fields"_s, isEmby() ? kItemFields + u",CommunityRating"_s : kItemFields);
    // Every type other than "movies" asks for series.
    add(request.query, u"IncludeItemTypes"_s, category.type == u"movies"_s ? u"Movie"_s : u"Series"_s);
    // A filter replaces a default of the same name instead of adding a second one, so a "Limit"
    // filter would take the place of 30. Names are compared with case; "SortBy" has no default
    // here and is added.
    for (auto it = filter.begin(); it != filter.end(); ++it) {
        auto same = std::find_if(request.query.begin(), request.query.end(),
                                 [&it](const auto &item) { return item.first == it.key(); });
        if (same != request.query.end())
            same->second = it.value();
        else
            add(request.query, it.key(), it.value());
    }
    Sent s = co_await send(request);
    if (!s.response.valid)
        co_return failed<VideoPageBean>(httpFailure(operation, s, style));
    if (s.response.status != 200)
        co_return failed<VideoPageBean>(fromAnswer(s.response));
    // The body is moved out because it can be large; `s.response.body` must not be read after
    // this.
    VideoItemList list = readVideoItems(std::move(s.response.body), u"Items"_s, isEmby(), itemContext());
    if (!list.hasList)
        co_return R::fail();
    VideoPageBean page;
    const QJsonValue total = list.total;
    // Emby's total is converted leniently. Jellyfin's has to be a whole number: for 1.5, toInteger
    // gives 0, the comparison fails and the page is refused. A missing total is refused too.
    if (isEmby()) {
        page.total = JsonUtil::toInt64(total);
    } else {
        if (!total.isDouble() || total.toDouble() != static_cast<double>(total.toInteger()))
            co_return failed<VideoPageBean>(otherFailure(operation, u"\"TotalRecordCount\" is not an integer"_s));
        page.total = total.toInteger();
    }
    // Skipped items count too: the next page starts where the server's page ended.
    page.nextStartIndex = startIndex + list.sent;
    for (const QString &error : std::as_const(list.skipped))
        AppLogger::warning(driverName() + u' ' + operation + u" => skipped an item: "_s + error);
    page.items = std::move(list.items);
    co_return R::ok(std::move(page));
}

QCoro::Task<DriverResult<QList<VideoBean>>> MediaBrowserDriver::getLatestVideos(CategoryBean category)
{
    using R = DriverResult<QList<VideoBean>>;
    const auto guard = keepAlive();
    if (!hasUserId())
        co_return R::fail(notSignedIn(u"getLatestVideos"_s));
    // For Emby the newest videos are the first page of the ordinary list, sorted by creation date;
    // the two filters are added to its query.
    if (isEmby()) {
        FilterMap newest;
        newest.insert(u"SortBy"_s, u"DateCreated,SortName"_s);
        newest.insert(u"SortOrder"_s, u"Descending"_s);
        const DriverResult<VideoPageBean> page =
            co_await queryVideoList(category, 0, std::move(newest), FailureStyle::HttpMapping);
        if (page.success && page.data)
            co_return R::ok(page.data->items);
        // The code and message of the page are not passed on; the caller only learns that it
        // failed.
        co_return R::fail();
    }
    HttpRequest request;
    request.url = u"/Users/"_s + userId() + u"/Items/Latest"_s;
    add(request.query, u"ParentId"_s, category.id);
    add(request.query, u"ImageTypeLimit"_s, u"1"_s);
    add(request.query, u"EnableImageTypes"_s, u"Primary,Backdrop,Thumb"_s);
    add(request.query, u"Fields"_s, u"BasicSyncInfo,CanDelete,CanDownload,PrimaryImageAspectRatio,ProductionYear"_s);
    Sent s = co_await send(request);
    if (!s.response.valid)
        co_return failed<QList<VideoBean>>(httpFailure(u"getLatestVideos"_s, s, FailureStyle::Plain));
    if (s.response.status != 200)
        co_return failed<QList<VideoBean>>(fromAnswer(s.response));
    // `hasList` is not checked, so an answer without a readable list counts as a success with no
    // videos.
    VideoItemList list = readVideoItems(std::move(s.response.body), QString(), isEmby(), itemContext());
    for (const QString &error : std::as_const(list.skipped))
        AppLogger::warning(driverName() + u" getLatestVideos => skipped an item: "_s + error);
    co_return R::ok(std::move(list.items));
}

QCoro::Task<DriverResult<QList<VideoBean>>> MediaBrowserDriver::searchVideo(CancelTokenPtr cancel, QString keyword)
{
    using R = DriverResult<QList<VideoBean>>;
    const auto guard = keepAlive();
    const QString operation = u"searchVideo"_s;
    if (!hasUserId())
        co_return R::fail(notSignedIn(operation));
    HttpRequest request;
    // Emby searches with a term on the item list, Jellyfin through its search hints. The answers
    // keep their items under different names, which `key` below has to match.
    request.url = isEmby() ? u"/emby/Users/"_s + userId() + u"/Items"_s : u"/Search/Hints"_s;
    add(request.query, u"SearchTerm"_s, keyword);
    add(request.query, u"IncludeItemTypes"_s, u"Movie,Series"_s);
    add(request.query, u"Limit"_s, u"30"_s);
    add(request.query, u"UserId"_s, userId());
    add(request.query, u"Recursive"_s, u"true"_s);
    add(request.query, u"Fields"_s, kItemFields);
    add(request.query, u"SortBy"_s, u"SortName"_s);
    // The request takes the token over, so the caller can cancel a search that a newer keyword has
    // made pointless.
    request.cancel = std::move(cancel);
    Sent s = co_await send(request);
    if (!s.response.valid)
        co_return failed<QList<VideoBean>>(
            httpFailure(operation, s, isEmby() ? FailureStyle::HttpMapping : FailureStyle::Plain));
    if (s.response.status != 200)
        co_return failed<QList<VideoBean>>(fromAnswer(s.response));
    const QString key = isEmby() ? u"Items"_s : u"SearchHints"_s;
    VideoItemList list = readVideoItems(std::move(s.response.body), key, isEmby(), itemContext());
    if (!list.hasList)
        co_return R::fail();
    for (const QString &error : std::as_const(list.skipped))
        AppLogger::warning(driverName() + u' ' + operation + u" => skipped an item: "_s + error);
    co_return R::ok(std::move(list.items));
}

// --- detail ------------------------------------------------------------------------------------------

VideoPlayBean MediaBrowserDriver::entryFromItem(const QJsonObject &item, const QString &name) const
{
    // The common part of films, episodes and folder entries. The caller supplies the name because
    // each kind numbers its entries differently; links, position and episode numbers are added
    // afterwards.
    VideoPlayBean e;
    e.name = name;
    e.id = JsonUtil::toStr(item.value(u"Id"_s));
    e.overview = JsonUtil::getString(item, u"Overview"_s);
    e.premiereDate = serverDateYmd(JsonUtil::getString(item, u"PremiereDate"_s));
    const QJsonObject tags = JsonUtil::getMap(item, u"ImageTags"_s);
    // Without a "Primary" tag the cover stays untouched, so no address is made for a picture the
    // item does not report.
    if (tags.contains(u"Primary"_s)) {
        const QString tag = JsonUtil::toStr(tags.value(u"Primary"_s));
        e.cover = isEmby() ? embyImageUrl(library().urlText(), e.id, wideQuery, tag, u"Primary"_s).value_or(QString())
                           : jellyfinImageUrl(library().urlText(), e.id, wideQuery, tag, u"Primary"_s);
    }
    return e;
}

// Builds links from the sources inside the item, without a playback request and with transcoding
// off. `entry` is a reference, so a caller must await this directly and keep the entry in place.
// No guard is taken here; the calling coroutines hold one.
QCoro::Task<void> MediaBrowserDriver::attachSourceLinks(VideoPlayBean &entry, QJsonObject item)
{
    const QJsonValue sources = item.value(u"MediaSources"_s);
    // Without a source array the entry keeps its links and session id as they are.
    if (!sources.isArray())
        co_return;
    const QJsonArray list = sources.toArray();
    AppLogger::debug(u"共有"_s + QString::number(list.size()) + u"个资源"_s);
    const QString token = accessToken().value_or(QString());
    QList<PlayLinkBean> links;
    for (const QJsonValue &source : list)
        links.append(co_await buildPlayLink(token, false, JsonUtil::toMap(source), entry.id));
    entry.links = links;
    // No playback request was made, so the server gave no session id; a random one is set for the
    // reports to use.
    entry.playSessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Links and season data are extras: once the item itself has been read, a failure in the helpers
// below leaves gaps in the detail but does not fail it.
QCoro::Task<DriverResult<VideoBean>> MediaBrowserDriver::getVideoDetail(VideoBean video)
{
    using R = DriverResult<VideoBean>;
    const auto guard = keepAlive();
    if (!hasUserId())
        co_return R::fail(notSignedIn(u"getVideoDetail"_s));
    HttpRequest request;
    request.url = pathPrefix() + u"/Users/"_s + userId() + u"/Items/"_s + video.id;
    // Only Emby is asked to narrow the answer.
    if (isEmby()) {
        add(request.query, u"fields"_s, u"ShareLevel"_s);
        add(request.query, u"ExcludeFields"_s, kExcludeFields);
    }
    const Sent s = co_await send(request);
    if (!s.response.valid)
        co_return failed<VideoBean>(httpFailure(u"getVideoDetail"_s, s, detailStyle()));
    if (s.response.status != 200)
        co_return failed<VideoBean>(fromAnswer(s.response));
    const QJsonObject item = decodeMap(s.response.body);
    // An answer without an id is treated as no item at all, since the images, seasons and links
    // are addressed by it.
    if (!item.contains(u"Id"_s))
        co_return R::fail();

    const QString base = library().urlText();
    VideoBean v;
    v.libraryId = library().idValue();
    v.id = JsonUtil::toStr(item.value(u"Id"_s));
    v.name = JsonUtil::getString(item, u"Name"_s);
    v.overview = JsonUtil::getString(item, u"Overview"_s);
    const QString premiere = JsonUtil::getString(item, u"PremiereDate"_s);
    // Emby's date is reformatted and becomes empty if that fails; Jellyfin's is passed on as the
    // server wrote it.
    v.date = isEmby() ? serverDateText(premiere).value_or(QString()) : premiere;
    v.area = JsonUtil::getStringList(item, u"ProductionLocations"_s).join(u',');
    v.language = QString();
    v.year = JsonUtil::getString(item, u"ProductionYear"_s);
    const QString rawType = JsonUtil::getString(item, u"Type"_s);
    v.type = normalizeMediaType(rawType);
    QList<GenreBean> genres;
    for (const QString &g : JsonUtil::getStringList(item, u"Genres"_s))
        genres.append(toGenreBean(g));
    v.genres = genres;
    const QJsonObject tags = JsonUtil::getMap(item, u"ImageTags"_s);
    // Reads `v.id` through the reference capture, so it must be called only after the id has been
    // set.
    const auto image = [&](const QString &type, const QString &preset) {
        const QString tag = JsonUtil::toStr(tags.value(type));
        return isEmby() ? embyImageUrl(base, v.id, preset, tag, type).value_or(QString())
                        : jellyfinImageUrl(base, v.id, preset, tag, type);
    };
    if (tags.contains(u"Primary"_s))
        v.cover = image(u"Primary"_s, posterQuery);
    if (tags.contains(u"Logo"_s))
        v.logo = image(u"Logo"_s, wideQuery);
    // Needs the cover to be set already, because an item without a "Thumb" image shows the cover
    // instead.
    v.thumb = tags.contains(u"Thumb"_s) ? image(u"Thumb"_s, wideQuery) : v.cover;
    // The rating stays unset when the key is missing, so "not rated" differs from a rating of 0.
    if (item.contains(u"CommunityRating"_s))
        v.rating = JsonUtil::getString(item, u"CommunityRating"_s);
    if (item.contains(u"CriticRating"_s))
        v.criticRating = JsonUtil::getString(item, u"CriticRating"_s);
    // The first entry is the starting point; for a series applyNextUp moves it to the episode to
    // continue with.
    v.groupIndex = 0;
    v.playIndex = 0;
    v.unplayedCount = 0;

    if (item.contains(u"People"_s)) {
        QList<DirectorBean> directors;
        QList<ActorBean> actors;
        for (const QJsonValue &value : JsonUtil::getList(item, u"People"_s)) {
            const QJsonObject person = JsonUtil::toMap(value);
            const QString type = JsonUtil::getString(person, u"Type"_s);
            // Other people, such as writers, are left out.
            if (type != u"Director"_s && type != u"Actor"_s)
                continue;
            const std::optional<QString> name = JsonUtil::getString(person, u"Name"_s);
            // The avatar of a Jellyfin person is always an empty text, not an unset value.
            const std::optional<QString> avatar =
                isEmby() ? embyImageUrl(base, JsonUtil::getString(person, u"Id"_s), peopleQuery,
                                        JsonUtil::getString(person, u"PrimaryImageTag"_s), u"Primary"_s)
                         : std::optional<QString>(QString());
            if (type == u"Director"_s)
                directors.append(DirectorBean{name, avatar});
            else
                actors.append(ActorBean{name, avatar});
        }
        v.directors = directors;
        v.actors = actors;
    }

    // The branches compare the server's own type names, not the normalised `v.type`. Any other
    // type goes back without groups.
    if (rawType == u"Movie"_s) {
        VideoPlayBean entry = entryFromItem(item, translate(u"original_quality"_s));
        const QString tag = JsonUtil::toStr(tags.value(u"Primary"_s));
        // Sets the cover again, this time without asking whether a "Primary" tag exists.
        entry.cover = isEmby() ? embyImageUrl(base, entry.id, wideQuery, tag, u"Primary"_s).value_or(QString())
                               : jellyfinImageUrl(base, entry.id, wideQuery, tag, u"Primary"_s);
        // A tick is 100 nanoseconds, so 900000000 ticks are 90 seconds.
        entry.position =
            ticksToSeconds(JsonUtil::getValueByPath<qint64>(item, {u"UserData"_s, u"PlaybackPositionTicks"_s}));
        // For Jellyfin the film's links are left open here; getPlayLinks fetches them.
        if (isEmby())
            co_await attachSourceLinks(entry, item);
        VideoGroupBean group;
        group.name = translate(u"default_filter"_s);
        group.episodes.append(entry);
        v.groups = QList<VideoGroupBean>() << group;
    } else if (rawType == u"Series"_s) {
        // The seasons have to be complete first: applyNextUp looks for the next episode in these
        // groups and writes its position into one of them.
        v.groups = co_await getSeasons(v.id);
        v = co_await applyNextUp(std::move(v));
    } else if (rawType == u"Folder"_s || rawType == u"BoxSet"_s) {
        VideoGroupBean group;
        group.name = translate(u"default_filter"_s);
        // Everything below the folder comes as one flat group, whatever its nesting.
        group.episodes = co_await getFolderItems(v.id);
        v.groups = QList<VideoGroupBean>() << group;
    }
    co_return R::ok(std::move(v));
}

// A failure gives an empty list, so the series detail still appears. A series with 8 seasons costs
// 9 requests: one here and one per season.
QCoro::Task<QList<VideoGroupBean>> MediaBrowserDriver::getSeasons(QString seriesId)
{
    const auto guard = keepAlive();
    HttpRequest request;
    request.url = pathPrefix() + u"/Shows/"_s + seriesId + u"/Seasons"_s;
    add(request.query, u"Fields"_s, kItemFields);
    const Sent s = co_await send(request);
    if (!s.response.valid) {
        // Called for its effects, the log entry and the possible new sign-in; the returned failure
        // is not needed.
        httpFailure(u"getSeasons"_s, s, detailStyle());
        co_return {};
    }
    const QJsonObject body = decodeMap(s.response.body);
    if (s.response.status != 200 || !hasList(body, u"Items"_s))
        co_return {};
    QList<VideoGroupBean> groups;
    // One season after the other: a season's episodes are complete before the next is asked for.
    for (const QJsonValue &value : JsonUtil::getList(body, u"Items"_s)) {
        const QJsonObject season = JsonUtil::toMap(value);
        QList<VideoPlayBean> episodes = co_await getEpisodes(seriesId, JsonUtil::toStr(season.value(u"Id"_s)));
        // A season whose episodes could not be read is kept with an empty list, so the groups keep
        // the server's order and count.
        groups.append(VideoGroupBean{JsonUtil::getString(season, u"Name"_s), std::move(episodes)});
    }
    co_return groups;
}

QCoro::Task<QList<VideoPlayBean>> MediaBrowserDriver::getEpisodes(QString seriesId, QString seasonId)
{
    const auto guard = keepAlive();
    HttpRequest request;
    request.url = pathPrefix() + u"/Shows/"_s + seriesId + u"/Episodes"_s;
    add(request.query, u"seasonId"_s, seasonId);
    add(request.query, u"Fields"_s, u"Overview"_s);
    const Sent s = co_await send(request);
    if (!s.response.valid) {
        httpFailure(u"getEpisodes"_s, s, detailStyle());
        co_return {};
    }
    const QJsonObject body = decodeMap(s.response.body);
    if (s.response.status != 200 || !hasList(body, u"Items"_s))
        co_return {};
    QList<VideoPlayBean> out;
    QList<QJsonObject> kept; // the items behind `out`
    // Counts the server's entries, duplicates included. For A, A again and B, Jellyfin's names are
    // "1. A" and "3. B", while Emby's names take the episode number.
    int position = 0;
    for (const QJsonValue &value : JsonUtil::getList(body, u"Items"_s)) {
        ++position;
        const QJsonObject item = JsonUtil::toMap(value);
        // Each item is compared with all items kept so far, so the first of several equal ones
        // stays. The work grows with the square of the episode count.
        if (std::any_of(kept.cbegin(), kept.cend(), [&item](const QJsonObject &k) { return isSameEpisode(k, item); }))
            continue;
        kept.append(item);
        const int number = JsonUtil::toInt(item.value(u"IndexNumber"_s));
        const QString lead = isEmby() ? QString::number(number) : QString::number(position);
        VideoPlayBean e = entryFromItem(item, lead + u". "_s + JsonUtil::getString(item, u"Name"_s));
        // Saved positions are not read here; applyNextUp fills in the one episode to continue
        // with.
        e.position = 0;
        // The server's numbers are kept beside the name because applyNextUp matches by them when
        // the id is not found.
        e.episodeNumber = number;
        e.seasonNumber = JsonUtil::toInt(item.value(u"ParentIndexNumber"_s));
        if (isEmby())
            co_await attachSourceLinks(e, item);
        out.append(std::move(e));
    }
    co_return out;
}

// Every failure returns the video unchanged, so it simply starts at its first episode.
QCoro::Task<VideoBean> MediaBrowserDriver::applyNextUp(VideoBean video)
{
    const auto guard = keepAlive();
    if (!hasUserId()) {
        notSignedIn(u"applyNextUp"_s);
        co_return video;
    }
    HttpRequest request;
    request.url = pathPrefix() + u"/Shows/NextUp"_s;
    add(request.query, u"SeriesId"_s, video.id);
    add(request.query, u"Fields"_s, u"MediaSourceCount"_s);
    add(request.query, u"UserId"_s, userId());
    add(request.query, u"Limit"_s, u"1"_s);
    const Sent s = co_await send(request);
    if (!s.response.valid) {
        httpFailure(u"applyNextUp"_s, s, detailStyle());
        co_return video;
    }
    const QJsonObject body = decodeMap(s.response.body);
    const QJsonArray items = JsonUtil::getList(body, u"Items"_s);
    // No next episode is a normal answer, for example for a series watched to its end.
    if (s.response.status != 200 || items.isEmpty())
        co_return video;
    const QJsonObject next = JsonUtil::toMap(items.first());
    // Works on a copy, which is written back only if the position could be set.
    QList<VideoGroupBean> groups = video.groups.value_or(QList<VideoGroupBean>());

    // The entry is found by the item's id. Without it in the list: the season is the group whose
    // episodes carry the next-up season number (a "Specials" group in front does not shift it), by
    // position only when no group says so.
    int groupIndex = 0;
    int playIndex = 0;
    bool matchedSeason = false;
    bool matchedItem = false;
    const QString nextId = JsonUtil::toStr(next.value(u"Id"_s));
    // Stops at the first hit. An empty id is not searched for, since it would match any entry
    // whose own id is empty.
    for (qsizetype g = 0; g < groups.size() && !matchedItem && !nextId.isEmpty(); ++g) {
        const auto &eps = groups.at(g).episodes;
        const auto found =
            std::find_if(eps.cbegin(), eps.cend(), [&nextId](const VideoPlayBean &e) { return e.id == nextId; });
        if (found != eps.cend()) {
            groupIndex = static_cast<int>(g);
            playIndex = static_cast<int>(found - eps.cbegin());
            matchedItem = true;
        }
    }
    // With "Specials" (season 0) in front of seasons 1 and 2, season 2 is found at index 2;
    // counting by position would give 1.
    if (!matchedItem && next.contains(u"ParentIndexNumber"_s)) {
        const int season = JsonUtil::toInt(next.value(u"ParentIndexNumber"_s));
        for (qsizetype g = 0; g < groups.size() && !matchedSeason; ++g) {
            const auto &eps = groups.at(g).episodes;
            if (std::any_of(eps.cbegin(), eps.cend(), [season](const VideoPlayBean &e) { return e.seasonNumber == season; })) {
                groupIndex = static_cast<int>(g);
                matchedSeason = true;
            }
        }
        // When no group carries the number, season 2 becomes index 1.
        if (!matchedSeason)
            groupIndex = season - 1;
    }
    // Catches season 0, which gives -1, and numbers beyond the list; both fall back to the first
    // group.
    if (groupIndex < 0 || groupIndex >= groups.size())
        groupIndex = 0;

    if (!matchedItem && next.contains(u"IndexNumber"_s)) {
        const int episode = JsonUtil::toInt(next.value(u"IndexNumber"_s));
        playIndex = episode - 1;
        // Searching by number matters where a season does not start at 1: with episodes 13 to 24,
        // number 15 is at index 2, while 15 - 1 would point past the end. In a group merely
        // guessed by position, no search is made.
        if (matchedSeason) {
            const auto &eps = groups.at(groupIndex).episodes;
            const auto found = std::find_if(eps.cbegin(), eps.cend(),
                                            [episode](const VideoPlayBean &e) { return e.episodeNumber == episode; });
            if (found != eps.cend())
                playIndex = static_cast<int>(found - eps.cbegin());
        }
    }
    // The group test must stand first: with no groups at all it ends the condition before
    // groups.at(0) would be reached.
    if (groupIndex >= groups.size() || playIndex < 0 || playIndex >= groups.at(groupIndex).episodes.size())
        playIndex = 0;
    video.groupIndex = groupIndex;
    video.playIndex = playIndex;
    // Still false when there are no groups or the chosen one is empty. The indexes are then 0 and
    // nothing is written.
    if (groupIndex < groups.size() && playIndex < groups.at(groupIndex).episodes.size()) {
        groups[groupIndex].episodes[playIndex].position =
            ticksToSeconds(JsonUtil::getValueByPath<qint64>(next, {u"UserData"_s, u"PlaybackPositionTicks"_s}));
        video.groups = groups;
    }
    co_return video;
}

QCoro::Task<QList<VideoPlayBean>> MediaBrowserDriver::getFolderItems(QString parentId)
{
    const auto guard = keepAlive();
    if (!hasUserId()) {
        notSignedIn(u"getFolderItems"_s);
        co_return {};
    }
    HttpRequest request;
    request.url = pathPrefix() + u"/Users/"_s + userId() + u"/Items"_s;
    add(request.query, u"ParentId"_s, parentId);
    add(request.query, u"Recursive"_s, u"true"_s);
    add(request.query, u"fields"_s, u"ShareLevel"_s);
    // One request for up to 1000 entries; there is no paging, so a larger folder is cut off there.
    add(request.query, u"Limit"_s, u"1000"_s);
    add(request.query, u"ExcludeFields"_s, kExcludeFields);
    const Sent s = co_await send(request);
    if (!s.response.valid) {
        httpFailure(u"getFolderItems"_s, s, FailureStyle::HttpMapping);
        co_return {};
    }
    const QJsonObject body = decodeMap(s.response.body);
    if (s.response.status != 200 || !hasList(body, u"Items"_s))
        co_return {};
    QList<VideoPlayBean> out;
    int n = 0;
    for (const QJsonValue &value : JsonUtil::getList(body, u"Items"_s)) {
        const QJsonObject item = JsonUtil::toMap(value);
        // The number is the place in the answer, starting at 1; unlike episodes, these entries use
        // no number from the server.
        VideoPlayBean e = entryFromItem(item, QString::number(++n) + u". "_s + JsonUtil::getString(item, u"Name"_s));
        // Done for both servers, while films and episodes get links from the item on Emby only.
        co_await attachSourceLinks(e, item);
        out.append(std::move(e));
    }
    co_return out;
}

// --- home rows ---------------------------------------------------------------------------------------

QCoro::Task<DriverResult<QList<VideoBean>>> MediaBrowserDriver::getRandomVideos()
{
    using R = DriverResult<QList<VideoBean>>;
    // A random choice of 10 films and series, made by the server through the sort order, so
    // repeated calls can differ.
    const auto guard = keepAlive();
    if (!hasUserId())
        co_return R::fail(notSignedIn(u"getRandomVideos"_s));
    HttpRequest request;
    request.url = pathPrefix() + u"/Items"_s;
    add(request.query, u"Limit"_s, u"10"_s);
    add(request.query, u"UserId"_s, userId());
    add(request.query, u"EnableImageTypes"_s, u"Primary,Backdrop,Thumb"_s);
    add(request.query, u"Fields"_s,
        u"BasicSyncInfo,PrimaryImageAspectRatio,ProductionYear,Overview,ImageTags,Genres,SeriesInfo"_s);
    add(request.query, u"SortBy"_s, u"Random"_s);
    add(request.query, u"IncludeItemTypes"_s, u"Movie,Series"_s);
    add(request.query, u"Recursive"_s, u"true"_s);
    Sent s = co_await send(request);
    if (!s.response.valid)
        co_return failed<QList<VideoBean>>(httpFailure(u"getRandomVideos"_s, s, detailStyle()));
    if (s.response.status != 200)
        co_return failed<QList<VideoBean>>(fromAnswer(s.response));
    VideoItemList list = readVideoItems(std::move(s.response.body), u"Items"_s, isEmby(), itemContext());
    // Unreadable items make the row shorter; no replacements are fetched.
    for (const QString &error : std::as_const(list.skipped))
        AppLogger::warning(driverName() + u" getRandomVideos => skipped an item: "_s + error);
    co_return R::ok(std::move(list.items));
}

QCoro::Task<DriverResult<QList<ResumeItemBean>>> MediaBrowserDriver::getResumeList()
{
    using R = DriverResult<QList<ResumeItemBean>>;
    const auto guard = keepAlive();
    if (!hasUserId())
        co_return R::fail(notSignedIn(u"getResumeList"_s));
    HttpRequest request;
    request.url = pathPrefix() + u"/Users/"_s + userId() + u"/Items/Resume"_s;
    add(request.query, u"Recursive"_s, u"true"_s);
    add(request.query, u"EnableImageTypes"_s, u"Primary,Backdrop,Thumb"_s);
    add(request.query, u"ImageTypeLimit"_s, u"1"_s);
    add(request.query, u"Fields"_s,
        u"BasicSyncInfo,CanDelete,CanDownload,PrimaryImageAspectRatio,ProgramPrimaryImageAspectRatio,"
        "ProductionYear,Status,EndDate"_s);
    // Limits the row to video, so unfinished audio does not appear among the items to resume.
    add(request.query, u"MediaTypes"_s, u"Video"_s);
    add(request.query, u"Limit"_s, u"50"_s);
    // The most recently played items come first.
    add(request.query, u"SortBy"_s, u"DatePlayed"_s);
    add(request.query, u"SortOrder"_s, u"Descending"_s);
    const Sent s = co_await send(request);
    if (!s.response.valid)
        co_return failed<QList<ResumeItemBean>>(httpFailure(u"getResumeList"_s, s, detailStyle()));
    if (s.response.status != 200)
        co_return failed<QList<ResumeItemBean>>(fromAnswer(s.response));
    const QJsonObject body = decodeMap(s.response.body);
    if (!hasList(body, u"Items"_s))
        co_return R::fail();
    QList<ResumeItemBean> out;
    const ItemContext ctx = itemContext();
    // Unlike in the video lists, no entry is skipped here: each one in the answer yields an item.
    for (const QJsonValue &value : JsonUtil::getList(body, u"Items"_s))
        out.append(parseResumeItem(JsonUtil::toMap(value), isEmby(), ctx));
    co_return R::ok(out);
}

// --- playing-session reports -------------------------------------------------------------------------

QCoro::Task<void> MediaBrowserDriver::sendReport(QString path, QByteArray body, bool logAnswer)
{
    // The arguments are taken by value and the driver is kept alive, so a report can finish after
    // the player that sent it has closed.
    const auto guard = keepAlive();
    HttpRequest request;
    request.method = "POST";
    request.url = pathPrefix() + path;
    request.headers.insert(u"Content-Type"_s, u"application/json"_s);
    request.body = std::move(body);
    const Sent s = co_await send(request);
    if (!s.response.valid) {
        // A failed report is only logged, so playback goes on undisturbed. httpFailure is not
        // involved, and a 401 here starts no sign-in.
        logFailure(u"report "_s + path, errorText(s.response));
        co_return;
    }
    if (logAnswer)
        AppLogger::debug(u"上报播放状态: "_s + Redact::text(QString::fromUtf8(s.response.body)));
}

namespace {
// The start and stopped reports: the same body, always "IsPaused" true.
QByteArray pausedReportBody(std::chrono::microseconds position, const QString &itemId, const QString &playSessionId,
                            const QString &mediaSourceId)
{
    OrderedJson body = OrderedJson::object();
    body.insert(u"ItemId"_s, itemId);
    body.insert(u"MediaSourceId"_s, mediaSourceId);
    // The server counts in ticks of 100 nanoseconds: 90 seconds, or 90000000 microseconds, are
    // 900000000 ticks.
    body.insert(u"PositionTicks"_s, durationToTicks(position));
    body.insert(u"IsPaused"_s, true);
    body.insert(u"PlaySessionId"_s, playSessionId);
    return body.toJson();
}
} // namespace

// The body is finished before sendReport is called, and the task is passed straight on, so no
// coroutine of its own is needed.
QCoro::Task<void> MediaBrowserDriver::reportPlaying(std::chrono::microseconds position, QString itemId,
                                                    QString playSessionId, QString mediaSourceId)
{
    return sendReport(u"/Sessions/Playing"_s, pausedReportBody(position, itemId, playSessionId, mediaSourceId), false);
}

// Unlike the start and stopped reports, this one carries the real pause state and the name of the
// event that caused it.
QCoro::Task<void> MediaBrowserDriver::reportProgress(std::chrono::microseconds position, QString itemId,
                                                     QString playSessionId, QString mediaSourceId, QString eventName,
                                                     bool paused)
{
    OrderedJson body = OrderedJson::object();
    body.insert(u"ItemId"_s, itemId);
    body.insert(u"MediaSourceId"_s, mediaSourceId);
    body.insert(u"EventName"_s, eventName);
    body.insert(u"PositionTicks"_s, durationToTicks(position));
    body.insert(u"IsPaused"_s, paused);
    body.insert(u"PlaySessionId"_s, playSessionId);
    // Only Jellyfin's answer is logged.
    return sendReport(u"/Sessions/Playing/Progress"_s, body.toJson(), !isEmby());
}

// Has to carry the same session and source ids as the earlier reports if the server is to connect
// it with that playback.
QCoro::Task<void> MediaBrowserDriver::reportStopped(std::chrono::microseconds position, QString itemId,
                                                    QString playSessionId, QString mediaSourceId)
{
    return sendReport(u"/Sessions/Playing/Stopped"_s, pausedReportBody(position, itemId, playSessionId, mediaSourceId),
                      false);
}
