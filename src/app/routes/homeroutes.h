#pragma once

#include <QUrl>

class Router;
struct RouteOpeners;

// The home page's route "/home" and its controller, and "/history".
void registerHomeRoutes(Router &router, const RouteOpeners &openers);
// The page of "/home", the first page of every run.
QUrl homePageUrl();
