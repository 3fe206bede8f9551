#pragma once

#include <QCoroTask>

// A service that may own the shared audio player (music, audiobooks). A video that starts asks
// each to pause it.
class AudioPlayerOwner
{
public:
    virtual ~AudioPlayerOwner() = default;
    // Pauses the shared audio player when this service is its current owner, else nothing.
    virtual QCoro::Task<> pauseIfOwner() = 0;
};
