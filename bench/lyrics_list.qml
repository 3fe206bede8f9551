import QtQuick
import QtQuick.Window

// The floor of the lyric view's load: a plain ListView of the same lines.
Window {
    id: root
    width: 900
    height: 640
    visible: true
    color: "#1d2330"
    property var lines: []
    ListView {
        x: 340
        y: 60
        width: 540
        height: 520
        model: root.lines
        spacing: 26
        delegate: Text {
            width: ListView.view.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: modelData
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 14
        }
    }
}
