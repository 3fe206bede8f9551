import QtQuick
import Tavolen.Ui

// A title row: the title, an accent bar 10 px right of it, the trailing views 10 px further, and
// the actions at the right end.
Item {
    id: header

    property string title
    property int titlePixelSize: AppTheme.titleSmall
    property int titleWeight: Font.Bold
    property color titleColor: AppTheme.titleColor
    property alias trailing: trailingRow.data
    property alias actions: actionRow.data
    property real leftPadding: 4
    property real topPadding: 4
    property real rightPadding: 4
    property real bottomPadding: 10

    implicitWidth: leftPadding + titleText.implicitWidth + 10 + 4 + 10 + trailingRow.implicitWidth
                   + actionRow.implicitWidth + rightPadding
    implicitHeight: topPadding + Math.max(titleText.implicitHeight, 14, trailingRow.implicitHeight,
                                          actionRow.implicitHeight) + bottomPadding
    Accessible.role: Accessible.Heading
    Accessible.name: title

    Item {
        id: body
        anchors.fill: parent
        anchors.leftMargin: header.leftPadding
        anchors.topMargin: header.topPadding
        anchors.rightMargin: header.rightPadding
        anchors.bottomMargin: header.bottomPadding

        Text {
            id: titleText
            objectName: "sectionTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: header.title
            textFormat: Text.PlainText
            color: header.titleColor
            font.pixelSize: header.titlePixelSize
            font.weight: header.titleWeight
            elide: Text.ElideRight
            width: Math.min(implicitWidth, Math.max(0, body.width - actionRow.width - 24 - trailingRow.width))
        }
        Rectangle {
            id: accentBar
            objectName: "accentBar"
            anchors.verticalCenter: parent.verticalCenter
            x: titleText.width + 10
            width: 4
            height: 14
            radius: 2
            color: AppTheme.primary
        }
        Row {
            id: trailingRow
            anchors.verticalCenter: parent.verticalCenter
            x: accentBar.x + accentBar.width + 10
        }
        Row {
            id: actionRow
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
        }
    }
}
