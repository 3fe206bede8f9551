/*
 * Talks to an audiobookshelf server over HTTP and turns its JSON answers into the app's audiobook
 * beans. Requests go through send(), which adds the token headers; a failed one ends in failure(),
 * which logs it and, on a 401, runs or joins a sign-in through login(). Browsing calls then hand
 * the parsed body to static converters such as filterFromData(). A play session must be opened by
 * startPlaySession() before progress is reported, because that sets the starting point from which
 * syncProgress() measures listened time. The sign-in flag, generation counter and last result are
 * shared by concurrent requests.
 */
#include "drivers/audiobook/audiobookshelfdriver.h"

#include "core/i18n/translate.h"
#include "core/json/jsonutil.h"
#include "core/json/orderedjson.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;

namespace {

// Default source of m_clock. A steady clock has no meaningful zero, so only differences between
// two readings count, but setting the system time cannot make such a difference jump.
qint64 audiobookshelfSteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The body as a JSON value when it is one of the wanted kind.
std::optional<QJsonObject> audiobookshelfObject(const QByteArray &body)
{
    // Anything but an object, an array included, gives an empty optional, so callers test one
    // value before they look for keys.
    const QJsonValue v = JsonUtil::parse(body);
    if (!v.isObject())
        return std::nullopt;
    return v.toObject();
}

const QString kAbsNotJson = u"the answer is not JSON of the expected shape"_s;

} // namespace

AudiobookshelfDriver::AudiobookshelfDriver(DriverContext context, DriverServices services)
    : HttpDriver(std::move(context), services)
    , m_clock(&audiobookshelfSteadyMs)
    , m_gate(std::make_unique<AudiobookshelfLoginGate>())
{
    // Both calls stand in this constructor and not in the base one, since a virtual call made
    // while the base is being constructed would not reach this class's overrides, buildHeaders()
    // among them.
    initHttpClient();
    startHeaderBuild();
}

AudiobookshelfDriver::~AudiobookshelfDriver() = default;

QCoro::Task<HeaderMap> AudiobookshelfDriver::buildHeaders()
{
    // Reads the token from the library's extend on each call, so a token stored or removed by a
    // sign-in takes effect with the next request. Without a "token" key no Authorization header is
    // set at all. The result is also kept through setHeaders(), which clearToken() later edits.
    HeaderMap h{{u"User-Agent"_s, userAgent()}};
    const QJsonObject state = library().extendMap();
    if (state.contains(u"token"_s))
        h.insert(u"Authorization"_s, u"Bearer "_s + JsonUtil::getString(state, u"token"_s));
    setHeaders(h);
    co_return h;
}

// Forgets the session in both places that hold it: the library's extend and the driver's kept
// headers. Leaving either would let the old token be seen after a failed sign-in.
void AudiobookshelfDriver::clearToken()
{
    QJsonObject state = library().extendMap();
    if (!state.contains(u"token"_s))
        return;
    // The map is a local copy, so the removal counts only once the whole map is written back; the
    // other keys of the extend survive.
    state.remove(u"token"_s);
    library().setExtendMap(state);
    HeaderMap h = headers();
    h.remove(u"Authorization"_s);
    setHeaders(h);
}

// Common way out for the requests built in this file. The request is taken by value because the
// coroutine may be suspended long after the caller's expression has ended.
QCoro::Task<AudiobookshelfDriver::Sent> AudiobookshelfDriver::send(HttpRequest request)
{
    Sent sent;
    // Noted before the request leaves, so failure() can tell whether a sign-in finished while the
    // answer was on its way.
    sent.loginGeneration = m_loginGeneration;
    // Built for this request alone: the client is shared by every library of the address.
    HeaderMap h = co_await buildHeaders();
    // The request's own headers go in last and win over the driver's when the names are equal, as
    // for a Content-Type set by the caller.
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
        h.insert(it.key(), it.value());
    request.headers = h;
    // A limit set on the request itself is kept; if m_timeoutMs is unset too, the value stays
    // empty.
    if (!request.timeoutMs)
        request.timeoutMs = m_timeoutMs;
    HttpClientPtr c = client();
    if (!c) {
        sent.response.error = u"no HTTP client"_s;
        co_return sent;
    }
    sent.response = co_await c->send(std::move(request));
    co_return sent;
}

// Turns an unsuccessful answer into a result. The failed request is not sent again after a
// sign-in: the caller still gets the 401, and only later requests carry the new token. `operation`
// is a reference, so callers must await this call within the expression that creates the text.
QCoro::Task<DriverResult<NoData>> AudiobookshelfDriver::failure(const QString &operation, Sent sent)
{
    const HttpResponse &r = sent.response;
    // A valid answer that merely has an unwanted status, such as 204 where 200 was needed, is
    // passed on by its status, with no log entry and no sign-in.
    if (r.valid)
        co_return DriverResult<NoData>::fromResponse(r.status, r.statusText);
    const QString text = httpFailureText(r);
    logFailure(operation, text);
    // A transfer that broke off carries no answer, whatever status line came first.
    const bool answered = r.error.isEmpty() && r.status.has_value();
    // Example: requests A and B both leave at generation 3 and both get a 401. A signs in and the
    // counter becomes 4. If B's answer comes during that sign-in, B joins it; if it comes later, 3
    // differs from 4 and B starts no second one.
    if (answered && *r.status == 401) {
        AppLogger::error(u"token失效："_s + text);
        // Join a sign-in that runs; one that finished after this request left has its token already.
        if (m_loginRunning || sent.loginGeneration == m_loginGeneration)
            co_await login();
        co_return DriverResult<NoData>::fromResponse(r.status, r.statusText);
    }
    co_return DriverResult<NoData>::fail(text).because(failureCauseOf(r));
}

// Exactly one side of the returned pair is meaningful: `body` is set only for a 200 of the wanted
// JSON type, so callers test `body` first and read `failure` only when it is empty.
QCoro::Task<AudiobookshelfDriver::Fetched> AudiobookshelfDriver::fetchJson(QString operation, HttpRequest request,
                                                                           QJsonValue::Type type)
{
    Fetched out;
    Sent sent = co_await send(std::move(request));
    // The status is optional, and an unset optional compares unequal to 200, so an answer without
    // a status takes the failure path as well.
    if (!sent.response.valid || sent.response.status != 200) {
        out.failure = co_await failure(operation, std::move(sent));
        co_return out;
    }
    const QJsonValue body = JsonUtil::parse(sent.response.body);
    // The root type must match exactly: a list request answered with an object, for instance an
    // error description, counts as a bad answer and not as an empty list.
    if (body.type() != type) {
        // A page or an empty answer holds none of what was asked for.
        logFailure(operation, kAbsNotJson);
        out.failure = DriverResult<NoData>::fail().because(FailureCause::BadAnswer);
        co_return out;
    }
    out.body = body;
    co_return out;
}

// Runs a sign-in or joins the one in progress. There is no suspension between testing the flag and
// setting it, so two callers on the same thread cannot both start one.
QCoro::Task<DriverResult<LibraryBean>> AudiobookshelfDriver::login()
{
    if (m_loginRunning) {
        co_await qCoro(m_gate.get(), &AudiobookshelfLoginGate::finished);
        co_return m_lastLogin.value_or(DriverResult<LibraryBean>::fail(translate(u"login_fail"_s)));
    }
    m_loginRunning = true;
    DriverResult<LibraryBean> result = co_await runLogin();
    // The result, the flag and the counter must all be settled before the signal: callers woken by
    // it read m_lastLogin, and a new login() made from there must find no sign-in running. The
    // counter rises after a failed sign-in too, so requests that left earlier do not each try
    // again.
    m_lastLogin = result;
    m_loginRunning = false;
    ++m_loginGeneration;
    Q_EMIT m_gate->finished();
    co_return result;
}

// Posts the account and, on success, stores the token. Failures are handled here and not by
// failure(): on a 401 that would call login(), find the flag set and wait for a signal that only
// this very sign-in can cause.
QCoro::Task<DriverResult<LibraryBean>> AudiobookshelfDriver::runLogin()
{
    using R = DriverResult<LibraryBean>;
    HttpRequest request;
    request.method = "POST";
    request.url = u"/login"_s;
    request.headers.insert(u"Content-Type"_s, u"application/json"_s);
    request.body = OrderedJson::object()
                       .insert(u"username"_s, library().accountText())
                       .insert(u"password"_s, library().passwordText())
                       .toJson();
    const Sent sent = co_await send(std::move(request));
    const HttpResponse &r = sent.response;
    // Two cases meet here. With no transport error but a status, the server refused and its
    // redacted body explains why; otherwise only the transfer's failure text is available. Either
    // way the stored token is dropped.
    if (!r.valid) {
        const QString text = httpFailureText(r);
        logFailure(u"login"_s, text);
        clearToken();
        if (r.error.isEmpty() && r.status)
            co_return R::fail(translate(u"login_fail"_s) + u',' + Redact::text(QString::fromUtf8(r.body)), *r.status);
        co_return R::fail(translate(u"login_fail"_s) + u',' + text);
    }
    if (r.status != 200) {
        clearToken();
        co_return R::fromResponse(r.status, r.statusText);
    }
    const std::optional<QJsonObject> body = audiobookshelfObject(r.body);
    const QString token = body ? JsonUtil::getValueByPath<QString>(*body, {u"user"_s, u"token"_s}) : QString();
    // A 200 alone is not enough: the body must be an object with a user whose token is not empty.
    if (!body || !body->contains(u"user"_s) || token.isEmpty()) {
        // A sign-in page, a proxy's answer or a user without a token: no session was opened.
        clearToken();
        co_return R::fail(translate(u"login_fail"_s) + u',' + Redact::text(QString::fromUtf8(r.body)));
    }
    // The extend is read again after the request, so changes made to its other keys in the
    // meantime are kept.
    QJsonObject state = library().extendMap();
    state.insert(u"token"_s, token);
    library().setExtendMap(state);
    // The callback is optional. It runs after the token was put in, so the library handed over
    // already holds it.
    if (context().saveLibrary)
        context().saveLibrary(library());
    // Refreshes the kept headers with the new token; the returned map is not needed here.
    co_await buildHeaders();
    co_return R::ok(library());
}

// Probes the server without signing in. The token is dropped only if the probe leaves an error
// text; a failed result without one keeps it.
QCoro::Task<DriverResult<QVariant>> AudiobookshelfDriver::checkAvailable()
{
    QString error;
    const DriverResult<QVariant> r = co_await probeRoot(m_timeoutMs, &error);
    if (!error.isEmpty()) {
        AppLogger::error(u"audibookshelf 检测失败 => "_s + error);
        clearToken();
    }
    co_return r;
}

QCoro::Task<DriverResult<QList<AudiobookLibraryBean>>> AudiobookshelfDriver::getLibraries()
{
    using R = DriverResult<QList<AudiobookLibraryBean>>;
    HttpRequest request;
    request.url = u"/api/libraries"_s;
    Sent sent = co_await send(std::move(request));
    if (!sent.response.valid || sent.response.status != 200)
        co_return R::failedAs(co_await failure(u"getLibraries"_s, std::move(sent)));
    // A missing "libraries" key is a bad answer, while a present but empty list is a success with
    // no libraries.
    const std::optional<QJsonObject> body = audiobookshelfObject(sent.response.body);
    if (!body || !body->contains(u"libraries"_s))
        co_return R::fail(translate(u"get_media_library_fail"_s)).because(FailureCause::BadAnswer);
    QList<AudiobookLibraryBean> out;
    for (const QJsonValue &v : JsonUtil::getList(*body, u"libraries"_s))
        out.append(AudiobookLibraryBean{JsonUtil::getString(v, u"id"_s), JsonUtil::getString(v, u"name"_s)});
    co_return R::ok(out);
}

// Asks the libraries one after the other and joins the hits in that order. The cancel token is
// attached to each search request, but not to the getLibraries() call before them.
QCoro::Task<DriverResult<QList<AudiobookBean>>> AudiobookshelfDriver::searchAudiobooks(CancelTokenPtr cancel,
                                                                                       QString keyword)
{
    using R = DriverResult<QList<AudiobookBean>>;
    const DriverResult<QList<AudiobookLibraryBean>> libraries = co_await getLibraries();
    if (!libraries.success)
        co_return R::fail();
    QList<AudiobookBean> books;
    for (const AudiobookLibraryBean &l : *libraries.data) {
        HttpRequest request;
        request.url = u"/api/libraries/"_s + l.id + u"/search"_s;
        request.query = {{u"q"_s, keyword}};
        request.cancel = cancel;
        Sent sent = co_await send(std::move(request));
        // An invalid answer ends the whole search and drops the books found so far. A valid answer
        // with another status or an empty body only skips its library.
        if (!sent.response.valid)
            co_return R::failedAs(co_await failure(u"searchAudiobooks"_s, std::move(sent)));
        if (sent.response.status != 200 || sent.response.body.isEmpty())
            continue;
        // A page that is no JSON object holds no books of this library.
        const std::optional<QJsonObject> body = audiobookshelfObject(sent.response.body);
        if (!body)
            continue;
        for (const QJsonValue &hit : JsonUtil::getList(*body, u"book"_s))
            books.append(parseBook(JsonUtil::getMap(hit, u"libraryItem"_s)));
    }
    if (books.isEmpty())
        co_return R::fail();
    co_return R::ok(books);
}

QCoro::Task<DriverResult<QList<AudiobookBean>>> AudiobookshelfDriver::getBookList(QString libraryId, int page,
                                                                                  AudiobookQuery query)
{
    using R = DriverResult<QList<AudiobookBean>>;
    // Refused before any request, as the address would lack its library part.
    if (libraryId.isEmpty())
        co_return R::fail();
    HttpRequest request;
    request.url = u"/api/libraries/"_s + libraryId + u"/items"_s;
    // The app counts pages from 1 and the server from 0, so page 1 is sent as "0" and page 3 as
    // "2". An absent or empty sort field falls back to the title, and an absent order is sent as
    // "0".
    request.query = {
        {u"page"_s, QString::number(page - 1)},
        {u"limit"_s, u"20"_s},
        {u"filter"_s, query.filter.value_or(QString())},
        {u"sort"_s, query.sortField && !query.sortField->isEmpty() ? *query.sortField : u"media.metadata.title"_s},
        {u"desc"_s, QString::number(query.sortOrder ? JsonUtil::toInt(QJsonValue(*query.sortOrder)) : 0)},
        {u"minified"_s, u"0"_s},
    };
    const Fetched answer = co_await fetchJson(u"getBookList"_s, std::move(request), QJsonValue::Object);
    if (!answer.body)
        co_return R::failedAs(answer.failure);
    QList<AudiobookBean> out;
    for (const QJsonValue &v : JsonUtil::getList(*answer.body, u"results"_s))
        out.append(parseBook(JsonUtil::toMap(v)));
    co_return R::ok(out);
}

// The answer's root is an array of shelves. Shelves of a type other than "book" are left out,
// since parseBook() reads entities as books; a book shelf without entities stays in the list,
// empty.
QCoro::Task<DriverResult<QList<AudiobookShelfBean>>> AudiobookshelfDriver::getPersonalizedShelves(QString libraryId)
{
    using R = DriverResult<QList<AudiobookShelfBean>>;
    HttpRequest request;
    request.url = u"/api/libraries/"_s + libraryId + u"/personalized"_s;
    request.query = {{u"limit"_s, u"10"_s}, {u"include"_s, u"rssfeed"_s}};
    const Fetched answer = co_await fetchJson(u"getPersonalizedShelves"_s, std::move(request), QJsonValue::Array);
    if (!answer.body)
        co_return R::failedAs(answer.failure);
    QList<AudiobookShelfBean> out;
    for (const QJsonValue &shelf : answer.body->toArray()) {
        if (JsonUtil::getString(shelf, u"type"_s) != u"book"_s)
            continue;
        AudiobookShelfBean s;
        s.label = getShelfLabel(JsonUtil::getString(shelf, u"labelStringKey"_s));
        for (const QJsonValue &e : JsonUtil::getList(shelf, u"entities"_s))
            s.books.append(parseBook(JsonUtil::toMap(e)));
        out.append(s);
    }
    co_return R::ok(out);
}

// Asks for the library itself with its filter data included and converts just that part of the
// answer.
QCoro::Task<DriverResult<AudiobookFilterBean>> AudiobookshelfDriver::getFilterData(QString libraryId)
{
    using R = DriverResult<AudiobookFilterBean>;
    HttpRequest request;
    request.url = u"/api/libraries/"_s + libraryId;
    request.query = {{u"include"_s, u"filterdata"_s}};
    const Fetched answer = co_await fetchJson(u"getFilterData"_s, std::move(request), QJsonValue::Object);
    if (!answer.body)
        co_return R::failedAs(answer.failure);
    co_return R::ok(filterFromData(JsonUtil::getMap(*answer.body, u"filterdata"_s)));
}

// Opens a session on the server, builds the detail from its answer and starts the listening count
// for it.
QCoro::Task<DriverResult<AudiobookDetailBean>> AudiobookshelfDriver::startPlaySession(QString bookId)
{
    using R = DriverResult<AudiobookDetailBean>;
    HttpRequest request;
    request.method = "POST";
    request.url = u"/api/items/"_s + bookId + u"/play"_s;
    request.headers.insert(u"Content-Type"_s, u"application/json"_s);
    const QStringList mimeTypes{u"audio/flac"_s, u"audio/mpeg"_s, u"audio/mp4"_s, u"audio/ogg"_s,
                                u"audio/aac"_s,  u"audio/webm"_s, u"audio/mp3"_s};
    request.body = OrderedJson::object()
                       .insert(u"deviceInfo"_s, OrderedJson(QJsonValue(m_deviceInfo)))
                       .insert(u"supportedMimeTypes"_s, OrderedJson(mimeTypes))
                       .insert(u"mediaPlayer"_s, u"Tavolen"_s)
                       .insert(u"forceDirectPlay"_s, true)
                       .insert(u"forceTranscode"_s, false)
                       .toJson();
    Sent sent = co_await send(std::move(request));
    if (!sent.response.valid || sent.response.status != 200)
        co_return R::failedAs(co_await failure(u"startPlaySession"_s, std::move(sent)));
    const std::optional<QJsonObject> session = audiobookshelfObject(sent.response.body);
    // Both keys are required before the answer is taken for a session; otherwise the call fails
    // without a reason.
    if (!session || !session->contains(u"mediaMetadata"_s) || !session->contains(u"audioTracks"_s))
        co_return R::fail();
    AudiobookDetailBean detail = detailFromSession(*session, library().urlText());
    // `libraryId` is the app's own library record, while detailFromSession() has put the server's
    // library into `serverLibraryId`. The two must not be swapped.
    detail.libraryId = library().idValue();
    detail.id = bookId;
    detail.cover = coverUrl(bookId, JsonUtil::getValueByPath<qint64>(*session, {u"mediaMetadata"_s, u"updatedAt"_s}));
    // The first syncProgress() measures from here: the position where playback resumes and the
    // present clock reading. A session without an id gets no entry, because syncProgress() refuses
    // an empty id.
    if (!detail.sessionId.isEmpty())
        m_listening.insert(detail.sessionId, Listening{double(detail.startTime), m_clock()});
    co_return R::ok(detail);
}

QCoro::Task<> AudiobookshelfDriver::report(PlaybackEvent event)
{
    if (event.media != PlaybackEvent::Media::Audiobook || event.kind != PlaybackEvent::Kind::Progress)
        co_return;
    // Converts the position to seconds with a fraction: 90500 ms becomes 90.5.
    const double currentTime = std::chrono::duration<double>(event.position).count();
    auto syncing = syncProgress(event.playSessionId, currentTime);
    co_await std::move(syncing);
}

// Sends the position and the listened time of one session. An unknown session is still reported,
// with 0 seconds listened, and gets its entry once that report is through.
QCoro::Task<DriverResult<NoData>> AudiobookshelfDriver::syncProgress(QString playSessionId, double currentTime)
{
    if (playSessionId.isEmpty())
        co_return DriverResult<NoData>::fail();
    const qint64 now = m_clock();
    // What was played since the last report: the position moved, but never more than the time
    // that passed (a seek forward is no listening; a seek back counts nothing).
    double listened = 0;
    const auto known = m_listening.constFind(playSessionId);
    if (known != m_listening.cend()) {
        // Example: the last report was at 100 s, 15 s ago. Position 112 counts 12 s, a jump to 400
        // counts 15 s, a jump back to 80 counts 0. The elapsed time is held at 0 or more because
        // std::clamp needs an upper bound not below the lower one.
        const double wall = static_cast<double>(std::max<qint64>(0, now - known->clockMs)) / 1000.0;
        listened = std::clamp(currentTime - known->position, 0.0, wall);
    }
    HttpRequest request;
    request.method = "POST";
    request.url = u"/api/session/"_s + playSessionId + u"/sync"_s;
    request.headers.insert(u"Content-Type"_s, u"application/json"_s);
    request.body =
        OrderedJson::object().insert(u"currentTime"_s, currentTime).insert(u"timeListened"_s, listened).toJson();
    Sent sent = co_await send(std::move(request));
    if (!sent.response.valid) {
        // Awaited for its effects, the log entry and the sign-in on a 401; its detailed reason is
        // not handed on.
        co_await failure(u"syncProgress"_s, std::move(sent));
        co_return DriverResult<NoData>::fail();
    }
    // Moved forward only after a valid answer, so the time of a failed report is counted by the
    // next one. `now` was read before sending, so the time spent waiting for the answer also falls
    // into the next report.
    m_listening.insert(playSessionId, Listening{currentTime, now});
    co_return DriverResult<NoData>::ok({});
}

// Reads one library item as the list, shelf and search answers hold it: id and update time at the
// top level, the texts under media.metadata.
AudiobookBean AudiobookshelfDriver::parseBook(const QJsonObject &item) const
{
    AudiobookBean b;
    b.libraryId = library().idValue();
    b.id = JsonUtil::getString(item, u"id"_s);
    const QJsonObject meta = JsonUtil::getValueByPath<QJsonObject>(item, {u"media"_s, u"metadata"_s});
    b.title = JsonUtil::getString(meta, u"title"_s);
    b.description = JsonUtil::getString(meta, u"description"_s);
    b.authorName = JsonUtil::getString(meta, u"authorName"_s);
    b.cover = coverUrl(b.id, JsonUtil::getInt64(item, u"updatedAt"_s));
    return b;
}

QString AudiobookshelfDriver::getShelfLabel(const QString &labelKey)
{
    // Built once, on the first call. The values are translation keys and not finished labels, so
    // the text is looked up anew each time.
    static const QHash<QString, QString> table{
        {u"LabelContinueListening"_s, u"continue_listening"_s}, {u"LabelContinueReading"_s, u"continue_reading"_s},
        {u"LabelRecentEpisodes"_s, u"recent_episodes"_s},       {u"LabelInProgress"_s, u"in_progress"_s},
        {u"LabelRecentlyAdded"_s, u"recently_added"_s},         {u"LabelNewestBooks"_s, u"newest_books"_s},
        {u"LabelPopularThisWeek"_s, u"weekly_popular"_s},       {u"LabelYourTopAuthors"_s, u"favorite_authors"_s},
        {u"LabelFromYourWishlist"_s, u"from_wishlist"_s},       {u"LabelDiscover"_s, u"discover"_s},
    };
    const auto it = table.constFind(labelKey);
    return it == table.cend() ? labelKey : translate(*it);
}

QString AudiobookshelfDriver::coverUrl(const QString &itemId, qint64 updatedAt) const
{
    // The update time makes the address change whenever the item does, so an image cached under
    // the old address is not shown for the new cover.
    return library().urlText() + u"/api/items/"_s + itemId + u"/cover?ts="_s + QString::number(updatedAt);
}

// With `objects` set, elements are {id, name} pairs: the id goes into the filter and the name is
// shown. Otherwise the element is plain text and serves as both. The genre "Fantasy" becomes
// "genres.RmFudGFzeQ%3D%3D" with the label "Fantasy".
QList<FilterOptionBean> AudiobookshelfDriver::makeFilterOption(const QString &kind, const QJsonArray &elements,
                                                               bool objects)
{
    QList<FilterOptionBean> out;
    out.reserve(elements.size());
    const QString prefix = kind + u'.';
    for (const QJsonValue &e : elements) {
        const QString id = objects ? JsonUtil::getString(e, u"id"_s) : JsonUtil::toStr(e);
        const QString label = objects ? JsonUtil::getString(e, u"name"_s) : id;
        out.append(FilterOptionBean{prefix + encodeFilterValue(id), label});
    }
    return out;
}

AudiobookFilterBean AudiobookshelfDriver::filterFromData(const QJsonObject &data)
{
    // The kind is both the key in the server's data and the prefix of the filter, so the two
    // cannot drift apart. Only authors and series come as objects.
    const auto list = [&data](const QString &kind, bool objects) {
        return makeFilterOption(kind, JsonUtil::getList(data, kind), objects);
    };
    AudiobookFilterBean f;
    f.authors = list(u"authors"_s, true);
    f.genres = list(u"genres"_s, false);
    f.tags = list(u"tags"_s, false);
    f.series = list(u"series"_s, true);
    f.narrators = list(u"narrators"_s, false);
    f.languages = list(u"languages"_s, false);
    f.publishers = list(u"publishers"_s, false);
    f.publishedDecades = list(u"publishedDecades"_s, false);
    return f;
}

// Walks the tracks while summing their durations. With tracks of 100 s and 200 s, a start of 150
// gives (1, 50). A start of exactly 100 gives (0, 100), the end of the first track, since the
// upper bound belongs to the track. A start of 301 lies past the end and gives (0, 0).
QPair<int, qint64> AudiobookshelfDriver::resumePoint(const QList<AudiobookTrackBean> &tracks, qint64 startTime)
{
    if (startTime == 0)
        return {0, 0};
    qint64 total = 0;
    for (int i = 0; i < tracks.size(); ++i) {
        const qint64 duration = tracks[i].duration;
        if (total < startTime && startTime <= total + duration)
            return {i, startTime - total};
        total += duration;
        AppLogger::debug(u"上次记录： "_s + QString::number(startTime) + u' ' + QString::number(duration) + u' '
                         + QString::number(total));
    }
    return {0, 0};
}

// Texts come from the session's mediaMetadata, files from libraryItem.media. The track list is
// filled from the audio files or, if there are none, from the episodes.
AudiobookDetailBean AudiobookshelfDriver::detailFromSession(const QJsonObject &s, const QString &baseUrl)
{
    AudiobookDetailBean d;
    const QJsonObject meta = JsonUtil::getMap(s, u"mediaMetadata"_s);
    const QJsonObject media = JsonUtil::getValueByPath<QJsonObject>(s, {u"libraryItem"_s, u"media"_s});
    d.sessionId = JsonUtil::getString(s, u"id"_s);
    d.serverLibraryId = JsonUtil::getString(s, u"libraryId"_s);
    d.title = JsonUtil::getString(meta, u"title"_s);
    // Paragraphs stay apart: each run of line breaks becomes one space.
    static const QRegularExpression lineBreaks(u"[\\r\\n]+"_s);
    d.description = JsonUtil::getString(meta, u"description"_s).replace(lineBreaks, u" "_s);
    d.publishedYear = JsonUtil::getString(meta, u"publishedYear"_s);
    d.duration = JsonUtil::getInt64(s, u"duration"_s);
    d.language = JsonUtil::getString(meta, u"language"_s);
    d.startTime = JsonUtil::getInt64(s, u"startTime"_s);
    d.startedAt = JsonUtil::getInt64(s, u"startedAt"_s);
    for (const QJsonValue &a : JsonUtil::getList(meta, u"authors"_s))
        d.authors.append({JsonUtil::getString(a, u"id"_s), JsonUtil::getString(a, u"name"_s)});
    for (const QJsonValue &t : JsonUtil::getList(meta, u"tags"_s))
        d.tags.append({QString(), JsonUtil::toStr(t)});
    for (const QJsonValue &g : JsonUtil::getList(meta, u"genres"_s))
        d.genres.append({JsonUtil::toStr(g)});
    for (const QJsonValue &x : JsonUtil::getList(meta, u"series"_s))
        d.series.append({JsonUtil::getString(x, u"id"_s), JsonUtil::getString(x, u"name"_s)});
    for (const QJsonValue &n : JsonUtil::getList(meta, u"narrators"_s))
        d.narrators.append({JsonUtil::toStr(n)});

    AppLogger::debug(u"音轨数 "_s + QString::number(JsonUtil::getList(s, u"audioTracks"_s).size()));
    // Needs d.sessionId, which is read above. The address names the session and the track index,
    // for example "/public/session/<id>/track/1".
    const QString trackBase = baseUrl + u"/public/session/"_s + d.sessionId + u"/track/"_s;
    const QJsonArray files = JsonUtil::getList(media, u"audioFiles"_s);
    d.tracks.reserve(files.size());
    for (const QJsonValue &a : files) {
        const QJsonObject fileMeta = JsonUtil::getMap(a, u"metadata"_s);
        AppLogger::debug(u"章节数 "_s + QString::number(JsonUtil::getList(a, u"chapters"_s).size()));
        AudiobookTrackBean t;
        t.id = JsonUtil::getString(a, u"index"_s);
        t.fileName = JsonUtil::getString(fileMeta, u"filename"_s);
        t.duration = JsonUtil::getInt64(a, u"duration"_s);
        t.size = JsonUtil::getInt64(fileMeta, u"size"_s);
        t.url = trackBase + QString::number(JsonUtil::getInt64(a, u"index"_s));
        d.size += t.size;
        d.tracks.append(t);
    }
    const QJsonArray episodes = JsonUtil::getList(media, u"episodes"_s);
    AppLogger::debug(u"章节数 "_s + QString::number(episodes.size()));
    // Episodes are used only when no audio file gave a track, so the two kinds never mix in one
    // list. Their addresses come from the server as a path and get the base url in front.
    if (d.tracks.isEmpty()) {
        for (const QJsonValue &e : episodes) {
            const QJsonObject track = JsonUtil::getMap(e, u"audioTrack"_s);
            const QJsonObject trackMeta = JsonUtil::getMap(track, u"metadata"_s);
            AudiobookTrackBean t;
            t.id = JsonUtil::getString(e, u"id"_s);
            t.fileName = JsonUtil::getString(trackMeta, u"filename"_s);
            t.duration = JsonUtil::getInt64(e, u"duration"_s);
            t.size = JsonUtil::getInt64(trackMeta, u"size"_s);
            t.url = baseUrl + JsonUtil::getString(track, u"contentUrl"_s);
            d.size += JsonUtil::getInt64(e, u"size"_s);
            d.tracks.append(t);
        }
    }
    // Has to follow both loops, because the resume point is worked out from the finished track
    // list and its durations.
    const QPair<int, qint64> resume = resumePoint(d.tracks, d.startTime);
    d.startTrackIndex = resume.first;
    d.startTrackPosition = resume.second;
    return d;
}

// Base64 may hold '+', '/' and '=', which have a meaning of their own in a URL, hence the
// percent-encoding on top: "Fantasy" gives "RmFudGFzeQ==" and then "RmFudGFzeQ%3D%3D".
QString encodeFilterValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(value.toUtf8().toBase64())));
}
