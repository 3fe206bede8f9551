import QtQuick

// The assistant's icon: a speech bubble with the letters AI.
Item {
    id: glyph
    property color color: "white"
    property color textColor: "transparent"
    width: 24
    height: 22
    Rectangle {
        width: 24
        height: 17
        radius: 6
        color: "transparent"
        border.color: glyph.color
        border.width: 2
        Text {
            anchors.centerIn: parent
            text: "AI"
            textFormat: Text.PlainText
            color: glyph.color
            font.pixelSize: 10
            font.bold: true
        }
    }
    // The bubble's tail.
    Rectangle {
        x: 5
        y: 14
        width: 6
        height: 6
        rotation: 45
        color: glyph.color
    }
}
