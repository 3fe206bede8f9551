import QtQuick
import Tavolen.Player

// The transfer rate of the video stream cache while a cached stream is active, else nothing.
BarBadge {
    id: badge
    // The VideoCacheService to follow.
    property alias cacheService: speed.cacheService
    visible: speed.active
    text: speed.text
    NetworkSpeedState { id: speed }
}
