#include "drivers/media_server/mediabrowserdriver.h"

MediaBrowserDriver::MediaBrowserDriver(DriverContext context, DriverServices services)
    : HttpDriver(std::move(context), services)
{
    initHttpClient();
}

EmbyDriver::EmbyDriver(DriverContext context, DriverServices services)
    : MediaBrowserDriver(std::move(context), services)
{
    startHeaderBuild();
}

JellyfinDriver::JellyfinDriver(DriverContext context, DriverServices services)
    : MediaBrowserDriver(std::move(context), services)
{
    startHeaderBuild();
}
