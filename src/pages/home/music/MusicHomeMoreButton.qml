import QtQuick
import Tavolen.Ui

// The "more" action of a music tab section, in the primary colour.
FocusButton {
    objectName: "moreButton"
    radius: 6
    accessibleName: qsTr("more")
    implicitWidth: moreText.implicitWidth + 12
    implicitHeight: moreText.implicitHeight + 6
    Text {
        id: moreText
        anchors.centerIn: parent
        text: qsTr("more")
        color: AppTheme.primary
        font.pixelSize: AppTheme.bodyMedium
    }
}
