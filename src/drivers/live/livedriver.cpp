#include "drivers/live/livedriver.h"

LiveDriver::LiveDriver(DriverContext context, DriverServices services)
    : HttpDriver(std::move(context), services)
{
    initHttpClient();
}
