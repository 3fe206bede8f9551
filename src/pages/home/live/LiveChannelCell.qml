import QtQuick
import Tavolen.Ui

// One channel of a group: its logo on a card-coloured box and its name under it, centred, on two
// lines at most. The name takes at least `nameRoom` (the host measures two lines of the name's
// font once for all its cells), so the cells of a row line up.
FocusButton {
    id: cell

    // A LiveChannelBean (name, cover, urls).
    property var channel: null
    // The least height of the name: two lines of its font (body medium), measured by the host.
    property real nameRoom: 0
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

        Item {
            id: nameBox
            objectName: "channelNameBox"
            anchors.bottom: parent.bottom
            width: parent.width
            height: Math.max(cell.nameRoom, nameText.implicitHeight)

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
