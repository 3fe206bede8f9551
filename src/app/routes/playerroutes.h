#pragma once

#include "player/mpv/mpvcontroller.h"

class Router;
class ServiceRegistry;

// The video player route: its page, the opener service (registered here) and the binding that
// hands the page the controller the opener prepared. `mpvOptions` go to every page's libmpv
// player (tests pass ao=null).
class CmsPlayParser;

// `cmsParser` (optional) turns catalogue play pages into media addresses.
void registerPlayerRoutes(Router &router, ServiceRegistry &registry, MpvOptionList mpvOptions = {},
                          CmsPlayParser *cmsParser = nullptr);
