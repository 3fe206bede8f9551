#pragma once

class Router;
struct RouteOpeners;

// The video and live player routes: their pages and the bindings that hand each page the
// controller its opener prepared.
void registerPlayerRoutes(Router &router, const RouteOpeners &openers);
