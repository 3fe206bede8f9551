/*
 * Sends a driver's requests through one client of the HTTP client factory and turns the answers
 * into results, causes and loggable texts. initHttpClient() has to store a client before the first
 * send; without one, sends answer an error response instead of touching a null pointer. request()
 * lays the request's own headers over the built ones, sendAsGiven() adds nothing, and probeRoot()
 * maps its answer to a DriverResult. The free functions work on their arguments alone and cover
 * user agents, redirects, header checks and cookie texts.
 */
#include "library/driver/httpdriver.h"

#include "core/http/useragentservice.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "library/records/librarytype.h"

using namespace Qt::StringLiterals;

HttpDriver::HttpDriver(DriverContext context, DriverServices services)
    : BaseDriver(std::move(context))
    , m_services(services)
{
}

void HttpDriver::initHttpClient(std::optional<QString> key)
{
    // Returning here keeps the client of the first call, so requests before and after a repeated
    // call go through the same one.
    if (m_client) {
        AppLogger::error(u"initDio error:"_s + u"the client is already set"_s);
        return;
    }
    if (!m_services.http) {
        AppLogger::error(u"initDio error:"_s + u"no HTTP client factory"_s);
        return;
    }
    m_client = m_services.http->getClient(key.value_or(library().urlText()));
}

QString HttpDriver::userAgent() const
{
    return getLibraryUserAgent(library(), m_services);
}

namespace {

// Skips a "/" when the output already ends in one, so "/a//b///c" becomes "/a/b/c".
QString collapseSlashRuns(const QString &path)
{
    QString out;
    out.reserve(path.size());
    for (const QChar c : path)
        if (c != u'/' || !out.endsWith(u'/'))
            out += c;
    return out;
}

} // namespace

QString HttpDriver::normalizePath(const QString &path)
{
    const QString t = path.trimmed();
    if (t.isEmpty() || t == u"/")
        return u"/"_s;
    // The leading "/" is added before the runs are collapsed: " tv//a " is trimmed, becomes
    // "/tv//a" and ends as "/tv/a".
    return collapseSlashRuns(t.startsWith(u'/') ? t : u'/' + t);
}

QString HttpDriver::normalizeDirPath(const QString &path)
{
    const QString t = path.trimmed();
    if (t.isEmpty() || t == u"/")
        return u"/"_s;
    // "tv" becomes "/tv" and then "/tv/". A text of slashes alone, such as "//", passes the test
    // above and is reduced to "/" by the final collapse.
    QString out = t.startsWith(u'/') ? t : u'/' + t;
    if (!out.endsWith(u'/'))
        out += u'/';
    return collapseSlashRuns(out);
}

HeaderMap HttpDriver::baseHeaders() const
{
    HeaderMap h;
    h.insert(u"User-Agent"_s, userAgent());
    // The library's entries go in after the user agent, so an entry stored under the same key
    // replaces it.
    const QMap<QString, QString> extra = library().headerMap();
    for (auto it = extra.begin(); it != extra.end(); ++it)
        h.insert(it.key(), it.value());
    return h;
}

QCoro::Task<HttpResponse> HttpDriver::request(HttpRequest request)
{
    // The local handle is taken before the first co_await, so the client checked here is the one
    // that sends, whatever happens to m_client while the headers are built.
    HttpClientPtr c = m_client;
    if (!c) {
        HttpResponse none;
        none.error = u"no HTTP client"_s;
        co_return none;
    }
    HeaderMap built = co_await buildHeaders();
    // Inserted second so that a header set for this one request replaces the built one of the same
    // key.
    for (auto it = request.headers.begin(); it != request.headers.end(); ++it)
        built.insert(it.key(), it.value());
    request.headers = built;
    co_return co_await c->send(std::move(request));
}

QCoro::Task<HttpResponse> HttpDriver::sendAsGiven(HttpRequest request)
{
    HttpClientPtr c = m_client;
    if (!c) {
        HttpResponse none;
        none.error = u"no HTTP client"_s;
        co_return none;
    }
    co_return co_await c->send(std::move(request));
}

// `error` is written after the request was awaited, so the string behind it must outlive the task.
// It stays untouched when a valid answer came, whatever its status.
QCoro::Task<DriverResult<QVariant>> HttpDriver::probeRoot(std::optional<int> timeoutMs, QString *error)
{
    HttpRequest request;
    request.url = QString();
    // Reads the headers as they stand; unlike request(), this does not await buildHeaders().
    request.headers = headers();
    request.timeoutMs = timeoutMs;
    HttpClientPtr c = m_client;
    HttpResponse r;
    if (c)
        r = co_await c->send(std::move(request));
    else
        r.error = u"no HTTP client"_s;
    if (r.valid && r.status == 200)
        co_return DriverResult<QVariant>::ok(true);
    // A valid answer other than 200 is still a failure: a 204 gives code 204 with the cause
    // BadAnswer, a 403 gives Rejected.
    if (r.valid)
        co_return DriverResult<QVariant>::fromResponse(r.status, r.statusText);
    const QString text = httpFailureText(r);
    if (error)
        *error = text;
    // fail() leaves the code at -1, so the cause has to be attached here for the user's text to
    // tell an unreachable server from a bad answer.
    co_return DriverResult<QVariant>::fail(text).because(failureCauseOf(r));
}

QString getLibraryUserAgent(const LibraryBean &library, const DriverServices &services)
{
    const QString own = library.userAgentText();
    if (!own.isEmpty())
        return own;
    const int type = library.typeCode();
    // Without the media-server service an Emby or Jellyfin library falls through to the general
    // agent, and without that to the built-in default, so both service pointers may be null.
    if ((type == LibraryType::Emby || type == LibraryType::Jellyfin) && services.mediaBrowserUserAgent)
        return services.mediaBrowserUserAgent->agent();
    if (services.userAgent)
        return services.userAgent->agent();
    return UserAgentService::defaultAgent();
}

// The arguments are taken by value because the coroutine still uses them after it suspends, when
// the caller's objects may be gone.
QCoro::Task<QString> resolveRedirectUrl(HeaderMap headers, LibraryBean library, QString url, DriverServices services)
{
    AppLogger::debug(u"开始获取302地址: "_s + Redact::url(url));
    headers.insert(u"User-Agent"_s, getLibraryUserAgent(library, services));
    HttpClientPtr client = services.http ? services.http->getClient() : nullptr;
    QUrl current(url);
    // Without a client the loop is skipped and the given address is answered in its encoded form.
    // When the hops run out, the last target is answered without having been requested itself.
    for (int i = 0; client && i < HttpClientFactory::kMaxRedirects; ++i) {
        HttpRequest r;
        r.url = current.toString(QUrl::FullyEncoded);
        r.headers = headers;
        // Redirects are followed by hand so that each hop's target passes redirectTarget() before
        // anything is sent to it. The status and the location header are enough for that, hence
        // headersOnly.
        r.followRedirects = false;
        r.acceptBelow = 500;
        r.headersOnly = true;
        const HttpResponse answer = co_await client->send(r);
        if (!answer.error.isEmpty() || !answer.status || *answer.status >= 500) {
            AppLogger::error(u"302获取失败: "_s
                             + (answer.error.isEmpty() ? u"HTTP "_s + QString::number(answer.status.value_or(-1))
                                                       : answer.error));
            // Leaves the loop, not the function: a failure on the third hop still answers the
            // address that the second one led to.
            break;
        }
        const int s = *answer.status;
        const QList<QByteArray> locations = answer.headerValues("location");
        // Several locations leave no single target to follow, so the chain ends at the current
        // address.
        if (locations.size() > 1) {
            AppLogger::error(u"302获取失败: "_s + u"more than one location"_s);
            break;
        }
        const QByteArray location = locations.isEmpty() ? QByteArray() : locations.first().trimmed();
        // A final answer such as 200 or 404, or a redirect status with a blank location, ends the
        // chain normally with the current address as the result.
        if (!(s == 301 || s == 302 || s == 303 || s == 307 || s == 308) || location.isEmpty())
            break;
        AppLogger::debug(u"302地址: "_s + Redact::url(QString::fromUtf8(location)));
        // The client's own redirect rules: http and https only, no credentials to another origin.
        QString refused;
        const std::optional<QUrl> next = HttpClientFactory::redirectTarget(current, location, headers, &refused);
        if (!next) {
            // Never a play address: the caller keeps the one it had.
            AppLogger::error(u"302获取失败: "_s + refused);
            // Unlike the breaks above, this drops the hops already followed and gives back the
            // original address.
            co_return url;
        }
        current = *next;
    }
    const QString result = current.toString(QUrl::FullyEncoded);
    AppLogger::debug(u"302获取结束 "_s + Redact::url(result));
    co_return result;
}

bool isSendableHeader(const QString &name, const QString &value)
{
    if (name.isEmpty())
        return false;
    static const QString extra = u"!#$%&'*+-.^_`|~"_s;
    // The ranges are compared by code unit, so letters outside ASCII such as "é" are refused, as
    // are spaces and colons in a name.
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool token = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
                           || extra.contains(c);
        if (!token)
            return false;
    }
    // A line break inside a value would end the header and let the rest be read as another one. An
    // empty value passes.
    return !value.contains(u'\r') && !value.contains(u'\n') && !value.contains(QChar(u'\0'));
}

void setHeaderValue(HeaderMap &headers, const QString &name, const QString &value)
{
    // erase() returns the following entry, so the iterator moves on exactly once in either branch.
    // Setting "Cookie" thus removes "cookie" and "COOKIE" before the new spelling goes in.
    for (auto it = headers.begin(); it != headers.end();)
        it = it.key().compare(name, Qt::CaseInsensitive) == 0 ? headers.erase(it) : std::next(it);
    headers.insert(name, value);
}

QString setCookieValue(const QString &cookie, const QString &name, const QString &value)
{
    QStringList parts;
    for (const QString &p : cookie.split(u';')) {
        const QString t = p.trimmed();
        if (!t.isEmpty())
            parts << t;
    }
    // The "=" belongs to the prefix so that "id" does not match "idx=1". Names are compared with
    // their letter case.
    const QString prefix = name + u'=';
    const QString entry = prefix + value;
    bool replaced = false;
    for (QString &p : parts) {
        if (p.startsWith(prefix)) {
            p = entry;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        parts << entry;
    return parts.join(u"; "_s);
}

QString mergeSetCookies(const QString &cookie, const QList<QByteArray> &setCookieValues)
{
    QString merged = cookie;
    for (const QByteArray &raw : setCookieValues) {
        // Keeps the pair before the first ";" and drops attributes such as Path. For "sid=a=b;
        // Path=/" the first "=" is at 3, giving the name "sid" and the value "a=b".
        const QString part = QString::fromUtf8(raw).section(u';', 0, 0);
        const qsizetype eq = part.indexOf(u'=');
        // Skips a part without "=" (-1) and one with an empty name (0).
        if (eq <= 0)
            continue;
        merged = setCookieValue(merged, part.left(eq).trimmed(), part.mid(eq + 1).trimmed());
    }
    return merged;
}

FailureCause failureCauseOf(const HttpResponse &response)
{
    // An error beside a status means the server began to answer and the transfer broke afterwards;
    // without a status no answer arrived.
    if (!response.error.isEmpty())
        return response.status ? FailureCause::BadAnswer : FailureCause::Unreachable;
    // NoData only names an instance of the template; the status mapping is the same for every
    // payload type.
    return DriverResult<NoData>::causeOfStatus(response.status);
}

QString httpFailureText(const HttpResponse &response)
{
    if (!response.error.isEmpty())
        return Redact::text(response.error);
    QString text = u"HTTP "_s + QString::number(response.status.value_or(-1));
    if (!response.statusText.isEmpty())
        text += u' ' + response.statusText;
    return text + u": "_s + Redact::url(response.url);
}
