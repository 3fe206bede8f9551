#pragma once

class Router;
class ServiceRegistry;

// The road to a video: the opener service every page calls (registered here, after the player
// route's opener) and the detail page route with the binding that hands it its controller.
void registerVideoRoutes(Router &router, ServiceRegistry &registry);
