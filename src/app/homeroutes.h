#pragma once

class LibraryStore;
class Router;
class ServiceRegistry;

// The home page's route "/home" and its controller.
void registerHomeRoutes(Router &router);
// The home tabs' reload after a library change (once per run).
void connectHomeTabs(ServiceRegistry &registry, LibraryStore &store);
