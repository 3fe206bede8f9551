import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavolen.Ui

// The face of the app-wide loading dialog: a spinner and an optional text in a 140 x 140 box.
Rectangle {
    id: face
    property string text: ""
    objectName: "loadingDialog"
    implicitWidth: 140
    implicitHeight: 140
    radius: 10
    color: AppTheme.dialogBackground
    Accessible.role: Accessible.Animation
    Accessible.name: text !== "" ? text : qsTr("loading")

    Column {
        anchors.centerIn: parent
        spacing: 10
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 60
            height: 60
            running: true
            Material.accent: AppTheme.primary
        }
        Text {
            visible: face.text !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            text: face.text
            textFormat: Text.PlainText
            color: AppTheme.bodyColor
            font.pixelSize: AppTheme.bodyMedium
        }
    }
}
