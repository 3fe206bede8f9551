import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import Tavolen.Player

// The controls overlay with stand-in bars, a text field, a popup and the application's Back
// shortcut, for the key and gesture tests.
Item {
    id: scene
    width: 800
    height: 450

    property alias overlay: overlay
    property bool hookOn: false
    property int hookCalls: 0
    property int backCount: 0
    property int barButtonTaps: 0

    PlayerControlsOverlay {
        id: overlay
        anchors.fill: parent
        keyHook: scene.hookOn ? function (event, visible) {
            scene.hookCalls++
            return event.key === Qt.Key_Up && !visible
        } : null
        topBar: Component {
            Rectangle {
                objectName: "testTopBar"
                height: 60
                color: Qt.rgba(0, 0, 0, 0.4)
                FocusButton {
                    objectName: "testBarButton"
                    anchors.centerIn: parent
                    width: 80
                    height: 40
                    accessibleName: "bar button"
                    tapAction: function () { scene.barButtonTaps++ }
                }
            }
        }
        bottomBar: Component {
            Rectangle {
                objectName: "testBottomBar"
                height: 80
                color: Qt.rgba(0, 0, 0, 0.4)
            }
        }
    }

    TextField {
        objectName: "testField"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: 120
    }

    Popup {
        objectName: "testPopup"
        modal: true
        focus: true
        width: 100
        height: 100
    }

    Shortcut {
        sequences: ["Escape"]
        context: Qt.ApplicationShortcut
        onActivated: scene.backCount++
    }
}
