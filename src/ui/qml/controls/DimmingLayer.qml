import QtQuick

// Darkens the whole window to stand in for screen brightness (100 = no dimming).
Rectangle {
    id: layer
    property real brightness: 100
    anchors.fill: parent
    color: "black"
    opacity: Math.max(0, Math.min(0.9, (100 - brightness) / 100))
    visible: opacity > 0
    enabled: false
    Accessible.ignored: true
}
