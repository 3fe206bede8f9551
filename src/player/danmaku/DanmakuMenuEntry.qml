import QtQuick
import Tavolen.Ui

// One entry of the danmaku menu: 140 wide, its label in white on a dark rounded face.
FocusButton {
    id: entry
    property string label
    width: 140
    height: 40
    radius: 10
    accessibleName: label

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: "#FF2C2C2E"
        Text {
            anchors.centerIn: parent
            width: parent.width - 16
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            text: entry.label
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: AppTheme.bodyMedium
        }
    }
}
