#include "drivers/files/alistdriver.h"

#include "core/json/jsonutil.h"

using namespace Qt::StringLiterals;

AlistDriver::AlistDriver(DriverContext context, DriverServices services)
    : HttpDriver(std::move(context), services)
{
    initHttpClient();
    startHeaderBuild();
}

QCoro::Task<HeaderMap> AlistDriver::buildHeaders()
{
    HeaderMap h;
    const QString token = JsonUtil::getString(library().extendMap(), u"token"_s);
    if (!token.isEmpty())
        h.insert(u"authorization"_s, token);
    h.insert(u"User-Agent"_s, userAgent());
    setHeaders(h);
    co_return h;
}
