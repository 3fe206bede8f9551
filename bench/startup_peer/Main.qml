import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The window of the start-up peer: a page stack that opens on the page of buttons, as large as
// the program's window opens on the benchmark's 1280 x 720 screen with a fresh profile.
ApplicationWindow {
    width: 768
    height: 614
    title: "startup peer"
    Material.theme: Material.Dark

    StackView {
        anchors.fill: parent
        initialItem: ButtonsPage {}
    }
}
