/*
 * Prepares the HTTP client before the first header build starts; each build reads the token from
 * the library again and leaves "authorization" out when it is empty.
 */
#include "drivers/media_server/tavolenprodriver.h"

#include "core/json/jsonutil.h"

using namespace Qt::StringLiterals;

TavolenProDriver::TavolenProDriver(DriverContext context, DriverServices services)
    : HttpDriver(std::move(context), services)
{
    initHttpClient();
    startHeaderBuild();
}

QCoro::Task<HeaderMap> TavolenProDriver::buildHeaders()
{
    HeaderMap h = baseHeaders();
    const QString token = JsonUtil::getString(library().extendMap(), u"token"_s);
    if (!token.isEmpty())
        h.insert(u"authorization"_s, u"Bearer "_s + token);
    setHeaders(h);
    co_return h;
}
