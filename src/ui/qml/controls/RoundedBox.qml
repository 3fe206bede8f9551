import QtQuick
import Tavolen.Ui

// A plain rounded box: outer margin, fill, border and inner padding around its content.
// A border colour without a width draws a hairline.
Item {
    id: box

    property real radius: 0
    property color color: "transparent"
    property color borderColor: "transparent"
    // Negative: not given.
    property real borderWidth: -1
    property real padding: 0
    property real horizontalPadding: padding
    property real verticalPadding: padding
    property real margin: 0
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width + 2 * horizontalPadding + 2 * margin
    implicitHeight: holder.childrenRect.height + 2 * verticalPadding + 2 * margin

    Rectangle {
        id: fill
        anchors.fill: parent
        anchors.margins: box.margin
        radius: box.radius
        color: box.color
        border.color: box.borderColor
        border.width: box.borderWidth >= 0 ? box.borderWidth
                                           : (box.borderColor.a > 0 ? 1 / Math.max(1, AppTheme.devicePixelRatio) : 0)
    }

    Item {
        id: holder
        anchors.fill: fill
        anchors.leftMargin: box.horizontalPadding
        anchors.rightMargin: box.horizontalPadding
        anchors.topMargin: box.verticalPadding
        anchors.bottomMargin: box.verticalPadding
    }
}
