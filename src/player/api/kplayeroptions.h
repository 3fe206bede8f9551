#pragma once

#include "player/api/kplayervalue.h"

#include <QString>

#include <functional>
#include <optional>

// How a KPlayer is created. Without a kind the setting "player_type" decides.
struct KPlayerOptions
{
    std::optional<QString> kind;          // "MPV", "EXO", "AV", "MDK"; other texts mean the system engine
    std::optional<bool> hardwareDecoding; // true when absent
    // Opens no video track (the "MPV" engine): an audio file's embedded cover is not decoded.
    bool audioOnly = false;
};

// The owner's event handlers. Every handler may be left empty; owners normally set at least
// onDuration and onError.
struct KPlayerCallbacks
{
    std::function<void(bool playing)> onPlayingChanged;
    std::function<void()> onCompleted;
    std::function<void(KDuration position)> onPosition;
    std::function<void(KDuration duration)> onDuration;
    std::function<void(const QString &error)> onError;
};
