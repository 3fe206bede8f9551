#pragma once

#include "player/mpv/mpvcontroller.h"

#include <QString>

#include <functional>

class CmsPlayParser;
class LivePlayerOpener;
class Router;
class ServiceRegistry;
class VideoDetailOpener;
class VideoOpener;
class VideoPlayOpener;

// The openers of the pages that adopt a prepared controller, and the one road to a video. They
// are made once, before the routes, and handed to the route bindings and the controllers' deps;
// none is looked up while the program runs. Registered as services all the same, so that they
// die with the registry (and tests can drive them).
struct RouteOpeners
{
    VideoPlayOpener *videoPlay = nullptr;
    LivePlayerOpener *livePlayer = nullptr;
    VideoDetailOpener *videoDetail = nullptr;
    VideoOpener *video = nullptr;

    // How the browsing pages open a video of a library: VideoOpener::open, not awaited.
    std::function<void(qint64 libraryId, const QString &videoId)> openVideo() const;
};

// Makes and registers the openers; they open their routes on `router`. `mpvOptions` go to every
// player page's libmpv player (tests pass ao=null); `cmsParser` (optional) turns catalogue play
// pages into media addresses.
RouteOpeners registerRouteOpeners(Router &router, ServiceRegistry &registry, MpvOptionList mpvOptions = {},
                                  CmsPlayParser *cmsParser = nullptr);
