#include "core/stats/analyticsservice.h"

QCoro::Task<> AnalyticsService::init()
{
    co_return;
}
