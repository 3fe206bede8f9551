import QtQuick
import Tavolen.Ui

// The empty tab: the empty-state picture and one button (accent, white text, radius 20).
FocusScope {
    id: view
    implicitWidth: 200
    implicitHeight: showImage ? 176 : 40
    property string buttonKey: "add_library"
    property var action: null
    // Off inside the page-state view, which shows the picture itself.
    property bool showImage: true
    readonly property alias button: button
    Column {
        anchors.centerIn: parent
        spacing: 16
        Image {
            visible: view.showImage
            anchors.horizontalCenter: parent.horizontalCenter
            source: "qrc:/assets/images/ic_status_empty.png"
            width: 120
            height: 120
            // Decoded at the size shown, not at the file's 400 px.
            sourceSize: Qt.size(120, 120)
            fillMode: Image.PreserveAspectFit
        }
        FocusButton {
            id: button
            objectName: "emptyTabButton"
            anchors.horizontalCenter: parent.horizontalCenter
            focus: true
            radius: 20
            width: Math.max(140, label.implicitWidth + 40)
            height: 40
            accessibleName: label.text
            tapAction: function () { if (view.action) view.action() }
            RoundedBox {
                anchors.fill: parent
                radius: 20
                color: AppTheme.primary
                Text {
                    id: label
                    anchors.centerIn: parent
                    text: qsTr(view.buttonKey)
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: AppTheme.bodyLarge
                }
            }
        }
    }
}
