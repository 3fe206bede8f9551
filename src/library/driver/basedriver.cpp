/*
 * Supplies the defaults a driver inherits and the texts shown when an operation fails. A concrete
 * driver overrides the operations it supports; the rest answer at once with a fixed result.
 * Headers pass from buildHeaders through setHeaders to headersFor, and the two player methods then
 * cut them down to the user agent when a link leaves the library's origin.
 */
#include "library/driver/basedriver.h"

#include "core/http/httpclientfactory.h"
#include "core/i18n/translate.h"
#include "core/log/applogger.h"

#include <QUrl>

using namespace Qt::StringLiterals;

QString driverFailMessage()
{
    return translate(u"query_library_fail"_s);
}

QString failureHost(const QString &address)
{
    const QUrl url(address);
    const QString host = url.host().isEmpty() ? address : url.host();
    return url.port() > 0 ? host + u':' + QString::number(url.port()) : host;
}

// The cause decides first and the stage is the fallback. `message` is shown for Setup and Missing
// only; for other causes it is ignored.
QString userFailureText(FailureCause cause, int code, const std::optional<QString> &message, FailureStage stage,
                        const QString &host)
{
    // A 401 or 403 counts as a refused login only when no cause was determined; a known cause is
    // kept.
    if (cause == FailureCause::Unknown && (code == 401 || code == 403))
        cause = FailureCause::Rejected;
    switch (cause) {
    case FailureCause::Rejected:
        return translate(u"login_rejected"_s);
    case FailureCause::Unreachable:
        return translate(u"server_unreachable"_s, {{u"host"_s, host}});
    case FailureCause::BadAnswer:
        return translate(u"server_answer_unreadable"_s, {{u"host"_s, host}});
    case FailureCause::ServerError:
        return translate(u"server_error"_s);
    case FailureCause::Setup:
    case FailureCause::Missing:
        if (message && !message->isEmpty())
            return *message;
        break;
    case FailureCause::Unknown:
        break;
    }
    switch (stage) {
    case FailureStage::Login:
        return translate(u"login_fail"_s);
    case FailureStage::Browse:
        return translate(u"query_library_fail"_s);
    case FailureStage::Availability:
        break;
    }
    return translate(u"service_not_available"_s);
}

BaseDriver::BaseDriver(DriverContext context)
    : m_context(std::move(context))
{
    // library() dereferences this pointer unchecked, so a context without a record gets an empty
    // one.
    if (!m_context.library)
        m_context.library = std::make_shared<LibraryBean>();
}

BaseDriver::~BaseDriver() = default;

QCoro::Task<DriverResult<QVariant>> BaseDriver::checkAvailable()
{
    co_return DriverResult<QVariant>::ok(true);
}

QCoro::Task<DriverResult<LibraryBean>> BaseDriver::login()
{
    co_return DriverResult<LibraryBean>::ok(library());
}

QCoro::Task<DriverResult<ServerInfoBean>> BaseDriver::getServerSummary()
{
    co_return DriverResult<ServerInfoBean>::fail(translate(u"not_supported"_s), -1);
}

QCoro::Task<HeaderMap> BaseDriver::buildHeaders()
{
    co_return HeaderMap();
}

// buildHeaders is virtual, and while a base constructor runs the call would reach the base version
// and its empty map.
void BaseDriver::startHeaderBuild()
{
    // QCoro tasks start at once; a dropped task runs on by itself.
    [[maybe_unused]] auto started = buildHeaders();
}

HeaderMap BaseDriver::playerHeaders(const QUrl &link) const
{
    const HeaderMap headers = headersFor(link);
    if (HttpClientFactory::isSameOrigin(QUrl(library().urlText()), link))
        return headers;
    return userAgentOnly(headers);
}

// Filters the headers handed in and does not consult headersFor.
HeaderMap BaseDriver::songPlayerHeaders(const QUrl &link, const HeaderMap &headers) const
{
    if (HttpClientFactory::isSameOrigin(QUrl(library().urlText()), link))
        return headers;
    return userAgentOnly(headers);
}

HeaderMap BaseDriver::userAgentOnly(const HeaderMap &headers)
{
    HeaderMap out;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        // Keys keep their spelling, so "User-Agent" and "user-agent" would both be carried over.
        if (it.key().compare(u"User-Agent"_s, Qt::CaseInsensitive) == 0)
            out.insert(it.key(), it.value());
    }
    return out;
}

QString BaseDriver::getCookie() const
{
    return library().accountText().trimmed();
}

void BaseDriver::logFailure(const QString &operation, const QString &error) const
{
    AppLogger::error(driverName() + u' ' + operation + u" => "_s + error);
}
