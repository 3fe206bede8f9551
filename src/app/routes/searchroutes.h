#pragma once

class Router;
struct RouteOpeners;

// The search page route with the binding that hands it its controller. Opening "/search" while
// a search page is open starts the search in that page's controller as well.
void registerSearchRoutes(Router &router, const RouteOpeners &openers);
