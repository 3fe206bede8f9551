#include "core/stats/analyticsservice.h"

#include "core/log/applogger.h"

using namespace Qt::StringLiterals;

QCoro::Task<> AnalyticsService::init()
{
    AppLogger::debug(u"AnalyticsService.init: stub, no tracker started, no start event sent"_s);
    co_return;
}
