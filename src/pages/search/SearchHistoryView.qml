import QtQuick
import Tavolen.Ui
import Tavolen.Pages
import "SearchIcons.js" as SearchIcons

// What the search page shows before a search: the index keyboard on the left and, beside it, the
// suggestions for the typed text and the history of the chosen kind as chips.
FocusScope {
    id: view
    objectName: "searchHistoryView"
    property SearchCtr ctr: null
    readonly property var suggestions: ctr ? ctr.suggestions : []
    readonly property var history: ctr ? ctr.history : []
    readonly property alias keyboard: keyboard

    // The keys in their order: A to Z, 1 to 9, 0, then space and backspace.
    readonly property var keys: {
        const out = []
        for (let c = 65; c <= 90; ++c)
            out.push(String.fromCharCode(c))
        for (let d = 1; d <= 9; ++d)
            out.push(String(d))
        out.push("0")
        out.push(" ")
        out.push("\b")
        return out
    }

    function press(key) {
        if (!ctr)
            return
        if (key === "\b")
            ctr.textController.backspace()
        else
            ctr.textController.append(key)
    }

    function pick(text) {
        if (ctr)
            ctr.startSearch(text, ctr.currentType)
    }

    Flow {
        id: keyboard
        objectName: "indexKeyboard"
        x: 20
        y: 20
        width: 400
        spacing: 2
        Repeater {
            model: view.keys
            delegate: FocusButton {
                id: key
                required property string modelData
                required property int index
                readonly property bool iconKey: modelData === " " || modelData === "\b"
                objectName: modelData === " " ? "keySpace" : modelData === "\b" ? "keyBackspace" : "key_" + modelData
                width: 40
                height: 40
                radius: 2
                focus: index === 0
                accessibleName: modelData === " " ? qsTr("key_space") : modelData === "\b" ? qsTr("key_backspace") : modelData
                tapAction: function () { view.press(key.modelData) }
                Rectangle {
                    anchors.fill: parent
                    radius: 2
                    color: "transparent"
                    border.width: 1
                    border.color: AppTheme.hintColor
                    Text {
                        anchors.centerIn: parent
                        visible: !key.iconKey
                        text: key.modelData
                        color: AppTheme.titleColor
                        font.pixelSize: AppTheme.titleSmall
                    }
                    PathIcon {
                        anchors.centerIn: parent
                        visible: key.iconKey
                        width: 20
                        height: 20
                        path: key.modelData === " " ? SearchIcons.spaceBar : SearchIcons.backspace
                        color: AppTheme.iconColor
                    }
                }
            }
        }
    }

    Flickable {
        id: side
        objectName: "searchHistorySide"
        anchors.left: keyboard.right
        anchors.leftMargin: 20
        anchors.right: parent.right
        anchors.rightMargin: 20
        y: 20
        height: parent.height - y
        contentHeight: column.height + 20
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            width: side.width
            spacing: 10

            Text {
                objectName: "suggestionTitle"
                visible: view.suggestions.length > 0
                text: qsTr("guess_you_search")
                color: AppTheme.titleColor
                font.pixelSize: AppTheme.titleSmall
                font.weight: Font.Bold
            }
            Flow {
                objectName: "suggestionChips"
                visible: view.suggestions.length > 0
                width: column.width
                spacing: 10
                Repeater {
                    model: view.suggestions
                    delegate: SearchChip {
                        required property string modelData
                        objectName: "suggestionChip"
                        text: modelData
                        tapAction: function () { view.pick(modelData) }
                    }
                }
            }
            Item { width: 1; height: view.suggestions.length > 0 ? 6 : 0 }

            Item {
                width: column.width
                height: 30
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("search_history")
                    color: AppTheme.titleColor
                    font.pixelSize: AppTheme.titleSmall
                    font.weight: Font.Bold
                }
                IconButton {
                    objectName: "clearHistoryButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    iconSize: 16
                    iconPath: SearchIcons.trash
                    accessibleName: qsTr("delete")
                    tapAction: function () { if (view.ctr) view.ctr.clearHistory() }
                }
            }
            Flow {
                objectName: "historyChips"
                width: column.width
                spacing: 10
                Repeater {
                    model: view.history
                    delegate: SearchChip {
                        required property string modelData
                        objectName: "historyChip"
                        text: modelData
                        tapAction: function () { view.pick(modelData) }
                    }
                }
            }
        }
    }
}
