import QtQuick
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Assistant

// The assistant's chat sheet over the state the benchmark gives, alone in a window.
Window {
    id: root
    width: 1280
    height: 1000
    visible: true
    required property AiChatSheetState state
    Item {
        anchors.fill: parent
        AiChatSheet {
            sheetState: root.state
        }
    }
}
