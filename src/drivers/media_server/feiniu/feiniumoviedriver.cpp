#include "drivers/media_server/feiniu/feiniumoviedriver.h"

#include "drivers/media_server/common/mediabrowseritems.h"

#include "core/i18n/translate.h"
#include "core/json/jsonutil.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "core/settings/settingservice.h"
#include "core/async/background.h"
#include "core/util/md5hex.h"
#include "core/util/textformat.h"
#include "core/util/textformat.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRandomGenerator>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString kFeiNiuLoginPath = u"/v/api/v1/login"_s;
constexpr int kFeiNiuPageSize = 30;

bool feiNiuHasValue(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    return !v.isUndefined() && !v.isNull();
}

// A refusal of the sign-in itself: the stored token and password are no good.
bool feiNiuAuthRejected(const HttpResponse &r)
{
    return r.error.isEmpty() && (r.status == 401 || r.status == 403);
}

} // namespace

// --- construction, headers, signature -------------------------------------------------------------

FeiNiuMovieDriver::FeiNiuMovieDriver(DriverContext context, DriverServices services)
    : HttpDriver(std::move(context), services)
{
    initHttpClient();
    startHeaderBuild();
}

std::shared_ptr<FeiNiuMovieDriver> FeiNiuMovieDriver::keepAlive()
{
    return weak_from_this().lock();
}

HeaderMap FeiNiuMovieDriver::makeHeaders()
{
    HeaderMap h;
    setHeaderValue(h, u"User-Agent"_s, userAgent());
    const QMap<QString, QString> own = library().headerMap();
    for (auto it = own.begin(); it != own.end(); ++it)
        setHeaderValue(h, it.key(), it.value());
    const QJsonObject extend = library().extendMap();
    if (extend.contains(u"token"_s)) {
        const QString token = JsonUtil::toStr(extend.value(u"token"_s));
        setHeaderValue(h, u"Authorization"_s, token);
        setHeaderValue(h, u"Cookie"_s,
                       u"Trim-MC-token="_s + token + u"; LastLoginUsername="_s + library().accountText());
    }
    setHeaderValue(h, u"X-Trim-Client"_s, u"web"_s);
    setHeaderValue(h, u"X-Trim-Client-Version"_s, u"608"_s);
    setHeaders(h);
    return h;
}

QCoro::Task<HeaderMap> FeiNiuMovieDriver::buildHeaders()
{
    co_return makeHeaders();
}

QString FeiNiuMovieDriver::randomNonce()
{
    return QString::number(QRandomGenerator::global()->bounded(100000, 1000000));
}

QByteArray FeiNiuMovieDriver::payloadText(const Data &data, const QByteArray &method)
{
    if (method == "GET") {
        const Query *query = std::get_if<Query>(&data);
        if (!query)
            return {};
        QStringList pairs;
        for (const auto &[key, value] : *query)
            pairs << key + u'=' + value;
        return pairs.join(u'&').toUtf8();
    }
    const OrderedJson *body = std::get_if<OrderedJson>(&data);
    return body ? body->toJson() : QByteArray();
}

QString FeiNiuMovieDriver::signOf(const QString &secret, const QString &appKey, const QString &path,
                                  const QString &nonce, qint64 timestampMs, const QByteArray &payload)
{
    const QStringList parts{secret, path, nonce, QString::number(timestampMs), md5Hex(QString::fromUtf8(payload)),
                            appKey};
    return md5Hex(parts.join(u'_'));
}

QString FeiNiuMovieDriver::signRequest(const QString &path, const Data &data, const QByteArray &method) const
{
    SettingService *settings = services().settings;
    const QString secret = settings ? settings->feiNiuSignSecret() : QString();
    const QString appKey = settings ? settings->feiNiuAppKey() : QString();
    const QString nonce = randomNonce();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString sign = signOf(secret, appKey, path, nonce, now, payloadText(data, method));
    return u"nonce="_s + nonce + u"&timestamp="_s + QString::number(now) + u"&sign="_s + sign;
}

QCoro::Task<QString> FeiNiuMovieDriver::readSigningSettings()
{
    if (SettingService *settings = services().settings) {
        // Both values come from the credential store, read once per run.
        auto secret = settings->getFeiNiuSignSecret();
        co_await std::move(secret);
        auto appKey = settings->getFeiNiuAppKey();
        co_await std::move(appKey);
    }
    co_return missingSetting();
}

QString FeiNiuMovieDriver::missingSetting() const
{
    SettingService *settings = services().settings;
    for (const auto &[key, value] :
         {std::pair{u"feiniu_sign_secret"_s, settings ? settings->feiNiuSignSecret() : QString()},
          std::pair{u"feiniu_app_key"_s, settings ? settings->feiNiuAppKey() : QString()}}) {
        if (value.isEmpty())
            return translate(u"feiniu_setting_missing"_s, {{u"name"_s, translate(key)}});
    }
    return {};
}

// --- the signed request and its reply -------------------------------------------------------------

namespace {
// The server's word that the token is no longer valid: HTTP 401, or reply code -2.
bool feiNiuRefusedToken(const HttpResponse &r)
{
    if (!r.valid)
        return r.error.isEmpty() && r.status == 401;
    if (r.status != 200 || r.body.isEmpty())
        return false;
    const QJsonObject reply = JsonUtil::toMap(JsonUtil::parse(r.body));
    return reply.contains(u"code"_s) && JsonUtil::toInt(reply.value(u"code"_s)) == -2;
}
} // namespace

QCoro::Task<FeiNiuMovieDriver::Sent> FeiNiuMovieDriver::request(QString path, QByteArray method, Data data,
                                                                CancelTokenPtr cancel)
{
    const auto guard = keepAlive();
    auto first = requestOnce(path, method, data, cancel);
    Sent sent = co_await std::move(first);
    if (path == kFeiNiuLoginPath || !feiNiuRefusedToken(sent.response))
        co_return sent;
    if (!sent.response.valid)
        AppLogger::error(u"token失效："_s + httpFailureText(sent.response));
    sent.renewed = true;
    auto renewing = renewLogin(sent.loginGeneration);
    if (!co_await std::move(renewing))
        co_return sent;
    // Signed again: a new nonce and time, and the new token in the headers.
    auto again = requestOnce(std::move(path), std::move(method), std::move(data), std::move(cancel));
    Sent second = co_await std::move(again);
    second.renewed = true;
    if (!second.response.valid && feiNiuRefusedToken(second.response))
        AppLogger::error(u"token失效："_s + httpFailureText(second.response));
    co_return second;
}

QCoro::Task<bool> FeiNiuMovieDriver::renewLogin(quint64 preparedAt)
{
    const auto guard = keepAlive();
    auto renewing = m_loginFlight.renew(preparedAt, [this] { return login(); });
    co_return co_await std::move(renewing);
}

QCoro::Task<FeiNiuMovieDriver::Sent> FeiNiuMovieDriver::requestOnce(QString path, QByteArray method, Data data,
                                                                    CancelTokenPtr cancel)
{
    const auto guard = keepAlive();
    auto reading = readSigningSettings();
    const QString missing = co_await std::move(reading);
    Sent sent;
    sent.loginGeneration = m_loginFlight.generation();
    if (!missing.isEmpty()) {
        sent.response.error = missing;
        co_return sent;
    }
    HttpClientPtr c = client();
    if (!c) {
        sent.response.error = u"no HTTP client"_s;
        co_return sent;
    }
    HttpRequest r;
    r.method = method == "GET" ? QByteArray("GET") : QByteArray("POST");
    r.url = path;
    r.headers = makeHeaders();
    setHeaderValue(r.headers, u"Authx"_s, signRequest(path, data, r.method));
    if (r.method == "GET") {
        if (const Query *query = std::get_if<Query>(&data))
            for (const auto &[key, value] : *query)
                r.query.append({key, value});
    } else if (std::holds_alternative<OrderedJson>(data)) {
        r.body = payloadText(data, r.method);
        setHeaderValue(r.headers, u"Content-Type"_s, u"application/json"_s);
    }
    r.cancel = std::move(cancel);
    sent.response = co_await c->send(std::move(r));
    co_return sent;
}

void FeiNiuMovieDriver::onRefusedToken(quint64 preparedAt)
{
    if (!m_loginFlight.shouldStart(preparedAt))
        return;
    std::shared_ptr<FeiNiuMovieDriver> self = keepAlive();
    FeiNiuMovieDriver *driver = this;
    runInBackground([self, driver]() -> QCoro::Task<> { co_await driver->login(); });
}

FeiNiuMovieDriver::Reply FeiNiuMovieDriver::readReply(const QString &operation, const Sent &sent, Style style)
{
    const HttpResponse &r = sent.response;
    Reply out;
    if (r.valid) {
        if (r.status != 200) {
            out.failure = DriverResult<NoData>::fromResponse(r.status, r.statusText);
            return out;
        }
        if (r.body.isEmpty()) {
            // "OK" is no reason to show for a failure.
            out.failure = DriverResult<NoData>::fail(std::nullopt, 200);
            return out;
        }
        const QJsonValue parsed = JsonUtil::parse(r.body);
        if (!parsed.isObject()) {
            logFailure(operation, u"the answer is not a JSON object"_s);
            out.failure = DriverResult<NoData>::fail();
            return out;
        }
        const QJsonObject reply = parsed.toObject();
        const int code = JsonUtil::toInt(reply.value(u"code"_s), -1);
        if (code == 0 && feiNiuHasValue(reply, u"data"_s)) {
            out.ok = true;
            out.data = reply.value(u"data"_s);
            return out;
        }
        const QString message = plainTextExcerpt(Redact::text(JsonUtil::toStr(reply.value(u"msg"_s))), 200);
        out.failure = DriverResult<NoData>::fail(message.isEmpty() ? std::nullopt : std::optional(message), code);
        return out;
    }
    const QString text = httpFailureText(r);
    if (r.error.isEmpty() && r.status) {
        if (style == Style::Plain) {
            logFailure(operation, text);
            out.failure = DriverResult<NoData>::fail(text);
            return out;
        }
        if (r.status == 400)
            AppLogger::error(u"请求参数异常："_s + text);
        else if (r.status == 401 && !sent.renewed) {
            AppLogger::error(u"token失效："_s + text);
            onRefusedToken(sent.loginGeneration);
        }
        out.failure = DriverResult<NoData>::fromResponse(r.status, r.statusText);
        return out;
    }
    logFailure(operation, text);
    out.failure = DriverResult<NoData>::fail(text);
    return out;
}

// --- sign-in, availability, summary, images ---------------------------------------------------------

QCoro::Task<DriverResult<LibraryBean>> FeiNiuMovieDriver::login()
{
    const auto guard = keepAlive();
    const auto running = m_loginFlight.begin();
    auto signing = signIn();
    DriverResult<LibraryBean> result = co_await std::move(signing);
    m_loginFlight.recordResult(result.success);
    co_return result;
}

QCoro::Task<DriverResult<LibraryBean>> FeiNiuMovieDriver::signIn()
{
    using R = DriverResult<LibraryBean>;
    const auto failed = [this](const QString &detail, int code, bool rejected, const QString &logText,
                               FailureCause cause = FailureCause::BadAnswer) {
        AppLogger::error(u"FeiNiuMovieDriver 登录失败 => "_s + logText);
        // Only the server's refusal ends the login state; a network failure keeps it.
        if (rejected)
            library().extend = std::nullopt;
        return R::fail(translate(u"login_fail"_s) + u',' + plainTextExcerpt(detail, 200), code).because(cause);
    };
    auto reading = readSigningSettings();
    if (const QString missing = co_await std::move(reading); !missing.isEmpty())
        co_return R::fail(translate(u"login_fail"_s) + u',' + missing).because(FailureCause::Setup);

    OrderedJson body = OrderedJson::object();
    body.insert(u"app_name"_s, u"Tavolen"_s);
    body.insert(u"username"_s, library().accountText());
    body.insert(u"password"_s, library().passwordText());
    const Sent sent = co_await request(kFeiNiuLoginPath, "POST", body);
    const HttpResponse &r = sent.response;
    if (!r.valid) {
        const QString text = httpFailureText(r);
        if (r.error.isEmpty() && r.status)
            co_return failed(Redact::text(QString::fromUtf8(r.body)), *r.status, feiNiuAuthRejected(r), text,
                             failureCauseOf(r));
        co_return failed(text, -1, false, text, failureCauseOf(r));
    }
    if (r.status != 200 || r.body.isEmpty())
        co_return R::fromResponse(r.status, r.status == 200 ? QString() : r.statusText);
    const QJsonValue parsed = JsonUtil::parse(r.body);
    const QJsonObject reply = JsonUtil::toMap(parsed);
    if (!parsed.isObject()) {
        const QString e = u"the answer is not a JSON object"_s;
        co_return failed(e, -1, false, e);
    }
    const int code = JsonUtil::toInt(reply.value(u"code"_s), -1);
    if (code != 0 || !feiNiuHasValue(reply, u"data"_s)) {
        const QString message = plainTextExcerpt(Redact::text(JsonUtil::toStr(reply.value(u"msg"_s))), 200);
        AppLogger::error(u"FeiNiuMovieDriver 登录失败 => "_s + u"code "_s + QString::number(code) + u' ' + message);
        co_return R::fail(message.isEmpty() ? translate(u"login_fail"_s) : message, code);
    }
    const QString token = JsonUtil::getString(JsonUtil::getMap(reply, u"data"_s), u"token"_s);
    if (token.isEmpty()) {
        const QString e = u"the answer holds no token"_s;
        co_return failed(e, -1, false, e);
    }
    QJsonObject state = library().extendMap();
    state.insert(u"token"_s, token);
    library().setExtendMap(state);
    AppLogger::debug(u"FeiNiuMovieDriver 登录成功 => "_s + library().accountText());
    makeHeaders();
    if (context().saveLibrary)
        context().saveLibrary(library());
    co_return R::ok(library());
}

QCoro::Task<DriverResult<QVariant>> FeiNiuMovieDriver::checkAvailable()
{
    const auto guard = keepAlive();
    auto reading = readSigningSettings();
    if (const QString missing = co_await std::move(reading); !missing.isEmpty())
        co_return DriverResult<QVariant>::fail(missing).because(FailureCause::Setup);
    const Sent sent = co_await request(QString(), "GET");
    const HttpResponse &r = sent.response;
    if (r.valid && r.status == 200)
        co_return DriverResult<QVariant>::ok(true);
    if (r.valid)
        co_return DriverResult<QVariant>::fromResponse(r.status, r.statusText);
    const QString text = httpFailureText(r);
    AppLogger::error(u"feiniu 检测失败 => "_s + text);
    if (feiNiuAuthRejected(r))
        library().extend = std::nullopt;
    co_return DriverResult<QVariant>::fail(text).because(failureCauseOf(r));
}

QCoro::Task<DriverResult<ServerInfoBean>> FeiNiuMovieDriver::getServerSummary()
{
    const auto guard = keepAlive();
    const Sent sent = co_await request(u"/v/api/v1/mediadb/sum"_s, "GET");
    const Reply reply = readReply(u"getServerSummary"_s, sent, Style::Full);
    if (!reply.ok) {
        if (sent.response.valid)
            co_return DriverResult<ServerInfoBean>::fail();
        co_return failedAs<ServerInfoBean>(reply);
    }
    const QJsonObject data = JsonUtil::toMap(reply.data);
    ServerInfoBean info;
    info.serverName = library().nameText();
    info.movieCount = JsonUtil::toInt(data.value(u"movie"_s));
    info.seriesCount = JsonUtil::toInt(data.value(u"tv"_s));
    co_return DriverResult<ServerInfoBean>::ok(info);
}

QString FeiNiuMovieDriver::imageUrl(const QString &path) const
{
    if (path.isEmpty())
        return {};
    return library().urlText() + u"/v/api/v1/sys/img"_s + path + u"?w=400"_s;
}

// --- browsing ----------------------------------------------------------------------------------------

std::optional<VideoBean> FeiNiuMovieDriver::parseItem(const QJsonValue &value, QString *error) const
{
    if (!value.isObject()) {
        if (error)
            *error = u"an item is not an object"_s;
        return std::nullopt;
    }
    const QJsonObject item = value.toObject();
    const auto text = [&item](const QString &key) { return JsonUtil::toStr(item.value(key)); };
    VideoBean v;
    v.libraryId = library().idValue();
    v.name = text(u"title"_s);
    v.id = text(u"guid"_s);
    v.cover = imageUrl(text(u"poster"_s));
    v.overview = text(u"overview"_s);
    v.date = text(u"air_date"_s);
    v.year = text(u"release_date"_s);
    v.type = normalizeMediaType(text(u"type"_s));
    v.groupIndex = 0;
    v.playIndex = 0;
    v.unplayedCount = 0;
    return v;
}

namespace {

// The items of a list answer; an element of the wrong shape is left out and logged.
QList<VideoBean> feiNiuItems(const FeiNiuMovieDriver &driver, const QString &operation, const QJsonArray &list)
{
    QList<VideoBean> out;
    out.reserve(list.size());
    for (const QJsonValue &value : list) {
        QString error;
        if (std::optional<VideoBean> v = driver.parseItem(value, &error))
            out.append(std::move(*v));
        else
            AppLogger::error(driver.driverName() + u' ' + operation + u" => "_s + error);
    }
    return out;
}

} // namespace

QList<QJsonObject> FeiNiuMovieDriver::objectsOf(const QString &operation, const QJsonValue &list,
                                                const QString &what) const
{
    QList<QJsonObject> out;
    for (const QJsonValue &value : JsonUtil::toList(list)) {
        if (value.isObject())
            out.append(value.toObject());
        else
            logFailure(operation, what + u" is not an object"_s);
    }
    return out;
}

QCoro::Task<DriverResult<QList<CategoryBean>>> FeiNiuMovieDriver::getVideoLibraries()
{
    using R = DriverResult<QList<CategoryBean>>;
    const auto guard = keepAlive();
    const Sent sent = co_await request(u"/v/api/v1/mediadb/list"_s, "GET");
    const Reply reply = readReply(u"getVideoLibraries"_s, sent, Style::Full);
    if (!reply.ok)
        co_return failedAs<QList<CategoryBean>>(reply);
    QList<CategoryBean> out;
    for (const QJsonObject &o : objectsOf(u"getVideoLibraries"_s, reply.data, u"a library"_s)) {
        CategoryBean c;
        c.id = JsonUtil::toStr(o.value(u"guid"_s));
        c.name = JsonUtil::toStr(o.value(u"title"_s));
        std::optional<QString> picture;
        const QJsonValue poster = o.value(u"poster"_s);
        if (poster.isString() && !poster.toString().isEmpty())
            picture = poster.toString();
        else if (const QJsonArray posters = JsonUtil::toList(o.value(u"posters"_s)); !posters.isEmpty())
            picture = JsonUtil::toStr(posters.first());
        if (picture)
            c.cover = imageUrl(*picture);
        c.type = o.contains(u"category"_s) ? JsonUtil::toStr(o.value(u"category"_s)) : u"Movie"_s;
        out.append(c);
    }
    co_return R::ok(out);
}

QCoro::Task<QList<OptionBean>> FeiNiuMovieDriver::getGenres()
{
    const auto guard = keepAlive();
    Query query;
    query.append({u"lan"_s, u"zh-CN"_s});
    const Sent sent = co_await request(u"/v/api/v1/tag/genres"_s, "GET", query);
    const Reply reply = readReply(u"getGenres"_s, sent, Style::Plain);
    QList<OptionBean> out;
    if (!reply.ok || !reply.data.isArray())
        co_return out;
    for (const QJsonValue &value : reply.data.toArray()) {
        const QJsonObject o = JsonUtil::toMap(value);
        out.append(OptionBean{JsonUtil::toStr(o.value(u"id"_s)), JsonUtil::toStr(o.value(u"value"_s))});
    }
    co_return out;
}

QCoro::Task<QList<FilterGroupBean>> FeiNiuMovieDriver::getTagFilters(QString categoryId)
{
    const auto guard = keepAlive();
    Query query;
    query.append({u"ancestor_guid"_s, categoryId});
    query.append({u"is_favorite"_s, u"0"_s});
    const Sent sent = co_await request(u"/v/api/v1/tag/list"_s, "GET", query);
    const Reply reply = readReply(u"getTagFilters"_s, sent, Style::Plain);
    QList<FilterGroupBean> out;
    if (!reply.ok)
        co_return out;
    const QJsonObject data = JsonUtil::toMap(reply.data);
    static const struct
    {
        const char16_t *dataKey;
        const char16_t *key;
        const char16_t *title;
    } rows[] = {
        {u"genres", u"genres", u"分类"},
        {u"resolutions", u"resolutions", u"分辨率"},
        {u"color_range", u"color_range", u"视频动态范围"},
        {u"audio_type", u"audio_type", u"音频规格"},
        {u"locate", u"locate", u"国家地区"},
        {u"decades", u"decade", u"发行年份"},
    };
    for (const auto &row : rows) {
        const QString dataKey = QString::fromUtf16(row.dataKey);
        if (!data.contains(dataKey))
            continue;
        FilterGroupBean group;
        group.key = QString::fromUtf16(row.key);
        group.title = QString::fromUtf16(row.title);
        group.options.append(OptionBean{QString(), translate(u"all"_s)});
        for (const QJsonValue &value : JsonUtil::toList(data.value(dataKey))) {
            const QString t = JsonUtil::toStr(value);
            group.options.append(OptionBean{t, t});
        }
        out.append(group);
    }
    co_return out;
}

QCoro::Task<DriverResult<QList<FilterGroupBean>>> FeiNiuMovieDriver::getFilters(CategoryBean category)
{
    const auto guard = keepAlive();
    const QList<OptionBean> genres = co_await getGenres();
    QList<FilterGroupBean> groups = co_await getTagFilters(category.id);
    if (!genres.isEmpty()) {
        for (FilterGroupBean &group : groups) {
            if (group.key != u"genres"_s)
                continue;
            for (OptionBean &option : group.options)
                for (const OptionBean &genre : genres)
                    if (genre.value == option.value)
                        option.label = genre.label;
            break;
        }
    }
    FilterGroupBean sort;
    sort.key = u"sort_column"_s;
    sort.title = translate(u"sort"_s);
    for (const auto &[label, value] :
         {std::pair{u"sort_date_created"_s, u"create_time"_s}, std::pair{u"sort_release_date"_s, u"release_date"_s},
          std::pair{u"sort_title"_s, u"sort_title"_s}, std::pair{u"sort_imdb_rating"_s, u"vote_average"_s}})
        sort.options.append(OptionBean{value, translate(label)});
    FilterGroupBean order;
    order.key = u"sort_type"_s;
    order.title = translate(u"order"_s);
    order.options = {OptionBean{u"ASC"_s, translate(u"order_ascending"_s)},
                     OptionBean{u"DESC"_s, translate(u"order_descending"_s)}};
    groups << sort << order;
    co_return DriverResult<QList<FilterGroupBean>>::ok(groups);
}

OrderedJson FeiNiuMovieDriver::videoListBody(const QString &categoryId, int page, FilterMap filter)
{
    QString sortColumn = u"create_time"_s;
    QString sortType = u"DESC"_s;
    OrderedJson tags = OrderedJson::object();
    tags.insert(u"type"_s, QStringList{u"Movie"_s, u"TV"_s, u"Directory"_s, u"Video"_s});
    for (auto it = filter.begin(); it != filter.end(); ++it) {
        if (it.key() == u"sort_column"_s)
            sortColumn = it.value();
        else if (it.key() == u"sort_type"_s)
            sortType = it.value();
        else if (it.key() == u"genres"_s)
            tags.insert(it.key(), JsonUtil::toInt(QJsonValue(it.value())));
        else
            tags.insert(it.key(), it.value());
    }
    OrderedJson body = OrderedJson::object();
    body.insert(u"ancestor_guid"_s, categoryId);
    body.insert(u"exclude_grouped_video"_s, 1);
    body.insert(u"page"_s, page);
    body.insert(u"page_size"_s, kFeiNiuPageSize);
    body.insert(u"sort_column"_s, sortColumn);
    body.insert(u"sort_type"_s, sortType);
    body.insert(u"tags"_s, tags);
    return body;
}

QCoro::Task<DriverResult<VideoPageBean>> FeiNiuMovieDriver::getVideoList(CategoryBean category, int page,
                                                                         FilterMap filter)
{
    const auto guard = keepAlive();
    const Sent sent = co_await request(u"/v/api/v1/item/list"_s, "POST",
                                       videoListBody(category.id, page, std::move(filter)));
    const Reply reply = readReply(u"getVideoList"_s, sent, Style::Plain);
    if (!reply.ok)
        co_return failedAs<VideoPageBean>(reply);
    const QJsonObject data = JsonUtil::toMap(reply.data);
    VideoPageBean out;
    out.items = feiNiuItems(*this, u"getVideoList"_s, JsonUtil::getList(data, u"list"_s));
    out.total = JsonUtil::getInt64(data, u"total"_s);
    co_return DriverResult<VideoPageBean>::ok(out);
}

QCoro::Task<DriverResult<QList<VideoBean>>> FeiNiuMovieDriver::getLatestVideos(CategoryBean category)
{
    const auto guard = keepAlive();
    FilterMap latest;
    latest.insert(u"sort_column"_s, u"create_time"_s);
    latest.insert(u"sort_type"_s, u"DESC"_s);
    const DriverResult<VideoPageBean> page = co_await getVideoList(std::move(category), 1, latest);
    if (page.success && page.data && !page.data->items.isEmpty())
        co_return DriverResult<QList<VideoBean>>::ok(page.data->items);
    co_return DriverResult<QList<VideoBean>>::fail();
}

QCoro::Task<DriverResult<QList<VideoBean>>> FeiNiuMovieDriver::searchVideo(CancelTokenPtr cancel, QString keyword)
{
    const auto guard = keepAlive();
    Query query;
    query.append({u"q"_s, keyword});
    const Sent sent = co_await request(u"/v/api/v1/search/list"_s, "GET", query, std::move(cancel));
    const Reply reply = readReply(u"searchVideo"_s, sent, Style::Full);
    if (!reply.ok)
        co_return failedAs<QList<VideoBean>>(reply);
    co_return DriverResult<QList<VideoBean>>::ok(feiNiuItems(*this, u"searchVideo"_s, JsonUtil::toList(reply.data)));
}

// --- detail --------------------------------------------------------------------------------------------

QCoro::Task<DriverResult<VideoBean>> FeiNiuMovieDriver::getVideoDetail(VideoBean video)
{
    using R = DriverResult<VideoBean>;
    const auto guard = keepAlive();
    const Sent sent = co_await request(u"/v/api/v1/item/"_s + video.id, "GET");
    const Reply reply = readReply(u"getVideoDetail"_s, sent, Style::Plain);
    if (!reply.ok)
        co_return failedAs<VideoBean>(reply);
    const QJsonObject data = JsonUtil::toMap(reply.data);
    const auto text = [&data](const QString &key) { return JsonUtil::toStr(data.value(key)); };
    for (const QString &key : {u"type"_s, u"guid"_s}) {
        const QJsonValue v = data.value(key);
        if (!v.isUndefined() && !v.isNull() && !v.isString()) {
            const QString e = u"\""_s + key + u"\" is not text"_s;
            logFailure(u"getVideoDetail"_s, e);
            co_return R::fail(e);
        }
    }
    VideoBean v;
    v.libraryId = library().idValue();
    v.id = text(u"guid"_s);
    v.name = text(u"title"_s);
    v.overview = text(u"overview"_s);
    v.type = normalizeMediaType(text(u"type"_s));
    v.date = text(u"release_date"_s);
    v.cover = imageUrl(text(u"posters"_s));
    v.thumb = imageUrl(text(u"backdrops"_s));
    v.logo = imageUrl(text(u"logos"_s));
    v.rating = text(u"vote_average"_s);
    v.language = QString();
    v.year = QString();
    v.groupIndex = 0;
    v.playIndex = 0;
    v.unplayedCount = 0;
    v.actors = co_await getPersons(video.id);
    if (v.type == u"Movie"_s) {
        VideoPlayBean entry;
        entry.name = translate(u"original_quality"_s);
        entry.id = v.id;
        entry.overview = text(u"overview"_s);
        entry.cover = v.thumb;
        entry.premiereDate = v.date;
        VideoGroupBean group;
        group.name = translate(u"default_filter"_s);
        group.episodes = {entry};
        v.groups = QList<VideoGroupBean>{group};
    } else {
        v.groups = co_await getSeasons(v.id);
    }
    co_return R::ok(v);
}

QCoro::Task<QList<ActorBean>> FeiNiuMovieDriver::getPersons(QString itemGuid)
{
    const auto guard = keepAlive();
    OrderedJson body = OrderedJson::object();
    body.insert(u"page"_s, 1);
    body.insert(u"page_size"_s, 200);
    const Sent sent = co_await request(u"/v/api/v1/person/list/"_s + itemGuid, "POST", body);
    const Reply reply = readReply(u"getPersons"_s, sent, Style::Plain);
    QList<ActorBean> out;
    if (!reply.ok)
        co_return out;
    for (const QJsonValue &value : JsonUtil::getList(JsonUtil::toMap(reply.data), u"list"_s)) {
        ActorBean a;
        a.name = JsonUtil::getString(value, u"name"_s);
        a.avatar = imageUrl(JsonUtil::getString(value, u"profile_path"_s));
        out.append(a);
    }
    co_return out;
}

QCoro::Task<QList<VideoGroupBean>> FeiNiuMovieDriver::getSeasons(QString seriesGuid)
{
    const auto guard = keepAlive();
    const Sent sent = co_await request(u"/v/api/v1/season/list/"_s + seriesGuid, "GET");
    const Reply reply = readReply(u"getSeasons"_s, sent, Style::Plain);
    QList<VideoGroupBean> out;
    if (!reply.ok)
        co_return out;
    QJsonArray seasons;
    if (reply.data.isObject())
        seasons.append(reply.data);
    else if (reply.data.isArray())
        seasons = reply.data.toArray();
    const QList<QJsonObject> seasonObjects = objectsOf(u"getSeasons"_s, seasons, u"a season"_s);
    for (const QJsonObject &season : seasonObjects) {
        VideoGroupBean group;
        group.name = JsonUtil::toStr(season.value(u"title"_s));
        group.episodes = co_await getEpisodes(JsonUtil::toStr(season.value(u"guid"_s)));
        out.append(group);
    }
    co_return out;
}

QCoro::Task<QList<VideoPlayBean>> FeiNiuMovieDriver::getEpisodes(QString seasonGuid)
{
    const auto guard = keepAlive();
    const Sent sent = co_await request(u"/v/api/v1/episode/list/"_s + seasonGuid, "GET");
    const Reply reply = readReply(u"getEpisodes"_s, sent, Style::Plain);
    QList<VideoPlayBean> out;
    if (!reply.ok || !reply.data.isArray())
        co_return out;
    for (const QJsonObject &o : objectsOf(u"getEpisodes"_s, reply.data, u"an episode"_s)) {
        const auto text = [&o](const QString &key) { return JsonUtil::toStr(o.value(key)); };
        VideoPlayBean e;
        // The number first: a title holding "{n}" stays as written.
        e.name = translate(u"episode_n"_s, {{u"n"_s, JsonUtil::toInt(o.value(u"episode_number"_s))}})
                     .replace(u"{title}"_s, text(u"title"_s));
        e.id = text(u"guid"_s);
        e.overview = text(u"overview"_s);
        e.cover = imageUrl(text(u"poster"_s));
        e.premiereDate = text(u"release_date"_s);
        out.append(e);
    }
    co_return out;
}

QCoro::Task<DriverResult<QList<ResumeItemBean>>> FeiNiuMovieDriver::getResumeList()
{
    const auto guard = keepAlive();
    const Sent sent = co_await request(u"/v/api/v1/play/list"_s, "GET");
    const Reply reply = readReply(u"getResumeList"_s, sent, Style::Full);
    if (!reply.ok)
        co_return failedAs<QList<ResumeItemBean>>(reply);
    QList<ResumeItemBean> out;
    for (const QJsonObject &o : objectsOf(u"getResumeList"_s, reply.data, u"an item"_s)) {
        const auto text = [&o](const QString &key) { return JsonUtil::toStr(o.value(key)); };
        const bool episode = text(u"type"_s) == u"Episode"_s;
        ResumeItemBean r;
        r.title = episode ? text(u"tv_title"_s) : text(u"title"_s);
        if (episode)
            r.subtitle = u"S"_s + text(u"season_number"_s) + u'E' + text(u"episode_number"_s) + u'-' + text(u"title"_s);
        r.id = text(u"guid"_s);
        r.cover = imageUrl(text(u"poster"_s));
        r.position = formatHms(JsonUtil::toInt(o.value(u"runtime"_s)));
        r.rating = QString();
        r.libraryId = library().idValue();
        out.append(r);
    }
    co_return DriverResult<QList<ResumeItemBean>>::ok(out);
}

// --- play links ----------------------------------------------------------------------------------------

QCoro::Task<VideoPlayBean> FeiNiuMovieDriver::getPlayLinks(VideoPlayBean episode)
{
    const auto guard = keepAlive();
    OrderedJson body = OrderedJson::object();
    body.insert(u"item_guid"_s, episode.id);
    const Sent sent = co_await request(u"/v/api/v1/play/info"_s, "POST", body);
    const Reply reply = readReply(u"getPlayLinks"_s, sent, Style::Plain);
    if (!reply.ok)
        co_return episode;
    const QJsonObject data = JsonUtil::toMap(reply.data);
    co_return co_await getStreamList(JsonUtil::toStr(data.value(u"guid"_s)),
                                     JsonUtil::toStr(data.value(u"media_guid"_s)), std::move(episode));
}

QCoro::Task<VideoPlayBean> FeiNiuMovieDriver::getPlayLinks(VideoBean, VideoPlayBean entry)
{
    co_return co_await getPlayLinks(std::move(entry));
}

QCoro::Task<VideoPlayBean> FeiNiuMovieDriver::getStreamList(QString itemGuid, QString mediaGuid, VideoPlayBean episode)
{
    const auto guard = keepAlive();
    const Sent sent = co_await request(u"/v/api/v1/stream/list/"_s + itemGuid, "GET");
    const Reply reply = readReply(u"getStreamList"_s, sent, Style::Plain);
    QList<PlayLinkBean> links;
    if (!reply.ok) {
        // The whole media file by range requests still plays when the list of streams fails.
        PlayLinkBean fallback;
        fallback.name = translate(u"default_filter"_s);
        fallback.id = mediaGuid;
        fallback.url = library().urlText() + u"/v/api/v1/media/range/"_s + mediaGuid;
        links.append(fallback);
        episode.links = links;
        co_return episode;
    }
    const QJsonArray files = JsonUtil::toList(JsonUtil::toMap(reply.data).value(u"files"_s));
    // Every stream request starts before the first is awaited: they run side by side.
    std::vector<QCoro::Task<std::optional<PlayLinkBean>>> asking;
    asking.reserve(files.size());
    for (const QJsonValue &file : files)
        asking.push_back(getStream(JsonUtil::toStr(JsonUtil::toMap(file).value(u"guid"_s))));
    for (auto &task : asking) {
        if (std::optional<PlayLinkBean> link = co_await std::move(task))
            links.append(std::move(*link));
    }
    episode.links = links;
    co_return episode;
}

QCoro::Task<std::optional<PlayLinkBean>> FeiNiuMovieDriver::getStream(QString fileGuid)
{
    const auto guard = keepAlive();
    OrderedJson header = OrderedJson::object();
    header.insert(u"User-Agent"_s, QStringList{userAgent()});
    OrderedJson body = OrderedJson::object();
    body.insert(u"media_guid"_s, fileGuid);
    body.insert(u"level"_s, 1);
    body.insert(u"ip"_s, fileGuid);
    body.insert(u"header"_s, header);
    const Sent sent = co_await request(u"/v/api/v1/stream"_s, "POST", body);
    const Reply reply = readReply(u"getStream"_s, sent, Style::Plain);
    if (!reply.ok)
        co_return std::nullopt;
    const QJsonObject data = JsonUtil::toMap(reply.data);
    const QJsonObject fileStream = JsonUtil::toMap(data.value(u"file_stream"_s));
    QList<VideoStreamBean> streams;
    if (data.contains(u"video_stream"_s)) {
        const QJsonObject s = JsonUtil::toMap(data.value(u"video_stream"_s));
        VideoStreamBean v;
        v.codec = JsonUtil::toStr(s.value(u"codec_type"_s));
        v.width = JsonUtil::toInt(s.value(u"width"_s));
        v.height = JsonUtil::toInt(s.value(u"height"_s));
        v.videoRange = JsonUtil::toStr(s.value(u"color_range"_s));
        v.bitDepth = JsonUtil::toInt(s.value(u"bit_depth"_s));
        v.frameRate = JsonUtil::toDouble(QJsonValue(JsonUtil::toStr(s.value(u"r_frame_rate"_s)).remove(u" fps"_s)));
        streams.append(v);
    }
    PlayLinkBean link;
    link.id = fileGuid;
    link.videoStreams = streams;
    const QJsonArray qualities = JsonUtil::toList(data.value(u"direct_link_qualities"_s));
    if (data.value(u"direct_link_qualities"_s).isArray() && !qualities.isEmpty()) {
        link.name = JsonUtil::getString(fileStream, u"file_name"_s);
        link.url = JsonUtil::getString(qualities.first(), u"url"_s);
        link.path = JsonUtil::getString(fileStream, u"path"_s);
        co_return link;
    }
    link.name = JsonUtil::toStr(fileStream.value(u"file_name"_s));
    link.url = library().urlText() + u"/v/api/v1/media/range/"_s + fileGuid;
    link.path = JsonUtil::toStr(fileStream.value(u"path"_s));
    link.size = JsonUtil::toInt64(fileStream.value(u"size"_s));
    co_return link;
}

// --- play record ---------------------------------------------------------------------------------------

QCoro::Task<> FeiNiuMovieDriver::report(PlaybackEvent event)
{
    if (event.media != PlaybackEvent::Media::Video)
        co_return;
    const bool playing = event.kind == PlaybackEvent::Kind::Start || event.kind == PlaybackEvent::Kind::Progress;
    const QString mediaGuid = playing && event.firstLinkId ? *event.firstLinkId : event.itemId.value_or(QString());
    const auto seconds = [](std::chrono::microseconds d) {
        return std::chrono::duration_cast<std::chrono::seconds>(d).count();
    };
    auto sending = reportPlayRecord(seconds(event.duration), mediaGuid, event.videoId, seconds(event.position));
    co_await std::move(sending);
}

QCoro::Task<> FeiNiuMovieDriver::reportPlayRecord(qint64 duration, QString mediaGuid, QString itemGuid, qint64 position)
{
    const auto guard = keepAlive();
    HttpClientPtr c = client();
    if (!c) {
        logFailure(u"reportPlayRecord"_s, u"no HTTP client"_s);
        co_return;
    }
    OrderedJson body = OrderedJson::object();
    body.insert(u"item_guid"_s, itemGuid);
    body.insert(u"media_guid"_s, mediaGuid);
    body.insert(u"ts"_s, position);
    body.insert(u"duration"_s, duration);
    HttpRequest r;
    r.method = "POST";
    r.url = u"/v/api/v1/play/record"_s;
    r.headers = makeHeaders();
    setHeaderValue(r.headers, u"Content-Type"_s, u"application/json"_s);
    r.body = body.toJson();
    const HttpResponse answer = co_await c->send(std::move(r));
    if (!answer.valid)
        logFailure(u"reportPlayRecord"_s, httpFailureText(answer));
}
