#pragma once

#include "player/api/kplayervalue.h"

#include <QString>

#include <optional>

// What the system media controls show of the item that plays: built by the service that owns the
// shared audio player. `id` tells items apart; for songs it is the play address, which may carry
// a server's credentials, so it is never shown or sent anywhere.
struct AudioMediaItem
{
    QString id;
    QString title;
    QString album;
    QString artist;
    QString genre;
    // Absent while the length is unknown.
    std::optional<KDuration> duration;
    // The cover: an http(s) address, a local file, a data text, or empty.
    QString artUri;
    bool playable = true;

    bool operator==(const AudioMediaItem &other) const = default;
};
