import QtQuick
import QtQuick.Window

// The floor of the lyric panel's frames: the same window showing the current line in one Text.
Window {
    id: root
    width: 900
    height: 640
    visible: true
    color: "#1d2330"
    property string line
    Text {
        x: 340
        y: 300
        width: 540
        horizontalAlignment: Text.AlignHCenter
        text: root.line
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 26
    }
    Rectangle {
        width: 1
        height: 1
        color: "#1d2330"
        RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite }
    }
}
