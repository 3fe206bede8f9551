import QtQuick
import Tavolen.Ui
import "qrc:/Tavolen/Ui/qml/Icons.js" as Icons

// The rounded play-all button of the music pages: a play-circle icon and "play_all".
FocusButton {
    id: button
    objectName: "playAllButton"
    radius: 20
    accessibleName: qsTr("play_all")
    RoundedBox {
        radius: 20
        color: AppTheme.primary
        horizontalPadding: 14
        verticalPadding: 6
        Row {
            spacing: 6
            PathIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                path: Icons.playCircle
                color: "white"
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("play_all")
                color: "white"
                font.pixelSize: AppTheme.bodyMedium
            }
        }
    }
}
