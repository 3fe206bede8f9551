import QtQuick
import Tavolen.Ui
import Tavolen.Player

// Source name and episode name above the bottom bar (10 from the left, 10 above the bar);
// nothing without play sources.
Item {
    id: root
    objectName: "playerExtraRow"

    // The page's bar state.
    required property VideoPlayBarState barState
    readonly property string text: root.barState.extraText

    implicitWidth: box.visible ? box.width + 10 : 0
    implicitHeight: box.visible ? box.height + 10 : 0

    RoundedBox {
        id: box
        x: 10
        visible: root.text !== ""
        radius: 10
        color: Qt.rgba(0, 0, 0, 20 / 255)
        padding: 10
        Text {
            objectName: "extraRowText"
            width: Math.min(implicitWidth, 400)
            text: root.text
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: AppTheme.bodyMedium
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
}
