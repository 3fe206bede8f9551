import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The window of the start-up peer: a page stack that opens on the page of buttons.
ApplicationWindow {
    width: 1280
    height: 720
    title: "startup peer"
    Material.theme: Material.Dark

    StackView {
        anchors.fill: parent
        initialItem: ButtonsPage {}
    }
}
