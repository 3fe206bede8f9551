import QtQuick
import Tavolen.Ui

// A settings row: a 50 px card with the title at the left and the trailing view (a switch, a
// value or an arrow) at the right; the whole row is one focus button.
FocusButton {
    id: row

    property alias title: titleHolder.data
    property alias trailing: trailingHolder.data
    property real rowHeight: 50

    radius: 10
    implicitWidth: 300
    implicitHeight: rowHeight + 2 * margin

    RoundedBox {
        width: row.width - 2 * row.margin
        height: row.rowHeight
        radius: 10
        color: AppTheme.cardColor
        horizontalPadding: 20
        Item {
            width: parent.width
            height: parent.height
            Item {
                id: titleHolder
                anchors.verticalCenter: parent.verticalCenter
                width: childrenRect.width
                height: childrenRect.height
            }
            Item {
                id: trailingHolder
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: parent.right
                width: childrenRect.width
                height: childrenRect.height
            }
        }
    }
}
