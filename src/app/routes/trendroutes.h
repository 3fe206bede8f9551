#pragma once

class Router;

// The trend list route ("/trend_list") with the binding that registers its controller for as
// long as the route is open. The trend source comes from the registry at each opening.
void registerTrendRoutes(Router &router);
