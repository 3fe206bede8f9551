#include "app/windowservice.h"

QCoro::Task<> WindowService::init()
{
    co_return;
}
