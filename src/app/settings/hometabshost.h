#pragma once

#include <QCoroTask>

// What other pages ask of the open home page. The home page registers one of each with the
// service registry (under its type, no tag, its route as owner) while it is open; while none is
// registered such a request goes nowhere.

// The home page controller: rebuilds its tab list from the stored home settings.
class HomeTabsHost
{
public:
    virtual ~HomeTabsHost() = default;
    virtual QCoro::Task<> loadHomeTabs() = 0;
};

// The video tab: reloads its libraries, then its category strip from the stored home settings.
class VodLibrariesHost
{
public:
    virtual ~VodLibrariesHost() = default;
    virtual QCoro::Task<> loadLibraries() = 0;
};
