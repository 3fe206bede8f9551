import QtQuick
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Pages
import "HomeIcons.js" as HomeIcons

// The breadcrumb of the current folder ("root" for the library's root), wrapping onto further
// lines, and the button that switches between tiles and rows.
Item {
    id: bar
    objectName: "filePathBar"
    property FileHomeCtr ctr: null
    readonly property real maxSegmentWidth: (bar.Window.window ? bar.Window.window.width : 800) * 0.7
    implicitHeight: Math.max(crumbs.height, modeButton.height) + 12

    // The free width between the breadcrumb and the mode button is no place for the arrows to get
    // lost in: Left from the button goes to the last segment, Right from it back to the button.
    function focusLastSegment() {
        const last = crumbRepeater.count > 0 ? crumbRepeater.itemAt(crumbRepeater.count - 1) : null
        if (last)
            last.button.forceActiveFocus(Qt.TabFocusReason)
        return last !== null
    }

    Flow {
        id: crumbs
        objectName: "fileBreadcrumb"
        y: 6
        width: bar.width - modeButton.width - 12
        spacing: 2
        Repeater {
            id: crumbRepeater
            model: bar.ctr ? bar.ctr.breadcrumb : []
            delegate: Row {
                id: segment
                readonly property alias button: segmentButton
                required property string modelData
                required property int index
                spacing: 2
                FocusButton {
                    id: segmentButton
                    objectName: "pathSegment" + segment.index
                    readonly property string label: segment.index === 0 && segment.modelData === "" ? "root" : segment.modelData
                    accessibleName: label
                    radius: 8
                    width: Math.min(bar.maxSegmentWidth, segmentText.implicitWidth + 16)
                    height: 32
                    tapAction: function () { if (bar.ctr) bar.ctr.loadPath(bar.ctr.pathOfSegment(segment.index), 1) }
                    Keys.onRightPressed: (event) => {
                        event.accepted = segment.index === crumbRepeater.count - 1
                        if (event.accepted)
                            modeButton.forceActiveFocus(Qt.TabFocusReason)
                    }
                    Text {
                        id: segmentText
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        verticalAlignment: Text.AlignVCenter
                        text: segmentButton.label
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: AppTheme.bodyColor
                        font.pixelSize: AppTheme.bodyMedium
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "/"
                    color: AppTheme.hintColor
                    font.pixelSize: AppTheme.bodyMedium
                }
            }
        }
    }
    IconButton {
        id: modeButton
        objectName: "fileModeButton"
        anchors.right: parent.right
        y: 6
        iconSize: 16
        iconPath: bar.ctr && bar.ctr.gridMode ? HomeIcons.viewGrid : HomeIcons.viewList
        accessibleName: bar.ctr && bar.ctr.gridMode ? qsTr("folder_grid_mode") : qsTr("folder_list_mode")
        tapAction: function () { if (bar.ctr) bar.ctr.gridMode = !bar.ctr.gridMode }
        Keys.onLeftPressed: (event) => { event.accepted = bar.focusLastSegment() }
    }
}
