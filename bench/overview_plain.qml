import QtQuick
import Tavolen.Ui

// The floor of the overview's scrolling: the page's latest rows at the same places, each a title
// and a sideways list of plain Images with the same pictures at the same decode width, made by
// the same rule (once within a screen above or two below the visible part) and drawn only in sight.
Rectangle {
    id: root
    color: AppTheme.pageBackground

    // [{ title, covers: [address] }] in the page's order.
    property var rows: []
    property var headers: ({})
    // Where the page's first latest row starts, and the page's whole content height.
    property real rowsTop: 0
    property real pageHeight: 0
    readonly property alias list: flick
    readonly property int decodeWidth: CoverImages.decodeWidth(118, AppTheme.devicePixelRatio, 3)
    readonly property int headerSet: CoverImages.headerSet(headers)

    Flickable {
        id: flick
        objectName: "plainRowsList"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(root.pageHeight, column.y + column.height)
        clip: true

        Column {
            id: column
            y: root.rowsTop
            width: flick.width
            Repeater {
                model: root.rows
                delegate: Item {
                    id: rowBox
                    required property int index
                    required property var modelData
                    width: column.width
                    height: 10 + header.height + 200 + 10
                    opacity: inView ? 1 : 0
                    readonly property real rowTop: column.y + y
                    readonly property bool near: rowTop < flick.contentY + 2 * flick.height
                                                 && rowTop + height > flick.contentY - flick.height
                    readonly property bool inView: rowTop < flick.contentY + flick.height
                                                   && rowTop + height > flick.contentY
                    property bool made: false
                    onNearChanged: if (near) made = true
                    Component.onCompleted: if (near) made = true
                    Text {
                        id: header
                        x: 22
                        y: 14
                        text: rowBox.modelData.title
                        color: AppTheme.titleColor
                        font.pixelSize: AppTheme.titleSmall
                        font.weight: Font.Bold
                        height: implicitHeight + 10
                    }
                    ListView {
                        x: 18
                        y: 10 + header.height
                        width: rowBox.width - 36
                        height: 200
                        orientation: ListView.Horizontal
                        spacing: 10
                        cacheBuffer: 300
                        model: rowBox.made ? rowBox.modelData.covers.length : 0
                        delegate: Image {
                            required property int index
                            width: 120
                            height: 196
                            asynchronous: true
                            fillMode: Image.PreserveAspectCrop
                            sourceSize.width: root.decodeWidth
                            source: CoverImages.imageUrl(rowBox.modelData.covers[index], root.decodeWidth,
                                                         root.headerSet, false)
                        }
                    }
                }
            }
        }
    }
}
