import QtQuick
import Tavolen.Ui

// The app's logo linked to the type's icon, then the type's name and description.
Column {
    id: header
    property string typeName
    property string typeDescription
    property string typeIcon
    spacing: 0

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 40
        Image {
            width: 70
            height: 70
            source: "qrc:/assets/images/logo.png"
            sourceSize.width: 140
            sourceSize.height: 140
            fillMode: Image.PreserveAspectFit
        }
        PathIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 26
            height: 26
            path: Icons.link
            color: AppTheme.iconColor
        }
        LibraryTypeIcon {
            size: 70
            source: header.typeIcon
        }
    }
    Item { width: 1; height: 20 }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: header.typeName
        textFormat: Text.PlainText
        color: AppTheme.titleColor
        font.pixelSize: AppTheme.titleMedium
        font.weight: Font.Bold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Item { width: 1; height: 10 }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: header.typeDescription
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: AppTheme.bodyColor
        font.pixelSize: AppTheme.bodyMedium
    }
}
