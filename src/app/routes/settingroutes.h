#pragma once

#include "app/settings/settingctr.h"

class Router;
class ServiceRegistry;

// The page and controller binding of "/setting".
void registerSettingRoutes(Router &router);

// The feedback and about addresses this build was configured with (empty when not set).
SettingLinks buildSettingLinks();

// The settings controller's services, found in `registry`, with this build's links.
SettingCtr::Deps settingCtrDeps(ServiceRegistry &registry);
