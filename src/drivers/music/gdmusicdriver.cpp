#include "drivers/music/gdmusicdriver.h"

GdMusicDriver::GdMusicDriver(DriverContext context, DriverServices services)
    : HttpDriver(std::move(context), services)
{
    initHttpClient();
    startHeaderBuild();
}

QCoro::Task<HeaderMap> GdMusicDriver::buildHeaders()
{
    HeaderMap h = baseHeaders();
    setHeaders(h);
    co_return h;
}
