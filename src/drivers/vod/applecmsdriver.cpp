/*
 * Turns the JSON answers of a video catalogue site into the application's categories, pages,
 * search results and video details, as coroutines over one HTTP driver. An operation builds its
 * query, sends it through provide() (or, for the data list, through the shared client), and passes
 * the answer to readAnswer(), which sorts it into a record, a refused status or an error text.
 * Records then become beans through listItem(), and a detail record also goes through the
 * play-source parsers. The header map, the timeout and hasCmsParse are the driver's shared state;
 * getVideoDetail() must refresh the last one before episodes are parsed.
 */
#include "drivers/vod/applecmsdriver.h"

#include "drivers/vod/applecmsbeans.h"

#include "core/i18n/translate.h"
#include "core/json/jsonutil.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "core/settings/settingservice.h"
#include "core/util/textformat.h"
#include "core/util/validators.h"
#include "library/files/filetypeutil.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include <utility>

using namespace Qt::StringLiterals;

namespace AppleCmsDetail {

const QString kProvidePath = u"/api.php/provide/vod"_s;
// Appended to the bare origin from dataListBase(), so a path in the library address never ends up
// in front of it.
const QString kDataListPath = u"/index.php/ajax/data.html"_s;

// Ends the recursion of the template below once no texts are left. An odd number of texts matches
// neither overload, so a key without a value does not compile.
inline void appendQuery(QueryItems &) {}

template<typename... Rest>
void appendQuery(QueryItems &out, const QString &key, const QString &value, const Rest &...rest)
{
    out.append(qMakePair(key, std::optional<QString>(value)));
    appendQuery(out, rest...);
}

// Query pairs from key, value, key, value ... (no braced lists: they do not survive a coroutine
// frame with this compiler).
template<typename... Texts>
QueryItems queryOf(const Texts &...texts)
{
    // The texts are copied into the list here, so the caller's temporaries may end before the
    // request is sent.
    QueryItems out;
    appendQuery(out, texts...);
    return out;
}

// The decoded answer body: anything but a JSON object reads as an empty map.
QJsonObject replyMap(const HttpResponse &r)
{
    return JsonUtil::toMap(JsonUtil::parse(r.body));
}

// An answer read as `Bean`: the record, or the failure of an accepted status other than 200 (when
// `statusTest`), or else the error text of the transfer or of the record's shape and its cause.
template<typename Bean>
struct Read
{
    // At most one of `reply` and `refused` is set. With neither, `error` and `cause` tell what
    // went wrong, which is why callers test `refused`, then `reply`, then fall through to the
    // error.
    std::optional<Bean> reply;
    // Carries no data type of its own, so one reader serves every operation: each turns it into
    // its own result type with failedAs().
    std::optional<DriverResult<NoData>> refused;
    QString error;
    FailureCause cause = FailureCause::Unknown;
    bool jsonObject = false; // the body is a JSON object (else it read as an empty map)
};

// Tests run from the outside in: first whether the transfer worked, then the status, then the
// body. `statusTest` false lets an answer with another status be read as a record; `refused` then
// stays unset.
template<typename Bean>
Read<Bean> readAnswer(const HttpResponse &r, bool statusTest = true)
{
    Read<Bean> out;
    if (!r.valid) {
        out.error = httpFailureText(r);
        out.cause = failureCauseOf(r);
    } else if (statusTest && r.status != 200) {
        out.refused = DriverResult<NoData>::fromResponse(r.status, r.statusText);
    } else {
        // Looked at separately because replyMap() hides the difference: an HTML page and an empty
        // JSON object both come out as an empty map.
        out.jsonObject = JsonUtil::parse(r.body).isObject();
        out.reply = Bean::fromJson(replyMap(r), &out.error);
        // Set even when the record was read. A caller that later finds the record incomplete only
        // writes its own `error` and can still pass on this cause.
        out.cause = FailureCause::BadAnswer;
    }
    return out;
}

// The site's own refusal: its "msg" and "code". An empty "msg" (an HTML page read as an empty
// map, for one) gives the default text, as no reason is better than a blank one. A body that is
// no JSON object is an answer of another kind (a web page, nothing), not the site's refusal.
template<typename T, typename Bean>
DriverResult<T> replyFailure(const Read<Bean> &read)
{
    // `reply` must be set: callers come here only after testing it, when the code is not 1 or a
    // needed list is absent.
    const AppleCmsPaging &reply = *read.reply;
    return DriverResult<T>::fail(reply.msg.isEmpty() ? std::nullopt : std::optional<QString>(reply.msg), reply.code)
        .because(read.jsonObject ? FailureCause::ServerError : FailureCause::BadAnswer);
}

// A list item's cover for a library address and a picture path. A path is the site's: it goes
// after the scheme, host and port of the address, which may be the full API address.
QString joinedCover(const QString &libraryUrl, const QString &picture)
{
    // A complete address is kept as it is; only the remaining forms need something from the
    // library address.
    if (picture.startsWith(u"http"_s))
        return picture;
    // Callers that want an empty cover for an absent picture must test for it before calling.
    if (picture.isEmpty())
        return libraryUrl;
    // Must come before the single "/" case: "//cdn/1.jpg" names its own host and lacks only the
    // scheme, and would otherwise be appended to the library's origin.
    if (picture.startsWith(u"//"_s))
        return QUrl(libraryUrl).scheme() + u':' + picture;
    // The library's own path is dropped. For an https library on host h, port 8443, the picture
    // "up/1.jpg" gives that scheme, host and port followed by "/up/1.jpg".
    return AppleCmsDriver::dataListBase(libraryUrl) + (picture.startsWith(u'/') ? picture : u'/' + picture);
}

} // namespace AppleCmsDetail

using AppleCmsDetail::queryOf;
using AppleCmsDetail::readAnswer;
using AppleCmsDetail::replyFailure;
using AppleCmsDetail::replyMap;

AppleCmsDriver::AppleCmsDriver(DriverContext context, DriverServices services)
    : HttpDriver(std::move(context), services)
{
    // No shared pointer owns the object while its constructor runs, so keepAlive() called from
    // here would give null.
    initHttpClient();
    startHeaderBuild();
}

std::shared_ptr<AppleCmsDriver> AppleCmsDriver::keepAlive()
{
    // Gives null for a driver that is not shared-owned, where shared_from_this() would throw. Each
    // coroutine stores the result in a local before its first co_await; the local lives in the
    // coroutine frame, so the driver outlasts the suspension.
    return weak_from_this().lock();
}

QCoro::Task<HeaderMap> AppleCmsDriver::buildHeaders()
{
    const auto guard = keepAlive();
    HeaderMap h;
    // Goes in first so that an entry of the library can replace it in the loop below.
    h.insert(u"User-Agent"_s, userAgent());
    const QMap<QString, QString> own = library().headerMap();
    for (auto it = own.cbegin(); it != own.cend(); ++it) {
        if (!isSendableHeader(it.key(), it.value())) {
            // The value may be a secret: only the name (encoded) goes to the log.
            AppLogger::warning(u"AppleCmsDriver buildHeaders => dropped a header that cannot be sent: "_s
                               + QString::fromLatin1(QUrl::toPercentEncoding(it.key())));
            // One bad entry costs only itself; the remaining headers are still built.
            continue;
        }
        setHeaderValue(h, it.key(), it.value());
    }
    // Stores the map in the driver as well as returning it, so login() can ignore the returned
    // value.
    setHeaders(h);
    co_return h;
}

QCoro::Task<DriverResult<LibraryBean>> AppleCmsDriver::login()
{
    const auto guard = keepAlive();
    co_await buildHeaders();
    co_return DriverResult<LibraryBean>::ok(library());
}

bool AppleCmsDriver::isPlayPage(const QString &link) const
{
    return !FileTypeUtil::isVideoUrl(link);
}

QString AppleCmsDriver::apiPathOf(const QString &libraryUrl)
{
    return QUrl(libraryUrl).path().isEmpty() ? AppleCmsDetail::kProvidePath : QString();
}

QString AppleCmsDriver::apiPath() const
{
    return apiPathOf(library().urlText());
}

QString AppleCmsDriver::dataListBase(const QString &apiUrl)
{
    const QUrl url(apiUrl);
    const QString scheme = url.scheme();
    // Fully encoded, so an international host name comes out in its ASCII form.
    const QString host = url.host(QUrl::FullyEncoded);
    // QUrl::host() gives an IPv6 address without brackets. They are put back here, as the colons
    // of the address could not be told from the one before the port.
    QString base = scheme + u"://"_s + (host.contains(u':') ? u'[' + host + u']' : host);
    // -1 when the address names no port, which the `port >= 0` test below turns into no port text.
    const int port = url.port();
    // The default is judged per scheme: https with 443 gets no port, https with 8443 gets ":8443",
    // and http with 443 gets ":443".
    const bool written = port >= 0 && ((scheme == u"http"_s && port != 80) || (scheme == u"https"_s && port != 443));
    if (written)
        base += u':' + QString::number(port);
    return base;
}

// Parameters are taken by value, as in the other coroutines here: a reference could dangle once
// the caller goes on while the request is suspended.
QCoro::Task<HttpResponse> AppleCmsDriver::provide(QueryItems query, CancelTokenPtr cancel)
{
    const auto guard = keepAlive();
    HttpRequest request;
    // Empty when the library address already has a path and so is the API itself. A bare site
    // address gives the standard path instead, and that path alone becomes the request's address.
    const QString path = apiPath();
    const QString libraryUrl = library().urlText();
    // An address that is its own API is sent as written, a closing "/" included.
    request.url = path.isEmpty() && isHttpUrl(libraryUrl) ? libraryUrl : path;
    request.query = std::move(query);
    request.timeoutMs = m_timeoutMs;
    request.cancel = std::move(cancel);
    co_return co_await sendAsGiven(std::move(request));
}

// A template because the list, data-list and detail records are separate types that share these
// field names. The cover is left out, since callers fill it in different ways.
template<typename Record>
VideoBean AppleCmsDriver::listItem(const Record &d) const
{
    VideoBean v;
    v.libraryId = library().idValue();
    v.name = decodeHtmlEntities(d.vodName);
    v.id = d.vodId;
    // Descriptions may hold markup, so tags are removed as well as entities decoded; the name
    // above is only decoded.
    v.overview = stripHtml(d.vodContent);
    v.date = d.vodTime;
    v.area = d.vodArea;
    v.language = d.vodLang;
    v.year = d.vodYear;
    v.rating = d.vodScore;
    v.groupIndex = 0;
    v.playIndex = 0;
    v.unplayedCount = 0;
    return v;
}

QCoro::Task<DriverResult<QVariant>> AppleCmsDriver::checkAvailable()
{
    using R = DriverResult<QVariant>;
    const auto guard = keepAlive();
    // The same request as getVideoLibraries(), so a site passes only if its categories could be
    // listed too: status 200, code 1 and a class list.
    const HttpResponse r = co_await provide(queryOf(u"ac"_s, u"list"_s));
    const auto read = readAnswer<AppleCmsListBean>(r);
    if (read.refused)
        co_return R::failedAs(*read.refused);
    if (read.reply) {
        // A well-formed answer can still be a refusal, so the code is tested as well as the
        // presence of the classes.
        if (read.reply->code != 1 || !read.reply->classes)
            co_return replyFailure<QVariant>(read);
        co_return R::ok(true);
    }
    AppLogger::error(u"AppleCmsDriver可用测试异常 => "_s + read.error);
    co_return R::fail(read.error).because(read.cause);
}

QCoro::Task<DriverResult<QList<CategoryBean>>> AppleCmsDriver::getVideoLibraries()
{
    using R = DriverResult<QList<CategoryBean>>;
    const auto guard = keepAlive();
    const HttpResponse r = co_await provide(queryOf(u"ac"_s, u"list"_s));
    const auto read = readAnswer<AppleCmsListBean>(r);
    if (read.refused)
        co_return R::failedAs(*read.refused);
    if (read.reply) {
        if (read.reply->code != 1 || !read.reply->classes)
            co_return replyFailure<QList<CategoryBean>>(read);
        QList<CategoryBean> out;
        // Type names may arrive with HTML entities, which are decoded for display; the id is
        // passed on untouched, as it goes back to the site in later queries.
        for (const AppleCmsClassBean &c : *read.reply->classes)
            out.append(CategoryBean{c.typeId, decodeHtmlEntities(c.typeName), std::nullopt, std::nullopt});
        co_return R::ok(out);
    }
    AppLogger::error(read.error);
    co_return R::fail(read.error).because(read.cause);
}

QCoro::Task<DriverResult<VideoPageBean>> AppleCmsDriver::getVideoList(CategoryBean category, int page, FilterMap filter)
{
    Q_UNUSED(filter)
    const auto guard = keepAlive();
    // Any failure here, a refused status or the site's own refusal included, leads to the provide
    // list. A successful but empty page does not: it is returned as it is.
    DriverResult<VideoPageBean> data = co_await getDataList(category.id, page);
    if (data.success)
        co_return data;
    co_return co_await getProvideList(category.id, page);
}

QCoro::Task<DriverResult<VideoPageBean>> AppleCmsDriver::getDataList(QString categoryId, int page)
{
    using R = DriverResult<VideoPageBean>;
    const auto guard = keepAlive();
    const QString libraryUrl = library().urlText();
    // The shared client is used because this path lies outside the API address; the request
    // carries a complete address.
    HttpClientPtr c = services().http ? services().http->getClient() : nullptr;
    HttpResponse r;
    if (c) {
        HttpRequest request;
        // Adding the API path does not change the result, as dataListBase() keeps only scheme,
        // host and port.
        request.url = dataListBase(libraryUrl + apiPath()) + AppleCmsDetail::kDataListPath;
        request.query = queryOf(u"mid"_s, u"1"_s, u"limit"_s, u"1"_s, u"page"_s, QString::number(page), u"tid"_s,
                                categoryId);
        request.timeoutMs = m_timeoutMs;
        r = co_await c->send(std::move(request));
    } else {
        r.error = u"no HTTP client"_s;
    }
    const auto read = readAnswer<AppleCmsDataListBean>(r);
    if (read.refused)
        co_return R::failedAs(*read.refused);
    if (read.reply) {
        if (read.reply->code != 1 || !read.reply->list)
            co_return replyFailure<VideoPageBean>(read);
        VideoPageBean out;
        out.total = read.reply->total;
        for (const AppleCmsDataVodBean &d : *read.reply->list) {
            VideoBean v = listItem(d);
            // The empty case is handled here because joinedCover() would answer the library
            // address for it.
            v.cover = d.vodPic.isEmpty() ? QString() : AppleCmsDetail::joinedCover(libraryUrl, d.vodPic);
            out.items.append(std::move(v));
        }
        co_return R::ok(out);
    }
    AppLogger::error(read.error);
    co_return R::fail();
}

QCoro::Task<DriverResult<VideoPageBean>> AppleCmsDriver::getProvideList(QString categoryId, int page)
{
    using R = DriverResult<VideoPageBean>;
    const auto guard = keepAlive();
    const HttpResponse r = co_await provide(queryOf(u"ac"_s, u"list"_s, u"t"_s, categoryId, u"pg"_s,
                                                    QString::number(page)));
    // Any status the client lets through is read.
    auto read = readAnswer<AppleCmsListBean>(r, false);
    // `refused` needs no test: readAnswer() was told to skip the status, so only a record or an
    // error can come back.
    if (read.reply) {
        if (read.reply->code != 1 || !read.reply->classes)
            co_return replyFailure<VideoPageBean>(read);
        if (read.reply->list) {
            const QString libraryUrl = library().urlText();
            VideoPageBean out;
            out.total = read.reply->total;
            // The pictures of sites without the data list: the list's own, where it gives them.
            QStringList unpictured;
            for (const AppleCmsVodBean &d : *read.reply->list) {
                VideoBean v = listItem(d);
                v.cover = d.vodPic.isEmpty() ? QString() : AppleCmsDetail::joinedCover(libraryUrl, d.vodPic);
                // A video without an id cannot be asked for, so it keeps its empty cover.
                if (v.cover.isEmpty() && !v.id.isEmpty())
                    unpictured << v.id;
                out.items.append(std::move(v));
            }
            // The short records of a standard list carry none: one detail request for the page.
            if (!unpictured.isEmpty()) {
                // One request covers all the videos collected above, instead of one for each. The
                // page is returned only after it has been answered or has failed.
                auto asking = pictures(unpictured);
                const QHash<QString, QString> found = co_await std::move(asking);
                // Only empty covers are filled, so a picture from the list wins over the detail
                // one. An id missing from `found` reads as an empty text and leaves the cover
                // empty.
                for (VideoBean &v : out.items)
                    if (v.cover.isEmpty() && !found.value(v.id).isEmpty())
                        v.cover = AppleCmsDetail::joinedCover(libraryUrl, found.value(v.id));
            }
            co_return R::ok(out);
        }
        // The record was read, so `error` is written here; `cause` is already BadAnswer from
        // readAnswer().
        read.error = u"the reply has no \"list\""_s;
    }
    AppLogger::error(read.error);
    co_return R::fail(read.error).because(read.cause);
}

QCoro::Task<QHash<QString, QString>> AppleCmsDriver::pictures(QStringList videoIds)
{
    const auto guard = keepAlive();
    // Ids are joined into one value: "7" and "9" are asked for as "7,9".
    const HttpResponse r = co_await provide(queryOf(u"ac"_s, u"detail"_s, u"ids"_s, videoIds.join(u',')));
    const auto read = readAnswer<AppleCmsDetailListBean>(r);
    QHash<QString, QString> out;
    // Failure is only logged and answered with an empty map, so missing pictures never fail the
    // page. A refused status leaves `error` empty, hence the status in the log text.
    if (!read.reply || read.reply->code != 1 || !read.reply->list) {
        // The page is shown without them.
        AppLogger::warning(u"AppleCmsDriver 封面查询失败 => "_s
                           + (read.error.isEmpty() ? u"HTTP "_s + QString::number(r.status.value_or(-1)) : read.error));
        co_return out;
    }
    // When an id occurs twice with a picture, the later record replaces the earlier one.
    for (const AppleCmsDetailBean &d : *read.reply->list)
        if (!d.vodPic.isEmpty())
            out.insert(d.vodId, d.vodPic);
    co_return out;
}

QCoro::Task<DriverResult<QList<VideoBean>>> AppleCmsDriver::getLatestVideos(CategoryBean category)
{
    using R = DriverResult<QList<VideoBean>>;
    const auto guard = keepAlive();
    // Goes through getVideoList(), so the data list is tried first and the provide list second
    // here too.
    const DriverResult<VideoPageBean> page = co_await getVideoList(category, 1);
    if (page.success && page.data && !page.data->items.isEmpty())
        co_return R::ok(page.data->items);
    co_return R::fail();
}

QCoro::Task<DriverResult<QList<VideoBean>>> AppleCmsDriver::searchVideo(CancelTokenPtr cancel, QString keyword)
{
    using R = DriverResult<QList<VideoBean>>;
    const auto guard = keepAlive();
    // Only the first result page is asked for. The token travels with the request, so the caller
    // can cancel a search that is under way.
    const HttpResponse r = co_await provide(queryOf(u"ac"_s, u"videolist"_s, u"wd"_s, keyword, u"pg"_s, u"1"_s),
                                            std::move(cancel));
    const auto read = readAnswer<AppleCmsListBean>(r);
    if (read.refused)
        co_return R::failedAs(*read.refused);
    if (read.reply) {
        // Unlike the provide list, a search answer needs no classes, only code 1 and a list.
        if (read.reply->code != 1 || !read.reply->list)
            co_return replyFailure<QList<VideoBean>>(read);
        const QString libraryUrl = library().urlText();
        QList<VideoBean> out;
        for (const AppleCmsVodBean &d : *read.reply->list) {
            VideoBean v = listItem(d);
            v.cover = AppleCmsDetail::joinedCover(libraryUrl, d.vodPic);
            out.append(std::move(v));
        }
        co_return R::ok(out);
    }
    AppLogger::error(read.error);
    co_return R::fail(read.error).because(read.cause);
}

QCoro::Task<DriverResult<VideoBean>> AppleCmsDriver::getVideoDetail(VideoBean video)
{
    using R = DriverResult<VideoBean>;
    const auto guard = keepAlive();
    SettingService *settings = services().settings;
    // Set before the request and read after it by parseEpisodes(), so a change in the settings
    // takes effect at the next detail query. Without a setting service it is false.
    hasCmsParse = settings && !settings->getCmsParseApiList().isEmpty();
    const HttpResponse r = co_await provide(queryOf(u"ac"_s, u"detail"_s, u"ids"_s, video.id));
    auto read = readAnswer<AppleCmsDetailListBean>(r);
    if (read.refused)
        co_return R::failedAs(*read.refused);
    if (read.reply) {
        if (read.reply->code != 1 || !read.reply->list)
            co_return replyFailure<VideoBean>(read);
        // One id was asked for, so further records are ignored. An empty list falls through to the
        // error below, with BadAnswer as its cause.
        if (!read.reply->list->isEmpty())
            co_return R::ok(detailItem(read.reply->list->first()));
        read.error = u"the detail list is empty"_s;
    }
    AppLogger::error(read.error);
    co_return R::fail(read.error).because(read.cause);
}

// Starts from the fields shared with the lists and adds what only the detail record offers. It
// must run after hasCmsParse is refreshed, as that decides which episodes survive.
VideoBean AppleCmsDriver::detailItem(const AppleCmsDetailBean &d) const
{
    VideoBean v = listItem(d);
    v.cover = d.vodPic;
    v.thumb = d.vodPic;
    v.genres = QList<GenreBean>{GenreBean{decodeHtmlEntities(d.typeName)}};
    const QList<VideoGroupBean> groups = parsePlaySources(d.vodPlayFrom, d.vodPlayUrl);
    v.groups = groups;
    QList<DirectorBean> directors;
    for (const QString &name : splitPersonNames(d.vodDirector))
        directors.append(DirectorBean{decodeHtmlEntities(name), std::nullopt});
    v.directors = directors;
    QList<ActorBean> actors;
    for (const QString &name : splitPersonNames(d.vodActor))
        actors.append(ActorBean{decodeHtmlEntities(name), std::nullopt});
    v.actors = actors;
    // Judged by the first group alone: one episode makes a movie, two or more a series. Groups are
    // never empty, so without any group the type stays unset.
    if (!groups.isEmpty())
        v.type = groups.first().episodes.size() < 2 ? u"Movie"_s : u"Series"_s;
    return v;
}

QList<VideoGroupBean> AppleCmsDriver::parsePlaySources(const QString &playFrom, const QString &playUrl) const
{
    const QStringList names = playFrom.split(u"$$$"_s);
    const QStringList sources = playUrl.split(u"$$$"_s);
    AppLogger::debug(u"检索到"_s + QString::number(sources.size()) + u"个播放链接"_s);
    QList<VideoGroupBean> groups;
    // Names are matched by the index in the full source list, not by the number of groups kept.
    // With names "a$$$b" and no usable link in the first source, the only group is still called
    // "b".
    for (qsizetype i = 0; i < sources.size(); ++i) {
        AppLogger::debug(u"播放链接:"_s + Redact::text(sources[i]));
        QList<VideoPlayBean> episodes = parseEpisodes(sources[i]);
        // A source whose links were all filtered out gives no group, which detailItem() relies on
        // when it picks the type.
        if (episodes.isEmpty())
            continue;
        VideoGroupBean group;
        group.name = i < names.size() ? names[i] : translate(u"default_filter"_s);
        group.episodes = std::move(episodes);
        groups.append(std::move(group));
    }
    return groups;
}

QList<VideoPlayBean> AppleCmsDriver::parseEpisodes(const QString &sourceText) const
{
    const QString linkName = translate(u"default_filter"_s);
    QList<VideoPlayBean> out;
    // "1$x#2$y#" splits into "1$x", "2$y" and an empty part. The views point into `sourceText`;
    // name and link are copied out before they are stored.
    for (const QStringView part : QStringView(sourceText).split(u'#')) {
        const QList<QStringView> pieces = part.split(u'$');
        // Exactly one "$" is required, so an empty part, a link without a name and a link that
        // itself holds a "$" are all skipped.
        if (pieces.size() != 2)
            continue;
        const QString name = pieces[0].trimmed().toString();
        const QString link = pieces[1].trimmed().toString();
        // The player opens what it is given: nothing but a web address is taken.
        const bool taken = isHttpUrl(link) && (hasCmsParse || FileTypeUtil::isPlayable(link));
        if (!taken) {
            AppLogger::debug(u"过滤播放链接："_s + name + u' ' + Redact::url(link));
            continue;
        }
        AppLogger::debug(u"收录播放链接："_s + name + u' ' + Redact::url(link));
        VideoPlayBean episode;
        episode.name = name;
        // The link doubles as the episode's id, as the site's text gives none. Two episodes with
        // the same link therefore share an id.
        episode.id = link;
        PlayLinkBean playLink;
        playLink.name = linkName;
        playLink.url = link;
        // Always a single link; other sources of the same video become separate groups, not
        // further links of this episode.
        episode.links = QList<PlayLinkBean>{playLink};
        episode.position = 0;
        out.append(std::move(episode));
    }
    return out;
}

QStringList splitPersonNames(const QString &text)
{
    if (text.isEmpty())
        return {};
    // The comma is tested first and the two separators are never mixed: "A/B,C" gives "A/B" and
    // "C".
    if (text.contains(u','))
        return text.split(u',');
    if (text.contains(u'/'))
        return text.split(u'/');
    return {text};
}

QString stripHtml(const QString &text)
{
    // Static, so the pattern is compiled once. The character class also matches line breaks, so a
    // tag spread over two lines is removed whole.
    static const QRegularExpression tag(u"<[^>]*>"_s);
    QString out = text;
    out.remove(tag);
    // Decoding must come after the tags are removed. The other way round, angle brackets written
    // as entities in the text would turn into tags and be deleted with what they enclose.
    return decodeHtmlEntities(out);
}
