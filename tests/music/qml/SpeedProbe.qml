import QtQuick
import Tavolen.Player

// A speed button that records what it hands on.
SpeedButton {
    property var calls: []
    speedAction: (v) => calls.push(v)
}
