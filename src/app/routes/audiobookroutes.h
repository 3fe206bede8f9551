#pragma once

class Router;

// "/audiobook_list" and "/audiobook_detail": their pages and the controllers they register.
void registerAudiobookRoutes(Router &router);
