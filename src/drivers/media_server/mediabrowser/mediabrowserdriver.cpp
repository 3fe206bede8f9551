/*
 * Opens and keeps a login session with an Emby or Jellyfin server and sends authorised requests
 * over it. A request goes through send(), which lets sendOnce() put fresh headers on it, and on a
 * 401 signs in again and repeats it once. The session is the pair "userId" and "accessToken" in
 * the library's extend: signIn() writes it, makeHeaders() and the path builders read it, and a
 * refused sign-in clears it. The sign-in and the availability check talk to the HTTP client
 * directly, so a 401 there starts no further sign-in. m_loginFlight ties the refused requests to
 * the sign-ins, so that several can share one.
 */
#include "drivers/media_server/mediabrowser/mediabrowserdriver.h"

#include "drivers/media_server/mediabrowser/mediabrowserjson.h"
#include "drivers/media_server/mediabrowser/mediabrowserrest.h"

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

// The operations are spread over files by concern: this one holds construction, headers, request
// preparation, sign-in, the summary, item mapping and the playing-session reports;
// mediabrowserbrowse.cpp the libraries, filters, lists and home rows; mediabrowserdetail.cpp the
// detail of one video; mediabrowserplaylinks.cpp the play links; mediabrowsermusic.cpp the music.

namespace MediaBrowserRest {

const QString kItemFields =
    u"Overview,Genres,ParentIndexNumber,IndexNumber,RunTimeTicks,PremiereDate,ProductionYear,ProductionLocations"_s;
const QString kExcludeFields = u"VideoChapters,VideoMediaSources,MediaStreams,Tags,CriticRating,ImageTags"_s;

// A missing value is appended as a key without a value, not dropped, so the key keeps its place in
// the query.
void add(QueryItems &q, const QString &key, const std::optional<QString> &value)
{
    q.append({key, value});
}

QJsonObject decodeMap(const QByteArray &body)
{
    return JsonUtil::toMap(JsonUtil::parse(body));
}

// True for anything but null, also for a value that is not an array, so the caller still has to
// cope with another type.
bool hasList(const QJsonObject &body, const QString &key)
{
    return body.contains(key) && !body.value(key).isNull();
}

} // namespace MediaBrowserRest

namespace {

// Any fixed namespace: the Emby device id must be the same on every run and installation.
const QUuid kDeviceNamespace(u"3f6c2a1e-8d4b-5c7a-9e10-4b2d6f8a9c01"_s);

// Leaves letters, digits, "-", ".", "_" and the listed marks as they are and encodes the rest as
// UTF-8 bytes: "My PC" becomes "My%20PC" and a double quote "%22". The result is pure ASCII, so
// reading it as Latin-1 loses nothing.
QString uriComponent(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!~*'()"));
}

QString appVersion()
{
    // Read once, on the first call: a version set on the application after that is not picked up.
    static const QString version = QCoreApplication::applicationVersion();
    return version;
}

// The parameters live in the coroutine's frame, so `self` lasts until the sign-in ends even though
// the caller drops the task. `self` is null when no shared_ptr owns the driver, which is why
// `driver` is passed separately; the owner must then keep the driver alive.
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
    initHttpClient();
}

EmbyDriver::EmbyDriver(DriverContext context, DriverServices services)
    : MediaBrowserDriver(std::move(context), services)
{
    // Started here and not in the base constructor: makeHeaders() depends on isEmby(), which is
    // still pure virtual while the base is being constructed.
    startHeaderBuild();
}

JellyfinDriver::JellyfinDriver(DriverContext context, DriverServices services)
    : MediaBrowserDriver(std::move(context), services)
{
    startHeaderBuild();
}

QString MediaBrowserDriver::pathPrefix() const
{
    return isEmby() ? u"/emby"_s : QString();
}

QString MediaBrowserDriver::tokenQueryKey() const
{
    // Jellyfin 10.12 refuses the legacy "api_key" by default; "ApiKey" works since 10.8.
    return isEmby() ? u"api_key"_s : u"ApiKey"_s;
}

// Null when no shared_ptr owns the driver, where shared_from_this() would throw. A coroutine has
// to take this reference before its first co_await, because the driver may lose its last owner
// while the coroutine is suspended.
std::shared_ptr<MediaBrowserDriver> MediaBrowserDriver::keepAlive()
{
    return weak_from_this().lock();
}

std::optional<MediaBrowserDriver::DeviceInfo> MediaBrowserDriver::platformDeviceInfo(QString *error)
{
    const QString model = QSysInfo::prettyProductName();
    const QString computer = QSysInfo::machineHostName();
    const QString modelName = QSysInfo::currentCpuArchitecture();
    // Only a missing product name counts as a failure; an empty host name or architecture just
    // shortens the id source.
    if (model.isEmpty()) {
        if (error)
            *error = u"the platform names no device"_s;
        return std::nullopt;
    }
    // The three texts are joined without a separator and feed deviceId(). A renamed computer, or a
    // system upgrade that changes the product name, therefore shows up at the server as a new
    // device.
    return DeviceInfo{model, model + computer + modelName, appVersion()};
}

// Both forms depend on the id source alone, so the same machine gets the same id on each start.
// The Emby form is a one-way hash; the Jellyfin form can be decoded and keeps its "=" padding, for
// example "PC" gives "UEM=".
QString MediaBrowserDriver::deviceId(const QString &idSource) const
{
    if (isEmby())
        return QUuid::createUuidV5(kDeviceNamespace, idSource.toUtf8()).toString(QUuid::WithoutBraces);
    return QString::fromLatin1(idSource.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

// Besides returning the headers this stores them in the driver, where checkAvailable() picks them
// up through headers(). After a call with `withoutToken` true the stored set has no token until
// the next call with false.
HeaderMap MediaBrowserDriver::makeHeaders(bool withoutToken)
{
    HeaderMap h = baseHeaders();
    QString error;
    std::optional<DeviceInfo> info = m_deviceInfo ? m_deviceInfo(&error) : platformDeviceInfo(&error);
    // Missing device data does not stop the request: it goes out under the name "unknown" and with
    // an empty version. Machines in this state share one device id per server type.
    if (!info) {
        AppLogger::error(u"Emby headers error : "_s + error);
        info = DeviceInfo{u"unknown"_s, u"unknown"_s, QString()};
    }
    const QJsonObject state = library().extendMap();
    // The presence of the key decides, not its text. signIn() never stores an empty token, so a
    // present key normally means an open session.
    const bool withToken = !withoutToken && state.contains(u"accessToken"_s);
    const QString token = JsonUtil::getString(state, u"accessToken"_s);

    QStringList pairs;
    // Writes the value between quotes without escaping it, so free text such as the device name
    // has to pass through uriComponent() first; a quote in it would end the value early.
    const auto pair = [&pairs](const QString &name, const QString &value) { pairs << name + u"=\""_s + value + u'"'; };
    pair(u"Client"_s, u"Tavolen"_s);
    pair(u"Device"_s, uriComponent(info->name));
    pair(u"DeviceId"_s, deviceId(info->idSource));
    pair(u"Version"_s, info->version);
    if (withToken)
        pair(u"Token"_s, token);
    // The parts are joined by bare commas, giving for example MediaBrowser
    // Client="...",Device="My%20PC",DeviceId="UEM=" and so on, with Token last when there is one.
    const QString authorization = u"MediaBrowser "_s + pairs.join(u',');
    setHeaderValue(h, u"Authorization"_s, authorization);
    if (isEmby()) {
        if (withToken)
            setHeaderValue(h, u"X-Emby-Token"_s, token);
        setHeaderValue(h, u"X-Emby-Authorization"_s, authorization);
    }
    setHeaders(h);
    return h;
}

QCoro::Task<HeaderMap> MediaBrowserDriver::buildHeaders()
{
    co_return makeHeaders(false);
}

QCoro::Task<HeaderMap> MediaBrowserDriver::buildHeaders(bool withoutToken)
{
    co_return makeHeaders(withoutToken);
}

// A stored but empty id comes back empty, not as "null". Ask hasUserId(), which rules out both
// cases, before building a path from this.
QString MediaBrowserDriver::userId() const
{
    const QJsonObject state = library().extendMap();
    const QJsonValue v = state.value(u"userId"_s);
    if (v.isUndefined() || v.isNull())
        return u"null"_s;
    return JsonUtil::toStr(v);
}

bool MediaBrowserDriver::hasUserId() const
{
    // Reads the state itself and not through userId(), whose "null" placeholder would pass as a
    // non-empty id.
    const QJsonValue v = library().extendMap().value(u"userId"_s);
    return !v.isUndefined() && !v.isNull() && !JsonUtil::toStr(v).isEmpty();
}

// Gives the log the technical reason and the caller a translated text that can be shown to the
// user.
QString MediaBrowserDriver::notSignedIn(const QString &operation) const
{
    logFailure(operation, u"no user id stored (not signed in); nothing sent"_s);
    return translate(u"library_not_signed_in"_s);
}

std::optional<QString> MediaBrowserDriver::accessToken() const
{
    const QJsonObject state = library().extendMap();
    if (!state.contains(u"accessToken"_s))
        return std::nullopt;
    return JsonUtil::getString(state, u"accessToken"_s);
}

ItemContext MediaBrowserDriver::itemContext() const
{
    return ItemContext{library().urlText(), library().idValue(), posterQuery, wideQuery};
}

namespace {
// An answer of 401: the token is no good (a cut transfer with that status line is no answer).
bool refusedToken(const HttpResponse &r)
{
    // An invalid response with an empty `error` is an HTTP error answer from the server; a filled
    // `error` means the exchange itself failed.
    return !r.valid && r.error.isEmpty() && r.status == 401;
}
} // namespace

QCoro::Task<MediaBrowserDriver::Sent> MediaBrowserDriver::send(HttpRequest request)
{
    const auto guard = keepAlive();
    // Passed as a copy, because the same request is needed again for the repeat; only the second
    // call may move it away.
    auto first = sendOnce(request);
    Sent sent = co_await std::move(first);
    if (!refusedToken(sent.response))
        co_return sent;
    AppLogger::error(u"token失效："_s + errorText(sent.response));
    // These two flags travel with the answer to httpFailure(): the first keeps it from logging
    // this 401 again, the second from starting another sign-in for it.
    sent.refusalLogged = true;
    sent.renewed = true;
    // Example: a request prepared at generation 3 is refused after another request's sign-in has
    // already finished. The number 3 shows that its token is older than that sign-in, so the new
    // token can be used without signing in again.
    auto renewing = renewLogin(sent.loginGeneration);
    if (!co_await std::move(renewing))
        co_return sent;
    auto again = sendOnce(std::move(request));
    Sent second = co_await std::move(again);
    // `refusalLogged` stays false here, so a second 401 is still logged by httpFailure(), while
    // `renewed` stops it from causing one more sign-in.
    second.renewed = true;
    co_return second;
}

QCoro::Task<bool> MediaBrowserDriver::renewLogin(quint64 preparedAt)
{
    const auto guard = keepAlive();
    // The callback holds a bare `this`; `guard` keeps it valid for as long as this coroutine
    // waits.
    auto renewing = m_loginFlight.renew(preparedAt, [this] { return login(); });
    co_return co_await std::move(renewing);
}

QCoro::Task<MediaBrowserDriver::Sent> MediaBrowserDriver::sendOnce(HttpRequest request)
{
    Sent sent;
    // The generation and the headers must be read with no co_await between them. If a sign-in
    // could finish in between, the number would not match the token in the headers, and a refusal
    // would be judged against the wrong sign-in.
    sent.loginGeneration = m_loginFlight.generation();
    HeaderMap headers = makeHeaders(false);
    // The request's own headers are applied last, so they take precedence over the built ones, for
    // example a Content-Type set by sendReport().
    for (auto it = request.headers.begin(); it != request.headers.end(); ++it)
        setHeaderValue(headers, it.key(), it.value());
    request.headers = headers;
    HttpClientPtr c = client();
    if (!c) {
        // The error text makes this count as a failed transfer and not as an answer, so send()
        // does not try to sign in for it.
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

MediaBrowserDriver::Failure MediaBrowserDriver::fromAnswer(const HttpResponse &response)
{
    // The empty payload type serves only to borrow the status mapping of DriverResult; a missing
    // message becomes an empty one.
    const DriverResult<NoData> r = DriverResult<NoData>::fromResponse(response.status, response.statusText);
    return Failure{r.code, r.message.value_or(QString()), r.cause};
}

MediaBrowserDriver::Failure MediaBrowserDriver::httpFailure(const QString &operation, const Sent &sent,
                                                            FailureStyle style)
{
    const HttpResponse &r = sent.response;
    const QString text = errorText(r);
    // A transfer that broke off carries no answer, whatever status line came before the break.
    const std::optional<int> status = r.error.isEmpty() ? r.status : std::nullopt;
    const bool unauthorized = status == 401;
    Failure f;
    if (style == FailureStyle::HttpMapping) {
        if (status == 400)
            AppLogger::error(u"请求参数异常："_s + text);
        else if (unauthorized && !sent.refusalLogged)
            AppLogger::error(u"token失效："_s + text);
        // For a broken transfer neither status nor status text is passed on, so the mapping cannot
        // report a status that the exchange never completed. The cause is taken from the response
        // itself, not from the mapped result.
        const DriverResult<NoData> mapped = DriverResult<NoData>::fromResponse(status,
                                                                               status ? r.statusText : QString());
        f = Failure{mapped.code, mapped.message.value_or(QString()), failureCauseOf(r)};
    } else {
        logFailure(operation, text);
        f = Failure{-1, text, failureCauseOf(r)};
    }
    // send() marks a 401 it has handled as renewed. Only an unmarked one starts a sign-in here,
    // and that runs in the background: the failure is returned without waiting for it and the
    // request is not repeated.
    if (unauthorized && !sent.renewed)
        onUnauthorized(sent.loginGeneration);
    return f;
}

MediaBrowserDriver::Failure MediaBrowserDriver::otherFailure(const QString &operation, const QString &error)
{
    // Masked before it is used at all, since the same text goes both to the log and into the
    // message the caller may show.
    const QString text = Redact::text(error);
    logFailure(operation, text);
    // An answer of a shape the driver cannot read.
    return Failure{-1, text, FailureCause::BadAnswer};
}

void MediaBrowserDriver::onUnauthorized(quint64 loginGeneration)
{
    // Join the sign-in that runs; a request prepared before the last one finished already has
    // its answer in the new token.
    if (!m_loginFlight.shouldStart(loginGeneration))
        return;
    // The task is dropped on purpose. It starts running at once, so login() has already called
    // begin() when this returns, and the next refused request finds a sign-in under way.
    [[maybe_unused]] auto started = runLogin(keepAlive(), this);
}

// --- sign-in, availability, summary ----------------------------------------------------------------

QCoro::Task<DriverResult<LibraryBean>> MediaBrowserDriver::login()
{
    const auto guard = keepAlive();
    // The value from begin() is held to the end of the coroutine, so it is released only after
    // recordResult() has stored the outcome. It is declared after `guard` and thus destroyed
    // before it, while the driver and its m_loginFlight still exist.
    const auto finished = m_loginFlight.begin();
    auto signing = signIn();
    DriverResult<LibraryBean> result = co_await std::move(signing);
    m_loginFlight.recordResult(result.success);
    co_return result;
}

// Takes no reference to the driver itself: call it through login(), which holds one and registers
// the sign-in with m_loginFlight.
QCoro::Task<DriverResult<LibraryBean>> MediaBrowserDriver::signIn()
{
    const QString name = driverName();
    // `detail` ends up in the user's message behind the translated text, `logText` in the log.
    // `rejected` drops the whole extend, not just the token.
    const auto failedLogin = [this, &name](const QString &detail, int code, bool rejected, const QString &logText,
                                           FailureCause cause = FailureCause::BadAnswer) {
        AppLogger::error(name + u" 登录失败 => "_s + logText);
        // Only the server's refusal ends the login state; a network failure keeps it.
        if (rejected)
            library().extend = std::nullopt;
        return DriverResult<LibraryBean>::fail(translate(u"login_fail"_s) + u',' + detail, code).because(cause);
    };

    HttpRequest request;
    request.method = "POST";
    request.url = loginPath();
    // Built without the token, because a renewed sign-in usually runs precisely when the stored
    // one has been refused.
    request.headers = makeHeaders(true);
    request.headers.insert(u"Content-Type"_s, u"application/json"_s);
    OrderedJson body = OrderedJson::object();
    body.insert(u"Username"_s, library().accountText());
    body.insert(u"Pw"_s, library().passwordText());
    if (isEmby())
        body.insert(u"Password"_s, library().passwordText());
    request.body = body.toJson();

    HttpClientPtr c = client();
    if (!c)
        co_return failedLogin(u"no HTTP client"_s, -1, false, u"no HTTP client"_s, FailureCause::Unknown);
    // Sent straight through the client. Going through send() would answer a 401 with another
    // sign-in, which would wait for the one running here.
    const HttpResponse answer = co_await c->send(std::move(request));
    if (!answer.valid) {
        const QString text = errorText(answer);
        // The server answered with an error status, which becomes the code. A 403 gives code 403
        // and ends the login state; a 500 gives code 500 and keeps it. A transfer that failed
        // falls through to code -1 and keeps it too.
        if (answer.status && answer.error.isEmpty()) {
            const bool rejected = *answer.status == 401 || *answer.status == 403;
            co_return failedLogin(Redact::text(QString::fromUtf8(answer.body)), *answer.status, rejected, text,
                                  failureCauseOf(answer));
        }
        co_return failedLogin(text, -1, false, text, failureCauseOf(answer));
    }
    // An answer without error but with another status, such as 204, opens no session; the stored
    // login state stays as it was.
    if (answer.status != 200) {
        if (isEmby())
            AppLogger::error(u"EmbyDriver 登录失败 => "_s + Redact::text(QString::fromUtf8(answer.body)));
        co_return DriverResult<LibraryBean>::fromResponse(answer.status, answer.statusText);
    }

    QJsonObject reply;
    std::optional<QString> newUserId;
    QString newToken;
    if (isEmby()) {
        const QJsonValue parsed = JsonUtil::parse(answer.body);
        if (!parsed.isObject())
            co_return failedLogin(u"the answer is not a JSON object"_s, -1, false,
                                  u"the answer is not a JSON object"_s);
        reply = parsed.toObject();
        // Absent and null are accepted here; only a value of another type fails, so "User": [] is
        // reported as not being an object. An absent user is caught by the check for id and token
        // below.
        for (const QString &key : {u"User"_s, u"SessionInfo"_s}) {
            const QJsonValue v = reply.value(key);
            if (!v.isUndefined() && !v.isNull() && !v.isObject()) {
                const QString e = u"\""_s + key + u"\" is not an object"_s;
                co_return failedLogin(e, -1, false, e);
            }
        }
        if (reply.value(u"User"_s).isObject()) {
            newUserId = JsonUtil::getString(reply.value(u"User"_s), u"Id"_s);
            newToken = JsonUtil::getString(reply, u"AccessToken"_s);
        }
    } else {
        reply = MediaBrowserRest::decodeMap(answer.body);
        if (reply.contains(u"User"_s)) {
            newUserId = JsonUtil::getValueByPath<QString>(reply, {u"User"_s, u"Id"_s});
            newToken = JsonUtil::getString(reply, u"AccessToken"_s);
        }
    }
    // Nothing has been stored up to here, so an unusable answer leaves the previous session in
    // place.
    if (!newUserId || newUserId->isEmpty() || newToken.isEmpty()) {
        // A sign-in page, a proxy's answer or "{}": no session was opened.
        const QString e = u"the answer holds no user id and access token"_s;
        co_return failedLogin(e, -1, false, e);
    }
    // Starts from the current map so that other entries in extend survive; only the two session
    // keys are replaced.
    QJsonObject state = library().extendMap();
    state.insert(u"userId"_s, *newUserId);
    state.insert(u"accessToken"_s, newToken);
    library().setExtendMap(state);
    // The token is taken out of a copy before logging; the rest still passes through the masking.
    QJsonObject logged = reply;
    logged.remove(u"AccessToken"_s);
    AppLogger::info(name + u" 登录成功 => "_s
                    + Redact::text(QString::fromUtf8(QJsonDocument(logged).toJson(QJsonDocument::Compact))));
    const auto save = [this] {
        // The callback is optional: without it the session lasts only as long as this library
        // record in memory.
        if (context().saveLibrary)
            context().saveLibrary(library());
    };
    // Both branches need makeHeaders(false) after the new state is set, since the headers stored
    // at the start of the sign-in carry no token. There is no co_await in between, so no other
    // request sees the state half updated.
    if (isEmby()) {
        save();
        makeHeaders(false);
    } else {
        makeHeaders(false);
        save();
    }
    co_return DriverResult<LibraryBean>::ok(library());
}

QCoro::Task<DriverResult<QVariant>> MediaBrowserDriver::checkAvailable()
{
    const auto guard = keepAlive();
    HttpRequest request;
    request.url = QString();
    // Uses the headers stored by the last makeHeaders() call and does not build new ones.
    request.headers = headers();
    HttpClientPtr c = client();
    HttpResponse answer;
    if (c)
        answer = co_await c->send(std::move(request));
    else
        answer.error = u"no HTTP client"_s;
    // Only a 200 counts as available; another valid answer is reported with its own status and
    // status text.
    if (answer.valid && answer.status == 200)
        co_return DriverResult<QVariant>::ok(true);
    if (answer.valid)
        co_return DriverResult<QVariant>::fromResponse(answer.status, answer.statusText);
    const QString text = errorText(answer);
    AppLogger::error(availabilityLogText() + text);
    // Drops the refused session, so later headers are built without its token until a sign-in
    // succeeds.
    if (answer.status == 401)
        library().extend = std::nullopt;
    co_return DriverResult<QVariant>::fail(text).because(failureCauseOf(answer));
}

// Asks two addresses one after the other. An error on either fails the whole summary, even when
// the first has already delivered the server name.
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
    // A valid answer that is empty or not a 200 is passed over: its fields keep their defaults and
    // the summary still succeeds. The counts below are treated the same way.
    if (s.response.status == 200 && !s.response.body.isEmpty())
        info.serverName = JsonUtil::getString(MediaBrowserRest::decodeMap(s.response.body), u"ServerName"_s);

    HttpRequest counts;
    counts.url = pathPrefix() + u"/Items/Counts"_s;
    const Sent c = co_await send(counts);
    if (!c.response.valid)
        co_return failure(errorText(c.response));
    if (c.response.status == 200 && !c.response.body.isEmpty()) {
        const QJsonObject m = MediaBrowserRest::decodeMap(c.response.body);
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

// Without a stored user id this would name the user "null", so hasUserId() has to be checked
// before the path is requested.
QString EmbyDriver::viewsPath() const
{
    return u"/emby/Users/"_s + userId() + u"/Views"_s;
}

QString JellyfinDriver::viewsPath() const
{
    return u"/Users/"_s + userId() + u"/items"_s;
}

// --- playing-session reports -------------------------------------------------------------------------

QCoro::Task<void> MediaBrowserDriver::sendReport(QString path, QByteArray body, bool logAnswer)
{
    const auto guard = keepAlive();
    HttpRequest request;
    request.method = "POST";
    // `path` is joined, not moved, because the failure log below still needs it.
    request.url = pathPrefix() + path;
    request.headers.insert(u"Content-Type"_s, u"application/json"_s);
    request.body = std::move(body);
    const Sent s = co_await send(request);
    // A failed report ends in the log: the task returns no value, so the caller is not told.
    if (!s.response.valid) {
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
    // A tick is 100 ns, so a microsecond makes ten: 1.5 s is 1,500,000 microseconds and goes out
    // as 15,000,000.
    body.insert(u"PositionTicks"_s, durationToTicks(position));
    body.insert(u"IsPaused"_s, true);
    body.insert(u"PlaySessionId"_s, playSessionId);
    return body.toJson();
}
} // namespace

QCoro::Task<> MediaBrowserDriver::report(PlaybackEvent event)
{
    // Audiobook events end here without a request; only the other media reach the server.
    if (event.media == PlaybackEvent::Media::Audiobook)
        co_return;
    const QString itemId = event.itemId.value_or(u"null"_s);
    const QString source = event.mediaSourceId.value_or(u"null"_s);
    switch (event.kind) {
    case PlaybackEvent::Kind::Start: {
        auto sending = reportPlaying(event.position, itemId, event.playSessionId, source);
        co_await std::move(sending);
        break;
    }
    // The three kinds share one address and differ in the event name. The paused flag is passed on
    // as the event carries it, not derived from the kind.
    case PlaybackEvent::Kind::Progress:
    case PlaybackEvent::Kind::Pause:
    case PlaybackEvent::Kind::Unpause: {
        auto sending = reportProgress(event.position, itemId, event.playSessionId, source,
                                      playbackEventName(event.kind), event.paused);
        co_await std::move(sending);
        break;
    }
    case PlaybackEvent::Kind::Stop: {
        auto sending = reportStopped(event.position, itemId, event.playSessionId, source);
        co_await std::move(sending);
        break;
    }
    }
}

QCoro::Task<void> MediaBrowserDriver::reportPlaying(std::chrono::microseconds position, QString itemId,
                                                    QString playSessionId, QString mediaSourceId)
{
    // Not a coroutine itself: the body is built at once and the task of sendReport() is handed on,
    // which owns its arguments and holds the driver.
    return sendReport(u"/Sessions/Playing"_s, pausedReportBody(position, itemId, playSessionId, mediaSourceId), false);
}

QCoro::Task<void> MediaBrowserDriver::reportProgress(std::chrono::microseconds position, QString itemId,
                                                     QString playSessionId, QString mediaSourceId, QString eventName,
                                                     bool paused)
{
    OrderedJson body = OrderedJson::object();
    body.insert(u"ItemId"_s, itemId);
    body.insert(u"MediaSourceId"_s, mediaSourceId);
    body.insert(u"EventName"_s, eventName);
    body.insert(u"PositionTicks"_s, durationToTicks(position));
    // Unlike the start and stopped reports, this one sends the real paused state.
    body.insert(u"IsPaused"_s, paused);
    body.insert(u"PlaySessionId"_s, playSessionId);
    // The last argument has the server's answer written to the debug log, for Jellyfin only.
    return sendReport(u"/Sessions/Playing/Progress"_s, body.toJson(), !isEmby());
}

QCoro::Task<void> MediaBrowserDriver::reportStopped(std::chrono::microseconds position, QString itemId,
                                                    QString playSessionId, QString mediaSourceId)
{
    return sendReport(u"/Sessions/Playing/Stopped"_s, pausedReportBody(position, itemId, playSessionId, mediaSourceId),
                      false);
}
