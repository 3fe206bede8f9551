import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavolen.Ui
import Tavolen.Player

// The loading layer: a loading animation, with the page's text below it, while the player
// buffers or the page says it is loading.
Item {
    id: overlay
    property KPlayer player: null
    property bool loading: false
    property Component loadingText: null
    readonly property bool shown: (player !== null && player.value.isBuffering) || loading

    Column {
        objectName: "playerLoadingLayer"
        anchors.centerIn: parent
        visible: overlay.shown
        spacing: 12
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 60
            height: 60
            running: overlay.shown
            Material.accent: AppTheme.primary
        }
        Loader {
            anchors.horizontalCenter: parent.horizontalCenter
            active: overlay.shown && overlay.loadingText !== null
            sourceComponent: overlay.loadingText
        }
    }
}
