#pragma once

#include "library/pages/librarypagedeps.h"

class Router;
class ServiceRegistry;

// The run's library services (database, settings, store, drivers, toasts), without dialogs.
LibraryPageDeps libraryServiceDeps(ServiceRegistry &registry);

// The pages and controller bindings of "/library", "/libraryEdit" and "/libraryBatch".
void registerLibraryRoutes(Router &router);
