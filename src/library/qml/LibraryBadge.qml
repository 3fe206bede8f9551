import QtQuick
import Tavolen.Ui

// One flag of a library: white text on the primary colour when on, on grey when off.
Rectangle {
    id: badge
    property string text
    property bool on: false
    property int fontSize: 10
    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 4
    radius: 10
    color: on ? AppTheme.primary : "grey"
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Text {
        id: label
        anchors.centerIn: parent
        text: badge.text
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: badge.fontSize
    }
}
