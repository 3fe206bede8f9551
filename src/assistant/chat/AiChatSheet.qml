import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import Tavolen.Library
import Tavolen.Assistant

// The assistant's chat sheet over the home page: header, the conversation with its result
// cards, and the input bar. It lies inside the page, so a page opened from a card covers it and
// Back from that page shows it again; Back on the sheet closes it.
Item {
    id: sheet
    objectName: "aiChatSheet"
    anchors.fill: parent
    z: 100

    property AiChatSheetState sheetState: null
    // Where the focus goes when the sheet closes.
    property Item returnFocus: null
    // The on-screen keyboard's height and the bottom safe area.
    property real bottomInset: Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0
    property real safeBottom: 0
    readonly property QtObject navigator: ApplicationWindow.window && ApplicationWindow.window.router
                                          ? ApplicationWindow.window.router : null
    property int overlayId: 0
    property bool closing: false
    readonly property alias panel: panel
    readonly property alias messageList: messageList
    readonly property alias inputField: field
    signal closed()

    function close() {
        if (closing)
            return
        closing = true
        if (navigator && overlayId)
            navigator.overlayClosed(overlayId)
        overlayId = 0
        if (sheetState)
            sheetState.close()
        slideOut.start()
    }
    property bool finished: false
    function finishClose() {
        if (finished)
            return
        finished = true
        const back = returnFocus
        closed()
        if (sheetState)
            sheetState.dispose()
        sheet.destroy()
        // Not when a page opened from a card covers the home page: the focus stays there.
        if (back && back.visible)
            back.forceActiveFocus()
    }
    // Moves the list to its end after the frame, unless the user is moving it.
    function followEnd() {
        if (messageList.count === 0 || messageList.dragging || messageList.flicking)
            return
        const end = Math.max(messageList.originY, messageList.originY + messageList.contentHeight - messageList.height)
        scrollAnimation.stop()
        scrollAnimation.from = messageList.contentY
        scrollAnimation.to = end
        scrollAnimation.start()
    }

    // The arrows stay inside the sheet: the home page beneath is out of reach while it is open.
    SpatialNavigator { id: arrows }
    Keys.onPressed: (event) => {
        const directions = {}
        directions[Qt.Key_Left] = SpatialNavigator.Left
        directions[Qt.Key_Right] = SpatialNavigator.Right
        directions[Qt.Key_Up] = SpatialNavigator.Up
        directions[Qt.Key_Down] = SpatialNavigator.Down
        if (!(event.key in directions))
            return
        event.accepted = true
        // Up from the input bar goes to the newest cards, not along the bar.
        if (event.key === Qt.Key_Up && arrows.focusIsInside(inputBar)
                && arrows.moveInside(messageList, SpatialNavigator.Up))
            return
        arrows.moveInside(panel, directions[event.key])
    }

    Component.onCompleted: {
        if (navigator)
            overlayId = navigator.openOverlay()
        slideIn.start()
        field.forceActiveFocus()
        if (sheetState)
            sheetState.scrollToEnd()
    }

    Connections {
        target: sheet.navigator
        ignoreUnknownSignals: true
        function onOverlayCloseRequested(id) {
            if (id === sheet.overlayId) {
                sheet.overlayId = 0
                sheet.close()
            }
        }
    }
    // Back from a page opened from a card: the conversation's end is in view again.
    Connections {
        target: sheet.parent
        function onVisibleChanged() {
            if (sheet.parent.visible)
                Qt.callLater(sheet.followEnd)
        }
    }
    Connections {
        target: sheet.sheetState
        function onScrollToEndRequested() { Qt.callLater(sheet.followEnd) }
        function onCloseRequested() { sheet.close() }
    }

    // A tap outside the sheet closes it.
    MouseArea {
        anchors.fill: parent
        onClicked: sheet.close()
        Rectangle {
            anchors.fill: parent
            color: "#000000"
            opacity: 0.25 * (1 - panel.slide)
        }
    }

    Rectangle {
        id: panel
        objectName: "aiChatPanel"
        // 0 shown, 1 below the bottom edge.
        property real slide: 1
        width: sheet.sheetState ? sheet.sheetState.sheetWidth(sheet.width) : 0
        height: sheet.sheetState ? sheet.sheetState.sheetHeight(sheet.height, sheet.bottomInset) : 0
        x: (sheet.width - width) / 2
        y: sheet.height - sheet.bottomInset - height + slide * (height + sheet.bottomInset)
        color: AppTheme.dialogBackground
        radius: 18
        // Square lower corners: a plain strip over the rounded ones.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 18
            color: parent.color
        }
        // The soft shadow above the sheet.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.top
            height: 8
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.12) }
            }
        }
        // Taps on the sheet stay on it.
        MouseArea { anchors.fill: parent }

        NumberAnimation on slide { id: slideIn; running: false; to: 0; duration: 250; easing.type: Easing.OutCubic }
        NumberAnimation {
            id: slideOut
            target: panel
            property: "slide"
            to: 1
            duration: 200
            easing.type: Easing.InCubic
            onRunningChanged: if (!running && sheet.closing) sheet.finishClose()
        }

        Item {
            id: header
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 56
            // A downward drag of the header closes the sheet.
            DragHandler {
                id: headerDrag
                target: null
                xAxis.enabled: false
                property real pulled: 0
                onActiveTranslationChanged: if (active) pulled = activeTranslation.y
                onActiveChanged: {
                    if (!active && pulled > 80)
                        sheet.close()
                    pulled = 0
                }
            }
            AiGlyph {
                id: headerGlyph
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                color: AppTheme.primary
            }
            Text {
                anchors.left: headerGlyph.right
                anchors.leftMargin: 10
                anchors.right: clearButton.left
                anchors.verticalCenter: parent.verticalCenter
                text: "Tavolen AI"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: AppTheme.titleColor
                font.pixelSize: 17
                font.bold: true
            }
            IconButton {
                id: clearButton
                objectName: "aiChatClear"
                anchors.right: closeButton.left
                anchors.verticalCenter: parent.verticalCenter
                accessibleName: qsTr("ai_clear_chat")
                // A broom.
                iconPath: "M19.36 2.72l1.42 1.42-5.72 5.71c1.07 1.54 1.22 3.39.32 4.59L9.06 8.12c1.2-.9 3.05-.75 4.59.32l5.71-5.72M5.93 17.57c-2.01-2.01-3.24-4.41-3.58-6.65l4.88-2.09 7.44 7.44-2.09 4.88c-2.24-.34-4.64-1.57-6.65-3.58z"
                tapAction: function () { if (sheet.sheetState) sheet.sheetState.clearChat() }
            }
            IconButton {
                id: closeButton
                objectName: "aiChatClose"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                accessibleName: qsTr("close")
                iconPath: Icons.close
                tapAction: function () { sheet.close() }
            }
        }

        ListView {
            id: messageList
            objectName: "aiChatMessages"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: header.bottom
            anchors.bottom: inputBar.top
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            clip: true
            spacing: 10
            cacheBuffer: 200
            boundsBehavior: Flickable.StopAtBounds
            model: sheet.sheetState ? sheet.sheetState.messages : null
            NumberAnimation {
                id: scrollAnimation
                target: messageList
                property: "contentY"
                duration: 200
                easing.type: Easing.Bezier
                easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
                onFinished: messageList.positionViewAtEnd()
            }
            delegate: AiChatBubble {
                width: messageList.width
                sheetState: sheet.sheetState
            }
        }

        Item {
            id: inputBar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.bottomMargin: sheet.bottomInset > 0 ? 0 : sheet.safeBottom
            height: Math.max(64, field.height + 20)
            TextArea {
                id: field
                objectName: "aiChatInput"
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.right: sendButton.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                placeholderText: "搜索或聊天"
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                // One line, growing to two.
                height: Math.min(implicitHeight, font.pixelSize * 2 * 1.4 + topPadding + bottomPadding)
                text: sheet.sheetState ? sheet.sheetState.input.text : ""
                onTextChanged: if (sheet.sheetState && sheet.sheetState.input.text !== text) sheet.sheetState.input.text = text
                background: Rectangle {
                    radius: 20
                    color: "transparent"
                    border.width: field.activeFocus ? 2 : 1
                    border.color: field.activeFocus ? AppTheme.primary : AppTheme.dividerColor
                }
                leftPadding: 14
                rightPadding: 14
                Keys.onPressed: (event) => {
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                            && !(event.modifiers & Qt.ShiftModifier)) {
                        event.accepted = true
                        if (sheet.sheetState)
                            sheet.sheetState.send()
                    }
                }
            }
            FocusButton {
                id: sendButton
                objectName: "aiChatSend"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                width: 44
                height: 44
                radius: 22
                accessibleName: qsTr("ai_send")
                tapAction: function () { if (sheet.sheetState) sheet.sheetState.send() }
                Rectangle {
                    width: 44
                    height: 44
                    radius: 22
                    color: sheet.sheetState && sheet.sheetState.processing
                           ? Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 120 / 255)
                           : AppTheme.primary
                    PathIcon {
                        anchors.centerIn: parent
                        width: 22
                        height: 22
                        color: "white"
                        path: "M2.01 21L23 12 2.01 3 2 10l15 2-15 2z"
                    }
                }
            }
        }
    }
}
