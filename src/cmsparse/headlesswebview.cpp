/*
 * Loads a web page off screen and turns the requests it makes into signals. Two helpers hold a
 * plain pointer back to the view: the interceptor reports or blocks requests on the profile, and
 * the page decides on navigations. Both ask allowsScheme(), so one list rules both. The
 * constructor builds interceptor, profile and page in that order, since each is handed to the
 * next, and the destructor takes them down in reverse. start() filters the headers and hands the
 * address to the page; results come back later through the signals.
 */
#include "cmsparse/headlesswebview.h"

#include "core/log/applogger.h"
#include "core/log/redact.h"

#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

using namespace Qt::StringLiterals;

namespace {

// Lets http(s), data and blob requests through and tells the view of each; refuses the rest.
class SniffInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    explicit SniffInterceptor(HeadlessWebView *view)
        : m_view(view)
    {
    }
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        // The early return keeps the two signals apart: a refused address gives blocked() and no
        // requestSeen().
        if (!HeadlessWebView::allowsScheme(url.scheme())) {
            AppLogger::warning(u"WebView 拦截请求: "_s + Redact::url(url.toString()));
            info.block(true);
            Q_EMIT m_view->blocked(url);
            return;
        }
        Q_EMIT m_view->requestSeen(url.toString());
    }

private:
    // Not owned; the view owns this object and outlives it.
    HeadlessWebView *m_view;
};

// Navigations are logged; the main frame never goes to a local or an engine page.
class SniffPage : public QWebEnginePage
{
public:
    // The argument's exact type picks the base constructor that takes a profile, not the one that
    // takes a QObject parent. The page therefore has no parent, and the view's unique_ptr is its
    // sole owner.
    SniffPage(QWebEngineProfile *profile, HeadlessWebView *view)
        : QWebEnginePage(profile)
        , m_view(view)
    {
    }

protected:
    // isMainFrame is logged but plays no part in the decision, so subframes are held to the same
    // schemes. For example, about:blank has the scheme "about" and is refused, with blocked()
    // emitted.
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        AppLogger::debug(u"WebView 监听页面跳转请求: "_s + Redact::url(url.toString()) + u" (isMainFrame: "_s
                         + (isMainFrame ? u"true"_s : u"false"_s) + u")"_s);
        if (!HeadlessWebView::allowsScheme(url.scheme())) {
            AppLogger::warning(u"WebView 拦截跳转: "_s + Redact::url(url.toString()));
            Q_EMIT m_view->blocked(url);
            return false;
        }
        return true;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int, const QString &) override
    {
        AppLogger::debug(u"WebView Console日志: "_s + message);
    }
    // No popups: a window the page asks for is never made.
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

private:
    HeadlessWebView *m_view;
};

// A line break inside a name or value would end that header and start another, so start() tests
// both parts with this.
bool hasLineBreakOrNul(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(u'\0'));
}

} // namespace

// Compares in lower case, so "HTTPS" passes. An address without a scheme gives an empty string,
// which matches none of the four and is refused.
bool HeadlessWebView::allowsScheme(const QString &scheme)
{
    const QString s = scheme.toLower();
    return s == u"http"_s || s == u"https"_s || s == u"data"_s || s == u"blob"_s;
}

HeadlessWebView::HeadlessWebView(QObject *parent)
    : QObject(parent)
    , m_interceptor(std::make_unique<SniffInterceptor>(this))
    // A profile without a storage name is off the record: nothing of the page reaches the disk.
    , m_profile(std::make_unique<QWebEngineProfile>())
{
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_profile->setSpellCheckEnabled(false);
    // The profile does not take ownership, so m_interceptor has to keep the object alive for as
    // long as the profile exists.
    m_profile->setUrlRequestInterceptor(m_interceptor.get());
    // Set on the profile before the page is made: the page inherits these values, so they hold
    // from its first load.
    QWebEngineSettings *settings = m_profile->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    connect(m_profile.get(), &QWebEngineProfile::downloadRequested, this, [](QWebEngineDownloadRequest *download) {
        AppLogger::warning(u"WebView 拒绝下载: "_s + Redact::url(download->url().toString()));
        download->cancel();
    });

    m_page = std::make_unique<SniffPage>(m_profile.get(), this);
    QWebEnginePage *page = m_page.get();
    // A feature request stays open until it is answered, so each one gets an immediate denial for
    // the origin that asked.
    connect(page, &QWebEnginePage::featurePermissionRequested, page,
            [page](const QUrl &origin, QWebEnginePage::Feature feature) {
                page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(page, &QWebEnginePage::fileSystemAccessRequested, page,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(page, &QWebEnginePage::registerProtocolHandlerRequested, page,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(page, &QWebEnginePage::loadFinished, this, [this, page](bool ok) {
        AppLogger::debug(u"webview 加载完成: "_s + Redact::url(page->url().toString()));
        Q_EMIT loadFinished(page->url(), ok);
    });
    // loadFinished carries just a bool; this handler logs why a load failed. Other statuses, such
    // as a load that starts or succeeds, are passed over.
    connect(page, &QWebEnginePage::loadingChanged, this, [](const QWebEngineLoadingInfo &info) {
        if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
            return;
        // In this domain errorCode() is the HTTP status itself, such as 404, so the number is
        // logged. For other domains the engine's error text says more.
        if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
            AppLogger::error(u"webview 收到请求异常: "_s + QString::number(info.errorCode()) + u' '
                             + Redact::url(info.url().toString()));
        else
            AppLogger::error(u"webview 收到异常: "_s + info.errorString() + u' ' + Redact::url(info.url().toString()));
    });
}

// The helpers point back at this view, so they are destroyed here, while it is still a complete
// HeadlessWebView. Spelling the order out also keeps it independent of how the members are
// declared.
HeadlessWebView::~HeadlessWebView()
{
    // The page goes before its profile, the profile before its interceptor.
    m_page.reset();
    m_profile.reset();
    m_interceptor.reset();
}

void HeadlessWebView::start(const QUrl &address, const QMap<QString, QString> &headers)
{
    QWebEngineHttpRequest request(address);
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        // An empty name is dropped, but an empty value is kept. Only the name is logged, since a
        // value may be a cookie or a token. Dropping one header does not stop the load.
        if (it.key().isEmpty() || hasLineBreakOrNul(it.key()) || hasLineBreakOrNul(it.value())) {
            AppLogger::warning(u"WebView 丢弃请求头: "_s + it.key());
            continue;
        }
        request.setHeader(it.key().toUtf8(), it.value().toUtf8());
    }
    m_page->load(request);
}
