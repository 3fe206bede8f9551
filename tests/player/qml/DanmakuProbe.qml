import QtQuick
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Player

// The danmaku menu over a picture, with the window functions the program's root view offers:
// dialogs, popovers, toasts (kept in `toasts`) and a counted loading dialog.
Window {
    id: win
    width: 1280
    height: 720
    visible: true
    color: "black"

    property VideoPlayCtr controller: null
    property var toasts: []
    property int loadingShown: 0
    property int loadingHidden: 0
    property int settingDrawerOpened: 0
    readonly property alias menuButton: menuButton

    function showAppDialog(content, options) { return dialogs.open(content, options) }
    function showPopover(anchor, content, options) { return popovers.open(anchor, content, options) }
    function showToast(message) {
        toasts = toasts.concat([message])
        toastText.text = message
    }
    function showLoadingDialog(text) { loadingShown += 1 }
    function hideLoadingDialog() { loadingHidden += 1 }

    SpatialNavigator { window: win }

    // A stand-in for the picture.
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "#1d3557" }
            GradientStop { position: 1; color: "#0b132b" }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width - 40
        height: 60
        radius: 10
        color: Qt.rgba(0, 0, 0, 0.5)
        DanmakuMenuButton {
            id: menuButton
            anchors.right: parent.right
            anchors.rightMargin: 300
            anchors.verticalCenter: parent.verticalCenter
            controller: win.controller
            onSettingDrawerRequested: win.settingDrawerOpened += 1
        }
    }

    Text {
        id: toastText
        objectName: "probeToast"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 100
        visible: text !== ""
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 16
    }

    DialogHost { id: dialogs; anchors.fill: parent }
    PopoverHost { id: popovers; anchors.fill: parent }
}
