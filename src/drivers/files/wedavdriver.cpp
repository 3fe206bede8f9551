#include "drivers/files/wedavdriver.h"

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
    // The WebDAV client comes with the file drivers; until then requests have no transport.
}

QCoro::Task<HeaderMap> WedavDriver::buildHeaders()
{
    HeaderMap h;
    const QByteArray credentials = (library().accountText() + u':' + library().passwordText()).toUtf8();
    h.insert(u"authorization"_s, u"Basic "_s + QString::fromLatin1(credentials.toBase64()));
    h.insert(u"User-Agent"_s, getLibraryUserAgent(library(), m_services));
    setHeaders(h);
    co_return h;
}
