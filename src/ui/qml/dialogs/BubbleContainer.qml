import QtQuick
import Tavolen.Ui

// A rounded panel with a small arrow on one side (0 top, 1 right, 2 bottom, 3 left); the arrow's
// height is added to the inner spacing on that side.
Item {
    id: bubble
    property color color: AppTheme.dialogBackground
    property color borderColor: "transparent"
    property real borderWidth: 0
    property real radius: 8
    property int arrowSide: 0
    // Negative: the middle of the side.
    property real arrowOffset: -1
    property real spacing: 10
    readonly property real arrowHeight: 6
    default property alias content: holder.data

    readonly property real leftInset: spacing + (arrowSide === 3 ? arrowHeight : 0)
    readonly property real rightInset: spacing + (arrowSide === 1 ? arrowHeight : 0)
    readonly property real topInset: spacing + (arrowSide === 0 ? arrowHeight : 0)
    readonly property real bottomInset: spacing + (arrowSide === 2 ? arrowHeight : 0)

    implicitWidth: holder.childrenRect.width + leftInset + rightInset
    implicitHeight: holder.childrenRect.height + topInset + bottomInset

    BubbleBackground {
        anchors.fill: parent
        color: bubble.color
        borderColor: bubble.borderColor
        borderWidth: bubble.borderWidth
        radius: bubble.radius
        arrowSide: bubble.arrowSide
        arrowOffset: bubble.arrowOffset
        arrowWidth: 12
        arrowHeight: bubble.arrowHeight
        arrowRadius: 2
    }

    Item {
        id: holder
        anchors.fill: parent
        anchors.leftMargin: bubble.leftInset
        anchors.rightMargin: bubble.rightInset
        anchors.topMargin: bubble.topInset
        anchors.bottomMargin: bubble.bottomInset
    }
}
