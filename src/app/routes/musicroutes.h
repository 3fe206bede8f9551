#pragma once

#include "music/browse/musicopeners.h"

class Router;
class ServiceRegistry;
struct MusicPageDeps;

// The music list and detail routes ("/album_list", "/artist_list", "/music_list",
// "/album_detail", "/artist_detail", "/playlist") with the bindings that make their controllers.
void registerMusicRoutes(Router &router);

// The named-route navigation of `router` for the music openers.
MusicRoutes musicRoutesOf(Router &router);

// The services of the music pages, from the registry.
MusicPageDeps musicPageDeps(ServiceRegistry &registry, Router &router);
