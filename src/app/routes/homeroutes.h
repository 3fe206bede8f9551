#pragma once

#include <QUrl>

class LibraryStore;
class Router;
class ServiceRegistry;

// The home page's route "/home" and its controller.
void registerHomeRoutes(Router &router);
// The page of "/home", the first page of every run.
QUrl homePageUrl();
// The home tabs' reload after a library change (once per run).
void connectHomeTabs(ServiceRegistry &registry, LibraryStore &store);
