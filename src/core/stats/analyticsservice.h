#pragma once

#include <QCoroTask>

// Usage statistics. Stub until the statistics are built: there is no tracker yet, and init()
// sends no start event; it only logs that it did nothing.
class AnalyticsService
{
public:
    // Started in the background by start-up; logs one debug line.
    QCoro::Task<> init();
};
