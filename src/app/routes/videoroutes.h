#pragma once

class Router;
struct RouteOpeners;

// The video detail page route with the binding that hands it the controller its opener prepared.
void registerVideoRoutes(Router &router, const RouteOpeners &openers);
