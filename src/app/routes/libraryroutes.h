#pragma once

class Router;

// The pages and controller bindings of "/library", "/libraryEdit" and "/libraryBatch".
void registerLibraryRoutes(Router &router);
