import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One page with a title and a row of buttons, the first one focused.
Page {
    title: "home"

    header: ToolBar {
        Label {
            anchors.centerIn: parent
            text: "home"
        }
    }

    RowLayout {
        anchors.centerIn: parent
        spacing: 12

        Repeater {
            model: 6
            Button {
                required property int index
                text: "button " + (index + 1)
                focus: index === 0
            }
        }
    }
}
