/*
 * Talks to a Tavolen Pro server over HTTP: signs in, browses libraries, builds details with
 * seasons and episodes, fetches play links and reports playback. Every request goes through send,
 * which pairs the answer with the login generation it was sent under; most answers then go to
 * readReply, which turns HTTP and JSON failures into one Reply. A 401 found there starts a login
 * in the background, while the call that met it still returns its failure. The shared state is the
 * token in the library's extend map, the headers built from it and m_loginFlight. A login must
 * store the token before it rebuilds the headers, because buildHeaders reads it from the library.
 */
#include "drivers/media_server/tavolenpro/tavolenprodriver.h"

#include "drivers/media_server/common/mediabrowseritems.h"

#include "core/i18n/translate.h"
#include "core/json/jsonutil.h"
#include "core/json/orderedjson.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "core/util/textformat.h"
#include "library/records/tavolenprorecords.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace TavolenProDetail {

// Qt reports a missing key as undefined and an explicit null as null; both count as no value here.
// An empty string, 0, false or an empty object does count as a value.
bool holdsValue(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    return !v.isUndefined() && !v.isNull();
}

// Both parameters are copied into the coroutine frame, so the shared pointer taken by value lives
// until login has finished, even after startLogin has returned. The result of the login is
// dropped; login does its own logging.
QCoro::Task<void> runBackgroundLogin(std::shared_ptr<TavolenProDriver> self, TavolenProDriver *driver)
{
    Q_UNUSED(self) // keeps the driver alive while the sign-in runs
    co_await driver->login();
}

// A filter row: "all" first, then one option per element that maps; others are skipped and logged.
template<typename Mapper>
FilterGroupBean optionRow(const QString &key, const QString &title, const QJsonArray &items, Mapper mapper,
                          const QString &driverName)
{
    FilterGroupBean row;
    row.key = key;
    row.title = title;
    row.options.append(OptionBean{QString(), translate(u"all"_s)});
    for (const QJsonValue &v : items) {
        std::optional<OptionBean> o = mapper(v);
        if (!o) {
            // Only the key is logged, not the element. One bad element costs one option, not the
            // row: for years [2024, "2023", null] the row holds "all", then 2024 and 2023, and the
            // null is logged.
            AppLogger::warning(driverName + u" getFilters => skipped a \""_s + key + u"\" option of the wrong shape"_s);
            continue;
        }
        row.options.append(*o);
    }
    return row;
}

// An option of an object element: its `valueKey` and `labelKey` as text.
auto objectOption(QString valueKey, QString labelKey)
{
    // The key names are captured by value because the lambda outlives this call and its
    // parameters. Only the shape of the element is tested here, so an object that lacks one of the
    // keys is not turned away by this check.
    return [valueKey, labelKey](const QJsonValue &v) -> std::optional<OptionBean> {
        if (!v.isObject())
            return std::nullopt;
        return OptionBean{JsonUtil::getString(v, valueKey), JsonUtil::getString(v, labelKey)};
    };
}

// Accepts text and numbers, since a list of years may hold either, and uses the same text as value
// and label. Booleans, nulls, arrays and objects give nullopt, which optionRow logs and skips.
std::optional<OptionBean> textOption(const QJsonValue &v)
{
    if (!v.isString() && !v.isDouble())
        return std::nullopt;
    const QString text = JsonUtil::toStr(v);
    return OptionBean{text, text};
}

} // namespace TavolenProDetail

using namespace TavolenProDetail;

TavolenProDriver::TavolenProDriver(DriverContext context, DriverServices services)
    : HttpDriver(std::move(context), services)
{
    initHttpClient();
    startHeaderBuild();
}

// Methods hold the result in a local across their co_await, so the driver can't be destroyed while
// a request is pending. weak_from_this doesn't throw when no shared_ptr owns the object, as in the
// constructor; the result is then null and keeps nothing alive.
std::shared_ptr<TavolenProDriver> TavolenProDriver::keepAlive()
{
    return weak_from_this().lock();
}

// Starts again from the base headers each time instead of patching the current ones, so an old
// authorization value can't linger. The header is added only when the extend map has a token.
// login awaits this after storing a new one.
QCoro::Task<HeaderMap> TavolenProDriver::buildHeaders()
{
    HeaderMap h = baseHeaders();
    const QJsonObject state = library().extendMap();
    if (state.contains(u"token"_s))
        setHeaderValue(h, u"authorization"_s, u"Bearer "_s + JsonUtil::toStr(state.value(u"token"_s)));
    setHeaders(h);
    co_return h;
}

QCoro::Task<TavolenProDriver::Sent> TavolenProDriver::send(HttpRequest request)
{
    Sent sent;
    // Read before the co_await, so it names the login state the request left under. Read
    // afterwards, it could already belong to a login that began while the request was pending, and
    // a 401 earned with the old token would be blamed on the new one.
    sent.loginGeneration = m_loginFlight.generation();
    sent.response = co_await HttpDriver::request(std::move(request));
    co_return sent;
}

// Several requests sent under one generation can each come back with a 401. The generation of the
// failed request lets m_loginFlight decide whether that failure still calls for a login.
void TavolenProDriver::startLogin(quint64 loginGeneration)
{
    if (!m_loginFlight.shouldStart(loginGeneration))
        return;
    // A QCoro task starts running when it is called and goes on after its Task object is
    // destroyed, so leaving this scope doesn't stop the login. Nothing here waits for it, and the
    // failed request is not sent again.
    [[maybe_unused]] auto started = runBackgroundLogin(keepAlive(), this);
}

// Logs by status and starts a login on 401 only; a 403 or 500 is just logged. Callers pass relogin
// as false where a 401 must not lead to another sign-in.
void TavolenProDriver::onHttpError(const Sent &sent, const QString &text, bool relogin)
{
    const std::optional<int> status = sent.response.status;
    if (status == 400) {
        AppLogger::error(u"请求参数异常："_s + text);
    } else if (status == 401) {
        AppLogger::error(u"token失效："_s + text);
        if (relogin)
            startLogin(sent.loginGeneration);
    } else {
        AppLogger::error(text);
    }
}

// Sorts an answer into three outcomes: ok with data, refused by the server, or failedWithError
// when the response is not valid. Failures of the last kind are logged before returning, so
// callers may answer with a bare failure. Test ok and not the code: a 200 with an empty body
// leaves here with code 200 and no data.
TavolenProDriver::Reply TavolenProDriver::readReply(const QString &operation, const Sent &sent, bool relogin)
{
    Reply r;
    const HttpResponse &a = sent.response;
    if (!a.valid) {
        const QString text = httpFailureText(a);
        // A transfer that broke off carries no answer, whatever status line came before the break.
        if (a.status && a.error.isEmpty()) {
            // This branch needs both a status and an empty error text. It is the only path from
            // here to a new login, so a 401 inside the JSON "code" of a 200 answer doesn't start
            // one.
            onHttpError(sent, text, relogin);
            r.code = *a.status;
            r.message = a.statusText.isEmpty() ? std::nullopt : std::optional(a.statusText);
            r.failedWithError = true;
            return r;
        }
        logFailure(operation, text);
        r.message = text;
        r.failedWithError = true;
        return r;
    }
    if (a.status != 200 || a.body.isEmpty()) {
        // A valid answer can still have a status other than 200: a 204 gives code 204, and an
        // answer with no status at all gives -1.
        r.code = a.status.value_or(-1);
        // A 200 without a body has no status text worth showing.
        if (a.status != 200 && !a.statusText.isEmpty())
            r.message = a.statusText;
        return r;
    }
    const QJsonValue parsed = JsonUtil::parse(a.body);
    // Arrays, plain values and text that doesn't parse to an object all end here, with code and
    // message left at their defaults.
    if (!parsed.isObject()) {
        logFailure(operation, u"the answer is not a JSON object"_s);
        return r;
    }
    const QJsonObject body = parsed.toObject();
    const int code = JsonUtil::toInt(body.value(u"code"_s));
    // Success needs both code 0 and a data value. {"code":0,"data":null} is a refusal and gets -1
    // below, so that it can't be mistaken for success, while {"code":0,"data":{}} passes.
    if (code == 0 && holdsValue(body, u"data"_s)) {
        r.ok = true;
        r.code = 0;
        r.data = body.value(u"data"_s);
        return r;
    }
    // A refusal without a code of its own still is one.
    r.code = code == 0 ? -1 : code;
    // The server's message may be shown to the user, so it is reduced to plain text and cut to the
    // same limit as the login texts. An empty one leaves the message unset.
    const QString msg = plainTextExcerpt(JsonUtil::toStr(body.value(u"msg"_s)), kLoginTextLimit);
    if (!msg.isEmpty())
        r.message = msg;
    return r;
}

// --- sign-in and summary ---------------------------------------------------------------------------

QCoro::Task<DriverResult<LibraryBean>> TavolenProDriver::login()
{
    using R = DriverResult<LibraryBean>;
    // Locals are destroyed in reverse order. With the guard declared before the login flight's
    // object, that object goes first, while the driver and its m_loginFlight still exist.
    const auto guard = keepAlive();
    const auto finished = m_loginFlight.begin();
    // Logs the full text but returns only the detail behind the translated prefix. With rejected
    // set, the whole extend map is dropped, not just the token.
    const auto failedLogin = [this](const QString &logText, const QString &detail, int code, bool rejected) {
        AppLogger::error(u"Tavolen Pro 登录失败 => "_s + logText);
        // Only the server's refusal ends the login state; a network failure keeps it.
        if (rejected)
            library().extend = std::nullopt;
        return R::fail(translate(u"login_fail"_s) + u',' + detail, code);
    };

    HttpRequest request;
    request.method = "POST";
    request.url = u"/api/auth/login"_s;
    request.headers.insert(u"Content-Type"_s, u"application/json"_s);
    OrderedJson body = OrderedJson::object();
    body.insert(u"username"_s, library().accountText());
    body.insert(u"password"_s, library().passwordText());
    request.body = body.toJson();
    const Sent s = co_await send(std::move(request));
    const HttpResponse &a = s.response;
    if (!a.valid) {
        const QString text = httpFailureText(a);
        if (a.status && a.error.isEmpty()) {
            // Only 401 and 403 count as a refusal of the account. A 500, for example, is reported
            // with its code but leaves the stored token in place.
            const bool rejected = *a.status == 401 || *a.status == 403;
            // The body is redacted before it is shortened, so the redaction sees the whole text
            // and not a secret cut in half. If nothing remains, the status text stands in.
            QString detail = plainTextExcerpt(Redact::text(QString::fromUtf8(a.body)), kLoginTextLimit);
            if (detail.isEmpty())
                detail = a.statusText;
            co_return failedLogin(text, detail, *a.status, rejected);
        }
        co_return failedLogin(text, plainTextExcerpt(text, kLoginTextLimit), -1, false);
    }
    const Reply reply = readReply(u"login"_s, s, false);
    if (!reply.ok) {
        // A 200 with a body carries the server's own message and code. This path doesn't go
        // through failedLogin, so a refusal inside the JSON leaves the extend map as it was.
        if (a.status == 200 && !a.body.isEmpty())
            co_return R::fail(reply.message, reply.code);
        co_return R::fromResponse(a.status, a.status == 200 ? QString() : a.statusText);
    }
    const QString token = JsonUtil::getString(JsonUtil::toMap(reply.data), u"token"_s);
    if (token.isEmpty()) {
        const QString e = u"the answer holds no token"_s;
        co_return failedLogin(e, e, -1, false);
    }
    // The map is read, changed and written back whole, so other entries stored beside the token
    // survive.
    QJsonObject state = library().extendMap();
    state.insert(u"token"_s, token);
    library().setExtendMap(state);
    AppLogger::info(u"Tavolen Pro 登录成功 => "_s + library().nameText());
    // Must follow setExtendMap, because the new authorization value is read from the library. It
    // is awaited so that the headers are in place before login reports success.
    co_await buildHeaders();
    // The callback is optional. It runs after the token is stored, so the saved library contains
    // it.
    if (context().saveLibrary)
        context().saveLibrary(library());
    co_return R::ok(library());
}

// Checks the answer itself instead of calling readReply, so a 401 here doesn't start a login.
// Every failure comes back without a text or code.
QCoro::Task<DriverResult<ServerInfoBean>> TavolenProDriver::getServerSummary()
{
    using R = DriverResult<ServerInfoBean>;
    const auto guard = keepAlive();
    HttpRequest request;
    request.url = u"/api/home/summary"_s;
    const Sent s = co_await send(std::move(request));
    if (!s.response.valid) {
        AppLogger::error(u"Tavolen Pro 获取统计失败 => "_s + httpFailureText(s.response));
        co_return R::fail();
    }
    if (s.response.status != 200 || s.response.body.isEmpty())
        co_return R::fail();
    const QJsonObject body = JsonUtil::toMap(JsonUtil::parse(s.response.body));
    const QJsonObject data = JsonUtil::getMap(body, u"data"_s);
    // Stricter than readReply: an empty data object is a failure here, since it would otherwise be
    // shown as a server with no films or series.
    if (JsonUtil::toInt(body.value(u"code"_s)) != 0 || data.isEmpty())
        co_return R::fail();
    ServerInfoBean info;
    info.serverName = library().nameText();
    info.movieCount = JsonUtil::getInt(data, u"total_movies"_s);
    info.seriesCount = JsonUtil::getInt(data, u"total_tv"_s);
    co_return R::ok(info);
}

// --- browsing ----------------------------------------------------------------------------------------

QCoro::Task<DriverResult<QList<CategoryBean>>> TavolenProDriver::getVideoLibraries()
{
    using R = DriverResult<QList<CategoryBean>>;
    const auto guard = keepAlive();
    HttpRequest request;
    request.url = u"/api/media-libraries"_s;
    const Sent s = co_await send(std::move(request));
    const Reply reply = readReply(u"getVideoLibraries"_s, s, true);
    if (!reply.ok)
        co_return R::fail(reply.message, reply.code);
    QList<CategoryBean> out;
    for (const QJsonValue &v : JsonUtil::getList(JsonUtil::toMap(reply.data), u"list"_s)) {
        if (!v.isObject()) {
            AppLogger::warning(driverName() + u" getVideoLibraries => skipped a library of the wrong shape"_s);
            continue;
        }
        out.append(TavolenProRecords::category(v));
    }
    co_return R::ok(out);
}

// Offers the filters the server names for this library, then a fixed sort row and order row. The
// row keys are the server's query names: getLatestVideos sends "sort" and "sort_order" with values
// taken from the same set.
QCoro::Task<DriverResult<QList<FilterGroupBean>>> TavolenProDriver::getFilters(CategoryBean category)
{
    using R = DriverResult<QList<FilterGroupBean>>;
    const auto guard = keepAlive();
    HttpRequest request;
    request.url = u"/api/media-libraries/"_s + category.id + u"/filters"_s;
    const Sent s = co_await send(std::move(request));
    if (s.response.valid && (s.response.status != 200 || s.response.body.isEmpty()))
        co_return R::fail(s.response.status == 200 ? std::nullopt : std::optional(s.response.statusText),
                          s.response.status.value_or(-1));
    const Reply reply = readReply(u"getFilters"_s, s, true);
    // readReply has already logged this error, so the caller gets a plain failure without its
    // text. Refusals by the server do pass on message and code.
    if (reply.failedWithError)
        co_return R::fail();
    if (!reply.ok)
        co_return R::fail(reply.message, reply.code);

    // Each server row depends on its key being present. A key with an empty list still yields a
    // row, holding "all" alone.
    const QJsonObject filters = JsonUtil::getValueByPath<QJsonObject>(reply.data, {u"filters"_s});
    const QString name = driverName();
    QList<FilterGroupBean> rows;
    if (filters.contains(u"media_types"_s))
        rows.append(optionRow(u"type"_s, u"类型"_s, JsonUtil::getList(filters, u"media_types"_s), textOption, name));
    if (filters.contains(u"genres"_s))
        rows.append(optionRow(u"genre_id"_s, u"分类"_s, JsonUtil::getList(filters, u"genres"_s),
                              objectOption(u"id"_s, u"genre_zh"_s), name));
    if (filters.contains(u"years"_s))
        rows.append(optionRow(u"year"_s, u"年份"_s, JsonUtil::getList(filters, u"years"_s), textOption, name));
    if (filters.contains(u"regions"_s))
        rows.append(optionRow(u"region"_s, u"地区"_s, JsonUtil::getList(filters, u"regions"_s),
                              objectOption(u"code"_s, u"region_zh"_s), name));

    // The sort and order rows don't depend on the answer. They are present even when the server
    // names no filters, and they have no "all" option.
    FilterGroupBean sort;
    sort.key = u"sort"_s;
    sort.title = translate(u"sort"_s);
    sort.options = {OptionBean{u"created_at"_s, translate(u"sort_date_created"_s)},
                    OptionBean{u"release_date"_s, translate(u"sort_release_date"_s)},
                    OptionBean{u"last_played"_s, u"播放时间"_s}, OptionBean{u"play_count"_s, u"播放次数"_s}};
    rows.append(sort);
    FilterGroupBean order;
    order.key = u"sort_order"_s;
    order.title = translate(u"order"_s);
    order.options = {OptionBean{u"asc"_s, translate(u"order_ascending"_s)},
                     OptionBean{u"desc"_s, translate(u"order_descending"_s)}};
    rows.append(order);
    co_return R::ok(rows);
}

// Builds the short form of an item for lists. It has no groups; seasons, episodes and people are
// added only by getVideoDetail.
VideoBean TavolenProDriver::mediaItem(const QJsonObject &item) const
{
    VideoBean v;
    v.libraryId = library().idValue();
    v.id = JsonUtil::getString(item, u"id"_s);
    v.name = JsonUtil::getString(item, u"title"_s);
    v.overview = JsonUtil::getString(item, u"overview"_s);
    v.date = JsonUtil::getString(item, u"release_date"_s);
    v.year = v.date;
    v.type = normalizeMediaType(JsonUtil::getString(item, u"type"_s));
    v.cover = JsonUtil::getString(item, u"poster_path"_s);
    v.groupIndex = 0;
    v.playIndex = 0;
    v.unplayedCount = 0;
    return v;
}

QCoro::Task<DriverResult<VideoPageBean>> TavolenProDriver::getVideoList(CategoryBean category, int page,
                                                                        FilterMap filter)
{
    using R = DriverResult<VideoPageBean>;
    const auto guard = keepAlive();
    HttpRequest request;
    request.url = u"/api/media-libraries/"_s + category.id + u"/media"_s;
    request.query.append({u"page"_s, QString::number(page)});
    request.query.append({u"page_size"_s, QString::number(kPageSize)});
    // Filter entries go into the query unchanged, so their keys must be names the server knows.
    // They are appended after page and page_size and don't replace them.
    for (auto it = filter.begin(); it != filter.end(); ++it)
        request.query.append({it.key(), it.value()});
    const Sent s = co_await send(std::move(request));
    const Reply reply = readReply(u"getVideoList"_s, s, true);
    if (reply.failedWithError)
        co_return R::fail();
    if (!reply.ok)
        co_return R::fail(reply.message, reply.code);
    const QJsonObject data = JsonUtil::toMap(reply.data);
    VideoPageBean out;
    for (const QJsonValue &v : JsonUtil::getList(data, u"list"_s)) {
        if (!v.isObject()) {
            AppLogger::warning(driverName() + u" getVideoList => skipped an item of the wrong shape"_s);
            continue;
        }
        out.items.append(mediaItem(v.toObject()));
    }
    // This is the server's count and not the number of items kept. If 2 of 30 items on a page are
    // skipped for their shape, the total stays as sent.
    out.total = JsonUtil::getInt64(data, u"total"_s);
    co_return R::ok(out);
}

// Asks getVideoList for page 1, newest first, so the result holds at most what the server returns
// for one page. Logging and the login after a 401 come from there as well.
QCoro::Task<DriverResult<QList<VideoBean>>> TavolenProDriver::getLatestVideos(CategoryBean category)
{
    using R = DriverResult<QList<VideoBean>>;
    const auto guard = keepAlive();
    FilterMap newest;
    newest.insert(u"sort"_s, u"created_at"_s);
    newest.insert(u"sort_order"_s, u"desc"_s);
    const DriverResult<VideoPageBean> page = co_await getVideoList(std::move(category), 1, newest);
    if (page.success && page.data)
        co_return R::ok(page.data->items);
    co_return R::failedAs(page);
}

QCoro::Task<DriverResult<QList<VideoBean>>> TavolenProDriver::searchVideo(CancelTokenPtr, QString)
{
    co_return DriverResult<QList<VideoBean>>::ok({});
}

// --- detail ------------------------------------------------------------------------------------------

QCoro::Task<DriverResult<VideoBean>> TavolenProDriver::getVideoDetail(VideoBean video)
{
    using R = DriverResult<VideoBean>;
    const auto guard = keepAlive();
    HttpRequest request;
    request.url = u"/api/media/"_s + video.id;
    const Sent s = co_await send(std::move(request));
    const HttpResponse &a = s.response;
    if (!a.valid) {
        const QString text = httpFailureText(a);
        logFailure(u"getVideoDetail"_s, text);
        co_return R::fail(text);
    }
    if (a.status != 200 || a.body.isEmpty())
        co_return R::fromResponse(a.status, a.status == 200 ? QString() : a.statusText);
    const Reply reply = readReply(u"getVideoDetail"_s, s, false);
    if (!reply.ok)
        co_return R::fail(reply.message, reply.code);

    const QJsonObject data = JsonUtil::toMap(reply.data);
    const QJsonValue type = data.value(u"type"_s);
    // A missing or null type is let through and handled as not a movie, which leads to a request
    // for seasons. A number or an object fails the whole detail.
    if (!type.isUndefined() && !type.isNull() && !type.isString()) {
        const QString e = u"\"type\" is not text"_s;
        logFailure(u"getVideoDetail"_s, e);
        co_return R::fail(e);
    }
    // "Movie" in any letter case is a movie, for the detail as for the player.
    const bool movie = type.toString().compare(u"movie"_s, Qt::CaseInsensitive) == 0;
    VideoBean v;
    v.libraryId = library().idValue();
    v.id = JsonUtil::toStr(data.value(u"id"_s));
    v.name = JsonUtil::toStr(data.value(u"title"_s));
    v.overview = JsonUtil::toStr(data.value(u"overview"_s));
    // The fixed spelling matters: getPlayLinks compares the type with "Movie" exactly, so "movie"
    // or "MOVIE" from the server has to become "Movie" here.
    v.type = movie ? u"Movie"_s : normalizeMediaType(type.toString());
    v.genres = TavolenProRecords::genres(data.value(u"genres"_s));
    v.date = JsonUtil::toStr(data.value(u"release_date"_s));
    QStringList countries;
    for (const QJsonValue &c : JsonUtil::toList(data.value(u"origin_country"_s)))
        countries << JsonUtil::toStr(c);
    v.area = countries.join(u',');
    v.language = JsonUtil::toStr(data.value(u"language"_s));
    v.cover = JsonUtil::toStr(data.value(u"poster_path"_s));
    v.thumb = JsonUtil::toStr(data.value(u"backdrop_path"_s));
    v.year = QString();
    v.rating = JsonUtil::toStr(data.value(u"vote_average"_s));
    v.groupIndex = 0;
    v.playIndex = 0;
    v.unplayedCount = 0;
    QList<DirectorBean> directors;
    for (const QJsonValue &p : JsonUtil::toList(data.value(u"directors"_s)))
        directors.append(TavolenProRecords::director(p));
    v.directors = directors;
    QList<ActorBean> actors;
    for (const QJsonValue &p : JsonUtil::toList(data.value(u"actors"_s)))
        actors.append(TavolenProRecords::actor(p));
    v.actors = actors;

    if (movie) {
        // A movie has no seasons, so it gets one group with one entry to give the player the same
        // structure as a series. Its id "0" is never sent as episode_id, since getPlayLinks leaves
        // that out for movies.
        VideoPlayBean entry;
        entry.name = translate(u"original_quality"_s);
        entry.id = u"0"_s;
        entry.overview = JsonUtil::toStr(data.value(u"overview"_s));
        entry.cover = JsonUtil::toStr(data.value(u"backdrop_path"_s));
        entry.premiereDate = JsonUtil::toStr(data.value(u"release_date"_s));
        VideoGroupBean group;
        group.name = translate(u"default_filter"_s);
        group.episodes = {entry};
        v.groups = QList<VideoGroupBean>{group};
    } else {
        // Uses the id from the answer, not the one passed in. This is one request for the seasons
        // plus one for each season, made in turn: 3 seasons mean 4 requests.
        v.groups = co_await getSeasons(v.id);
    }
    co_return R::ok(v);
}

// Returns nullopt for any failure and a list, possibly empty, when the server sent one. Both
// callers treat nullopt as an empty list, so the difference shows only in the log.
QCoro::Task<std::optional<QJsonArray>> TavolenProDriver::fetchList(QString operation, QString path)
{
    const auto guard = keepAlive();
    HttpRequest request;
    request.url = path;
    const Sent s = co_await send(std::move(request));
    if (!s.response.valid) {
        // Called for its side effects; the Reply is dropped because the caller only needs to know
        // that there is no list.
        readReply(operation, s, true); // logs, and signs in again on a 401
        co_return std::nullopt;
    }
    if (s.response.status != 200)
        co_return std::nullopt;
    const QJsonObject data = JsonUtil::getMap(JsonUtil::parse(s.response.body), u"data"_s);
    // Tells an absent or null list from an empty one: {"list":[]} gives an empty array, {} gives
    // nullopt.
    if (!holdsValue(data, u"list"_s))
        co_return std::nullopt;
    co_return JsonUtil::getList(data, u"list"_s);
}

QCoro::Task<QList<VideoGroupBean>> TavolenProDriver::getSeasons(QString mediaId)
{
    // This guard also covers getEpisodes, which takes none of its own and is awaited inside the
    // loop.
    const auto guard = keepAlive();
    QList<VideoGroupBean> out;
    const std::optional<QJsonArray> list = co_await fetchList(u"getSeasons"_s,
                                                              u"/api/media/"_s + mediaId + u"/seasons"_s);
    for (const QJsonValue &season : list.value_or(QJsonArray())) {
        if (!season.isObject()) {
            AppLogger::warning(driverName() + u" getSeasons => skipped a season of the wrong shape"_s);
            continue;
        }
        VideoGroupBean group;
        const QString seasonId = JsonUtil::getString(season, u"id"_s);
        // Awaited one season at a time, which keeps the groups in the server's order. If the
        // episodes can't be fetched the season stays in the list with no episodes.
        group.episodes = co_await getEpisodes(mediaId, seasonId);
        group.name = JsonUtil::getString(season, u"name"_s);
        out.append(group);
    }
    co_return out;
}

QCoro::Task<QList<VideoPlayBean>> TavolenProDriver::getEpisodes(QString mediaId, QString seasonId)
{
    QList<VideoPlayBean> out;
    const std::optional<QJsonArray> list = co_await fetchList(u"getEpisodes"_s, u"/api/media/"_s + mediaId
                                                                                    + u"/seasons/"_s + seasonId
                                                                                    + u"/episodes"_s);
    for (const QJsonValue &episode : list.value_or(QJsonArray())) {
        if (!episode.isObject()) {
            AppLogger::warning(driverName() + u" getEpisodes => skipped an episode of the wrong shape"_s);
            continue;
        }
        out.append(TavolenProRecords::episode(episode));
    }
    co_return out;
}

// --- play links and the play log ---------------------------------------------------------------------

QCoro::Task<VideoPlayBean> TavolenProDriver::getPlayLinks(bool movie, QString mediaId, VideoPlayBean entry)
{
    const auto guard = keepAlive();
    HttpRequest request;
    request.url = u"/api/playback/"_s + mediaId;
    // The path names only the media, so a series needs episode_id to pick the episode.
    if (!movie)
        request.query.append({u"episode_id"_s, entry.id});
    const Sent s = co_await send(std::move(request));
    if (!s.response.valid) {
        logFailure(u"getPlayLinks"_s, httpFailureText(s.response));
        co_return entry;
    }
    if (s.response.status != 200 || s.response.body.isEmpty())
        co_return entry;
    const QJsonObject body = JsonUtil::toMap(JsonUtil::parse(s.response.body));
    if (JsonUtil::toInt(body.value(u"code"_s)) != 0 || !holdsValue(body, u"data"_s))
        co_return entry;
    const QJsonObject data = JsonUtil::toMap(body.value(u"data"_s));
    if (!holdsValue(data, u"files"_s))
        co_return entry;
    const QString base = library().urlText();
    QList<PlayLinkBean> links;
    for (const QJsonValue &file : JsonUtil::toList(data.value(u"files"_s))) {
        if (!file.isObject()) {
            AppLogger::warning(driverName() + u" getPlayLinks => skipped a file of the wrong shape"_s);
            continue;
        }
        PlayLinkBean link;
        link.name = JsonUtil::getString(file, u"name"_s);
        link.id = JsonUtil::getString(file, u"id"_s);
        // The library's address and the file's url are joined as they are, with no separator added
        // or removed.
        link.url = base + JsonUtil::getString(file, u"url"_s);
        link.path = JsonUtil::getString(file, u"path"_s);
        links.append(link);
    }
    // Replaces the links the entry had, even when no file was usable; an empty "files" list
    // therefore clears them.
    entry.links = links;
    co_return entry;
}

// Reduces the item to what the request needs. The comparison is case-sensitive, and any type other
// than "Movie" is asked for as an episode with the entry's id.
QCoro::Task<VideoPlayBean> TavolenProDriver::getPlayLinks(VideoBean item, VideoPlayBean entry)
{
    auto asking = getPlayLinks(item.type == u"Movie"_s, item.id, std::move(entry));
    co_return co_await std::move(asking);
}

// Translates a playback event into the words and units of the server's play log. Events for media
// other than video are dropped without a request.
QCoro::Task<> TavolenProDriver::report(PlaybackEvent event)
{
    if (event.media != PlaybackEvent::Media::Video)
        co_return;
    QString status;
    switch (event.kind) {
    case PlaybackEvent::Kind::Start:
        status = u"start"_s;
        break;
    case PlaybackEvent::Kind::Progress:
        status = u"playing"_s;
        break;
    case PlaybackEvent::Kind::Pause:
        status = u"pause"_s;
        break;
    case PlaybackEvent::Kind::Unpause:
        status = u"resume"_s;
        break;
    case PlaybackEvent::Kind::Stop:
        status = u"stop"_s;
        break;
    }
    // The conversion cuts off fractions instead of rounding: 1,999,999 microseconds become 1
    // second.
    const auto seconds = [](std::chrono::microseconds d) {
        return std::chrono::duration_cast<std::chrono::seconds>(d).count();
    };
    // The ids are text in the event but go into the body as 64-bit numbers. An event without an
    // item id is converted from an empty string.
    const qint64 mediaId = JsonUtil::toInt64(QJsonValue(event.videoId));
    const qint64 episodeId = JsonUtil::toInt64(QJsonValue(event.itemId.value_or(QString())));
    auto sending = reportPlayLog(seconds(event.duration), episodeId, status, mediaId, seconds(event.position));
    co_await std::move(sending);
}

// Sends one play log entry. A failed transfer is only logged and the caller learns nothing of it,
// so playback goes on. The body of the answer is not read, and a 401 doesn't start a login.
QCoro::Task<> TavolenProDriver::reportPlayLog(qint64 duration, qint64 episodeId, QString status, qint64 mediaId,
                                              qint64 position)
{
    const auto guard = keepAlive();
    HttpRequest request;
    request.method = "POST";
    request.url = u"/api/playlog"_s;
    request.headers.insert(u"Content-Type"_s, u"application/json"_s);
    OrderedJson body = OrderedJson::object();
    body.insert(u"media_id"_s, mediaId);
    body.insert(u"episode_id"_s, episodeId);
    body.insert(u"position"_s, position);
    body.insert(u"duration"_s, duration);
    body.insert(u"status"_s, status);
    request.body = body.toJson();
    const Sent s = co_await send(std::move(request));
    if (!s.response.valid)
        logFailure(u"reportPlayLog"_s, httpFailureText(s.response));
}
