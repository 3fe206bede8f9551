import QtQuick
import Tavolen.Ui

// Two buttons that count their activations, for the game-pad tests.
Item {
    width: 400
    height: 200
    property alias first: first
    property alias second: second

    FocusButton {
        id: first
        objectName: "first"
        property int taps: 0
        x: 20; y: 20; width: 120; height: 40
        focus: true
        tapAction: () => taps++
    }
    FocusButton {
        id: second
        objectName: "second"
        property int taps: 0
        x: 200; y: 20; width: 120; height: 40
        tapAction: () => taps++
    }
}
