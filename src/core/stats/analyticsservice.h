#pragma once

#include <QCoroTask>

// Usage statistics: the tracker and its app-start event.
class AnalyticsService
{
public:
    // Started in the background by start-up.
    QCoro::Task<> init();
};
