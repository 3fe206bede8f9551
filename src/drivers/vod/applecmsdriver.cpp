#include "drivers/vod/applecmsdriver.h"

AppleCmsDriver::AppleCmsDriver(DriverContext context, DriverServices services)
    : HttpDriver(std::move(context), services)
{
    initHttpClient();
    startHeaderBuild();
}

QCoro::Task<HeaderMap> AppleCmsDriver::buildHeaders()
{
    HeaderMap h = baseHeaders();
    setHeaders(h);
    co_return h;
}
