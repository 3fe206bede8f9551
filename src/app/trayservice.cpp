#include "app/trayservice.h"

QCoro::Task<> TrayService::init()
{
    co_return;
}
