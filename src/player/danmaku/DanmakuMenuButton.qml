import QtQuick
import Tavolen.Ui
import Tavolen.Player
import "BarIcons.js" as BarIcons

// The bottom bar's danmaku menu: switch danmaku on or off (the menu stays open), search them by
// hand, view the loaded comments, or open the player settings in the page's end drawer.
PopoverButton {
    id: button
    objectName: "danmakuMenuButton"

    property VideoPlayCtr controller: null
    // The settings entry was chosen: the page opens its end drawer with the player settings.
    signal settingDrawerRequested()
    property real iconSize: 26
    property color iconColor: "white"
    readonly property QtObject holder: controller ? controller.settingHolder : null
    readonly property bool danmakuHidden: holder !== null && holder.danmakuHidden

    backgroundColor: "#FF333333"
    borderColor: "#FF333333"
    accessibleName: qsTr("danmu_setting")

    function win() { return button.Window.window }
    function openDialog(component, title) {
        const w = win()
        if (w && typeof w.showAppDialog === "function")
            return w.showAppDialog(component, { title: title })
        return null
    }

    RoundedBox {
        padding: 6
        PathIcon { width: button.iconSize; height: button.iconSize; path: BarIcons.danmaku; strokeWidth: 1.5; color: button.iconColor }
    }

    popoverContent: Component {
        Column {
            objectName: "danmakuMenu"
            spacing: 8
            DanmakuMenuEntry {
                objectName: "danmakuSwitchEntry"
                focus: true
                label: button.danmakuHidden ? qsTr("danmu_on") : qsTr("danmu_off")
                tapAction: () => { if (button.holder) button.holder.setDanmakuHidden(!button.danmakuHidden) }
            }
            DanmakuMenuEntry {
                objectName: "danmakuSearchEntry"
                label: qsTr("search_danmu")
                tapAction: () => {
                    button.closePopover()
                    button.openDialog(searchPanel, qsTr("danmu_select"))
                }
            }
            DanmakuMenuEntry {
                objectName: "danmakuViewEntry"
                label: qsTr("view_danmu")
                tapAction: () => {
                    button.closePopover()
                    button.openDialog(dataPanel, qsTr("danmu_data"))
                }
            }
            DanmakuMenuEntry {
                objectName: "danmakuSettingEntry"
                label: qsTr("danmu_setting")
                tapAction: () => {
                    button.closePopover()
                    button.settingDrawerRequested()
                }
            }
        }
    }

    Component {
        id: searchPanel
        DanmakuSearchPanel { controller: button.controller }
    }
    Component {
        id: dataPanel
        DanmakuDataPanel { service: button.controller ? button.controller.danmakuService : null }
    }
}
