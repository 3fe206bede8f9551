/*
 * Tries parse sources one after another until one yields an address, paced by a repeating timer.
 * startParse() reads the sources and startTrying() makes the first attempt at once; each tick
 * moves to the next. An attempt asks over HTTP and, if the answer holds no address, loads the same
 * address in a headless page and watches its requests. succeed() and fail() both go through
 * finish(), so the first outcome wins. m_index also numbers the attempts, which tells late answers
 * from current ones.
 */
#include "cmsparse/cmsparseviewstate.h"

#include "cmsparse/cmsparseaddress.h"
#include "cmsparse/headlesswebview.h"

#include "core/http/httpclientfactory.h"
#include "core/i18n/translate.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "core/settings/settingservice.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

using namespace Qt::StringLiterals;

namespace {

// The address of a counting API answer: status 200, a JSON object whose "code" is the number
// 200 and whose "url" is an http(s) address; empty otherwise.
QString cmsParseApiAnswer(const HttpResponse &response)
{
    if (!response.error.isEmpty() || response.status.value_or(0) != 200 || response.body.isEmpty())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(response.body);
    if (!doc.isObject())
        return {};
    const QJsonObject map = doc.object();
    const QJsonValue code = map.value(u"code"_s);
    // A "code" sent as the text "200" is no number and does not count.
    if (!code.isDouble() || code.toDouble() != 200)
        return {};
    const QString url = map.value(u"url"_s).toString();
    return CmsParseAddress::isHttpAddress(url) ? url : QString();
}

QString cmsParseHeaderText(const QMap<QString, QString> &headers)
{
    QStringList parts;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        parts << it.key() + u": "_s + it.value();
    return u"{"_s + parts.join(u", "_s) + u"}"_s;
}

} // namespace

CmsParseViewState::CmsParseViewState(Deps deps, QString url, Success onSuccess, Failure onFail, QObject *parent)
    : QObject(parent)
    , m_deps(deps)
    , m_url(std::move(url))
    , m_onSuccess(std::move(onSuccess))
    , m_onFail(std::move(onFail))
{
}

CmsParseViewState::~CmsParseViewState()
{
    dispose();
}

QString CmsParseViewState::sourceLine() const
{
    if (m_index < 0 || m_index >= m_apis.size())
        return {};
    return m_apis.at(m_index).name + u'(' + QString::number(m_index + 1) + u'/' + QString::number(m_apis.size()) + u')';
}

void CmsParseViewState::startParse()
{
    // m_index leaves -1 with the first attempt, so calling this again during or after a parse does
    // nothing.
    if (m_disposed || m_finished || m_index >= 0 || m_timer)
        return;
    m_apis = m_deps.settings ? m_deps.settings->getCmsParseApiList() : QList<CmsParseApiBean>();
    if (m_apis.isEmpty()) {
        fail(translate(u"no_cms_parse_source"_s));
        return;
    }
    startTrying();
}

void CmsParseViewState::startTrying()
{
    if (m_timer || m_disposed || m_finished)
        return;
    m_index = -1;
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(m_deps.period);
    connect(m_timer.get(), &QTimer::timeout, this, &CmsParseViewState::tryNextApi);
    // The first tick comes only after a whole period, hence the direct call for the first source.
    m_timer->start();
    tryNextApi();
}

void CmsParseViewState::tryNextApi()
{
    if (m_disposed || m_finished)
        return;
    // With two sources and a period of 15 s, the index is 0 at once, 1 after 15 s and 2 after 30
    // s. That is past the end and fails the parse, so the last source gets its full period too.
    ++m_index;
    Q_EMIT indexChanged();
    if (m_index >= m_apis.size()) {
        cancelTimeout();
        fail(translate(u"cms_parse_fail"_s));
        return;
    }
    // Only the page of the previous source is dropped; its HTTP request goes on and may still
    // succeed.
    disposeWebView();
    const CmsParseApiBean source = m_apis.at(m_index);
    const std::optional<QString> address = CmsParseAddress::joinParseAddress(source.url, m_url);
    if (!address) {
        // This source fails at once; the next one gets a full period.
        AppLogger::error(u"解析官采源接口失败 => "_s + u"parse address leaves the source: "_s
                         + Redact::url(source.url));
        // Going through the event loop avoids recursion over a run of bad sources. If a tick has
        // moved the index meanwhile, or the parse has ended and the timer is gone, the shot does
        // nothing. Starting the running timer again resets its interval.
        QTimer::singleShot(0, this, [this, attempt = m_index] {
            if (attempt != m_index || !m_timer)
                return;
            m_timer->start();
            tryNextApi();
        });
        return;
    }
    askApi(m_index, source, *address);
}

void CmsParseViewState::askApi(int attempt, CmsParseApiBean source, QString address)
{
    // The lambda captures nothing: parameters are copied into the coroutine's frame, while
    // captures would vanish with the lambda when askApi() returns.
    auto run = [](QPointer<CmsParseViewState> self, HttpClientFactory *http, int askedAt, CmsParseApiBean api,
                  QString target) -> QCoro::Task<> {
        HttpResponse response;
        if (http) {
            HttpRequest request;
            request.url = target;
            if (!api.userAgent.isEmpty())
                request.headers.insert(u"User-Agent"_s, api.userAgent);
            HttpClientPtr client = http->getClient();
            auto sending = client->send(request);
            response = co_await std::move(sending);
        } else {
            response.error = u"no http client"_s;
        }
        // The state may have been deleted during the wait, so the guarded pointer is tested before
        // any member.
        if (!self || self->m_disposed || self->m_finished)
            co_return;
        if (!response.error.isEmpty())
            AppLogger::error(u"解析官采源接口失败 => "_s + response.error);
        const QString found = cmsParseApiAnswer(response);
        if (!found.isEmpty()) {
            // This precedes the attempt check on purpose of order: an answer from source 0
            // arriving after 16 s, while source 1 is being tried, still ends the parse with its
            // address.
            self->succeed(found);
            co_return;
        }
        // A later attempt has begun: this one starts no page.
        if (askedAt != self->m_index)
            co_return;
        QMap<QString, QString> headers;
        headers.insert(u"User-Agent"_s, api.userAgent);
        self->sniffWithWebView(headers, target);
    };
    // The coroutine starts within this call, and dropping its task object does not stop it.
    [[maybe_unused]] auto asking = run(QPointer<CmsParseViewState>(this), m_deps.http, attempt, std::move(source),
                                       std::move(address));
}

void CmsParseViewState::sniffWithWebView(const QMap<QString, QString> &headers, const QString &address)
{
    if (m_disposed || m_finished)
        return;
    AppLogger::debug(u"开始解析官采源 "_s + Redact::url(address) + u' ' + cmsParseHeaderText(headers));
    disposeWebView();
    // Headers without a value are left out, so a source with no user agent passes on no empty one.
    QMap<QString, QString> sent;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        if (!it.value().isEmpty())
            sent.insert(it.key(), it.value());
    auto *view = new HeadlessWebView(this);
    m_webView = view;
    ++m_webViewCount;
    // Connected before start(), so the page's first request is seen too. The comparison ignores a
    // page that has since been replaced.
    connect(view, &HeadlessWebView::requestSeen, this, [this, view](const QString &url) {
        if (view != m_webView)
            return;
        AppLogger::debug(u"WebView 请求: "_s + Redact::url(url));
        if (!CmsParseAddress::isSniffedPlaylist(url))
            return;
        AppLogger::debug(u"检测到播放链接: "_s + Redact::url(url));
        succeed(url);
    });
    Q_EMIT webViewStarted(address);
    view->start(QUrl(address), sent);
}

void CmsParseViewState::cancelTimeout()
{
    if (!m_timer)
        return;
    m_timer->stop();
    // The timer may be the caller: it goes on a later turn.
    m_timer.release()->deleteLater();
}

void CmsParseViewState::dispose()
{
    if (m_disposed)
        return;
    // Set before the cleanup, so later calls return early, including the one from the destructor.
    m_disposed = true;
    cancelTimeout();
    disposeWebView();
}

void CmsParseViewState::disposeWebView()
{
    if (!m_webView)
        return;
    HeadlessWebView *view = m_webView;
    // Cleared and disconnected at once, since the page lives on until the event loop deletes it
    // and could still report requests.
    m_webView = nullptr;
    view->disconnect(this);
    // Its own signal may be running: the page goes once that returns.
    view->deleteLater();
}

bool CmsParseViewState::finish()
{
    if (m_disposed || m_finished)
        return false;
    // Set before closeRequested, whose handlers may call dispose(). The result is true even then,
    // so the caller still delivers its one report.
    m_finished = true;
    cancelTimeout();
    disposeWebView();
    Q_EMIT closeRequested();
    return true;
}

void CmsParseViewState::succeed(const QString &address)
{
    // finish() stands first so that the parse ends even when no callback was given.
    if (finish() && m_onSuccess)
        m_onSuccess(address);
}

void CmsParseViewState::fail(const QString &message)
{
    if (finish() && m_onFail)
        m_onFail(message);
}
