#pragma once

#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/settings/settingservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "drivers/files/wedavdriver.h"
#include "library/driver/drivermanager.h"
#include "support/tempxdg.h"

#include <memory>

// The services a file driver needs, with its own settings and HTTP clients.
struct DavRig
{
    TempXdg xdg;
    SettingService settings;
    HttpClientFactory http{&settings};
    UserAgentService ua;
    MediaBrowserUserAgentService mbua;
    DriverManager manager;
    DavRig()
    {
        ua.setAgent(QStringLiteral("dav-agent"));
        registerBuiltinDrivers(manager, DriverServices{&http, &settings, &ua, &mbua});
    }
    // The library's driver from the rig's manager, as the concrete class.
    template<typename Driver>
    std::shared_ptr<Driver> driverAs(const LibraryBean &l)
    {
        return std::dynamic_pointer_cast<Driver>(manager.getDriver(l));
    }
    std::shared_ptr<WedavDriver> driver(const LibraryBean &l, int timeoutMs = WedavDriver::kTimeoutMs)
    {
        auto d = std::dynamic_pointer_cast<WedavDriver>(manager.getDriver(l));
        if (d)
            d->setTimeoutMs(timeoutMs);
        return d;
    }
};
