#pragma once

#include "library/records/musicbean.h"
#include "music/browse/musicopeners.h"

#include <functional>

class DatabaseService;
class DriverManager;
class SettingService;

// What the music list and detail pages use; the route bindings fill it.
struct MusicPageDeps
{
    DatabaseService *database = nullptr;
    SettingService *settings = nullptr;
    DriverManager *drivers = nullptr;
    MusicRoutes routes;
    // Plays `songs` from `index` as the new play list and opens the play page.
    std::function<void(int index, QList<MusicBean> songs)> playList;
    // Plays one song (added to the play list when absent) and opens the play page.
    std::function<void(MusicBean song)> playSong;
    std::function<void(const QString &message)> toast;
};
