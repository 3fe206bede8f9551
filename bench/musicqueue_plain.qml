import QtQuick
import QtQuick.Window

// The floor of the sheet's first frame: a plain ListView of as many one-line text rows.
Window {
    id: root
    width: 400
    height: 1000
    visible: true
    required property int rows
    ListView {
        anchors.fill: parent
        model: root.rows
        delegate: Text {
            required property int index
            height: 70
            text: "Song " + (index + 1)
        }
    }
}
