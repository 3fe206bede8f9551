import QtQuick
import Tavolen.Ui
import "qrc:/Tavolen/Ui/qml/Icons.js" as Icons

// The small play button after a section title: a pill 20 high with a play-circle icon and
// "actionPlay".
FocusButton {
    id: button
    objectName: "playPill"
    radius: 10
    accessibleName: qsTr("actionPlay")
    implicitWidth: pill.width
    implicitHeight: 20
    Rectangle {
        id: pill
        width: row.implicitWidth + 16
        height: 20
        radius: 10
        color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 30 / 255)
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 3
            PathIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 11
                height: 11
                path: Icons.playCircle
                color: AppTheme.primary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("actionPlay")
                color: AppTheme.primary
                font.pixelSize: 9
            }
        }
    }
}
