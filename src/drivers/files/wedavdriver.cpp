#include "drivers/files/wedavdriver.h"

#include "core/log/applogger.h"
#include "library/driver/httpdriver.h"

using namespace Qt::StringLiterals;

WedavDriver::WedavDriver(DriverContext context, DriverServices services)
    : BaseDriver(std::move(context))
    , m_services(services)
{
    initClient();
    startHeaderBuild();
}

void WedavDriver::initClient()
{
    if (!m_services.http) {
        AppLogger::error(u"initClient error: "_s + u"no HTTP client factory"_s);
        return;
    }
    m_client = m_services.http->createWebDavClient(library().urlText());
}

QCoro::Task<HeaderMap> WedavDriver::buildHeaders()
{
    HeaderMap h;
    const QByteArray credentials = (library().accountText() + u':' + library().passwordText()).toUtf8();
    h.insert(u"authorization"_s, u"Basic "_s + QString::fromLatin1(credentials.toBase64()));
    h.insert(u"User-Agent"_s, getLibraryUserAgent(library(), m_services));
    h.insert(u"accept-charset"_s, u"utf-8"_s);
    setHeaders(h);
    co_return h;
}
