import QtQuick
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Pages

// The music tab of the benchmark: the tab's own page over the controller, or (plain, the floor)
// a Flickable of the given size and content height holding plain rectangles, where the tab's
// list lies.
Window {
    id: root
    width: 1280
    height: 720
    visible: true
    color: AppTheme.pageBackground

    property MusicHomeCtr tabCtr: null
    property bool plain: false
    property real plainHeight: 0
    property real plainContentHeight: 0
    // The Flickable that scrolls: the tab's list or the floor.
    readonly property Item flick: loader.item ? (root.plain ? loader.item.flick : loader.item.list) : null

    Loader {
        id: loader
        anchors.fill: parent
        sourceComponent: root.plain ? floor : tab
    }
    Component {
        id: tab
        MusicHomePage { tabCtr: root.tabCtr }
    }
    Component {
        id: floor
        Item {
            readonly property alias flick: plainFlick
            Flickable {
                id: plainFlick
                width: parent.width
                height: root.plainHeight
                contentHeight: root.plainContentHeight
                clip: true
                Column {
                    x: 10
                    width: parent.width - 20
                    spacing: 10
                    Repeater {
                        model: Math.ceil(root.plainContentHeight / 130)
                        Rectangle {
                            required property int index
                            width: parent.width
                            height: 120
                            radius: 12
                            color: index % 2 ? AppTheme.cardColor : Qt.darker(AppTheme.cardColor, 1.1)
                        }
                    }
                }
            }
        }
    }
}
