#pragma once

#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/settings/settingservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "drivers/files/wedavdriver.h"
#include "library/driver/drivermanager.h"
#include "support/tempxdg.h"

#include <memory>

// The services a WebDAV driver needs, with its own settings and HTTP clients.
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
    std::shared_ptr<WedavDriver> driver(const LibraryBean &l, int timeoutMs = WedavDriver::kTimeoutMs)
    {
        auto d = std::dynamic_pointer_cast<WedavDriver>(manager.getDriver(l));
        if (d)
            d->setTimeoutMs(timeoutMs);
        return d;
    }
};
