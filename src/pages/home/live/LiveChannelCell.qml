import QtQuick
import Tavolen.Ui

// One channel of a group: its logo on a card-coloured box and its name under it, centred, on two
// lines at most. The name always takes the room of two lines, so the cells of a row line up.
FocusButton {
    id: cell

    // A LiveChannelBean (name, cover, urls).
    property var channel: null
    readonly property string name: channel && channel.name ? String(channel.name) : ""
    readonly property alias logo: logo
    readonly property alias nameText: nameText
    readonly property alias nameBox: nameBox

    radius: 6
    accessibleName: name

    Item {
        width: cell.width
        height: cell.height

        RoundedBox {
            id: logoBox
            width: parent.width
            height: Math.max(0, parent.height - nameBox.height - 4)
            radius: 6
            color: AppTheme.cardColor
            padding: 0
            CoverImage {
                id: logo
                objectName: "channelLogo"
                width: logoBox.width
                height: logoBox.height
                source: cell.channel && cell.channel.cover ? String(cell.channel.cover) : ""
                radius: 6
                fillMode: Image.PreserveAspectFit
                accessibleName: cell.name
            }
        }

        // The room of two lines of the name's font, Latin and CJK alike.
        Text {
            id: twoLines
            visible: false
            text: "Ag国\nAg国"
            font: nameText.font
        }

        Item {
            id: nameBox
            objectName: "channelNameBox"
            anchors.bottom: parent.bottom
            width: parent.width
            height: Math.max(twoLines.implicitHeight, nameText.implicitHeight)

            Text {
                id: nameText
                objectName: "channelName"
                width: parent.width
                leftPadding: 4
                rightPadding: 4
                text: cell.name
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: AppTheme.bodyColor
                font.pixelSize: AppTheme.bodyMedium
            }
        }
    }
}
