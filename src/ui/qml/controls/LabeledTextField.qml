import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tavolen.Ui

// A single-line rounded field with an optional label on its left, made for a remote: Select
// starts typing, Down and Up leave for the next or previous control.
Item {
    id: root

    // undefined: no label area; an empty text still takes labelWidth.
    property var label: undefined
    property real labelWidth: 70
    property alias hintText: field.placeholderText
    property alias text: field.text
    // Most characters accepted; no counter is shown.
    property alias maxLength: field.maximumLength
    property bool obscureText: false
    property real margin: 0
    // What a screen reader says for the field; the label, else the hint, when empty.
    property string accessibleName: ""
    readonly property alias field: field
    readonly property bool hasLabel: label !== undefined && label !== null

    signal edited(string text)
    signal submitted(string text)

    implicitWidth: 240 + (hasLabel ? labelWidth : 0) + 2 * margin
    implicitHeight: field.implicitHeight + 2 * margin

    function moveFocus(forward) {
        const current = Window.activeFocusItem
        if (!current)
            return
        const next = current.nextItemInFocusChain(forward)
        if (next && next !== current)
            next.forceActiveFocus(Qt.TabFocusReason)
    }

    KeyLog {
        id: keyLog
        obscured: root.obscureText
    }

    // Moves on after a submit; a timer of the field, so it dies with it.
    Timer {
        id: nextFocus
        interval: 500
        onTriggered: {
            const next = field.nextItemInFocusChain(true)
            if (next && next !== field)
                next.forceActiveFocus(Qt.TabFocusReason)
        }
    }

    Row {
        anchors.fill: parent
        anchors.margins: root.margin

        Item {
            visible: root.hasLabel
            width: root.hasLabel ? root.labelWidth : 0
            height: parent.height
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                text: root.hasLabel ? String(root.label) : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: AppTheme.bodyColor
                font.pixelSize: AppTheme.bodyMedium
            }
        }

        TextField {
            id: field
            width: parent.width - (root.hasLabel ? root.labelWidth : 0)
            height: parent.height
            enabled: root.enabled
            font.pixelSize: 12
            verticalAlignment: TextInput.AlignVCenter
            leftPadding: 14
            rightPadding: 14
            topPadding: 10
            bottomPadding: 10
            color: AppTheme.bodyColor
            placeholderTextColor: AppTheme.hintColor
            echoMode: root.obscureText ? TextInput.Password : TextInput.Normal
            passwordCharacter: "\u2022"
            passwordMaskDelay: 0
            inputMethodHints: root.obscureText ? Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                                               : Qt.ImhNone
            EnterKey.type: Qt.EnterKeyNext
            selectByMouse: true
            Accessible.role: Accessible.EditableText
            Accessible.name: root.accessibleName !== "" ? root.accessibleName
                                                        : (root.hasLabel && String(root.label) !== "" ? String(root.label)
                                                                                                       : root.hintText)
            Accessible.description: root.hintText
            Accessible.passwordEdit: root.obscureText
            background: Rectangle {
                implicitHeight: 36
                radius: 30
                color: "transparent"
                border.width: 1
                border.color: field.activeFocus ? AppTheme.accent
                                                : (field.enabled ? AppTheme.hintColor : Qt.rgba(0.5, 0.5, 0.5, 0.4))
            }
            cursorDelegate: Rectangle {
                width: 2
                height: 16
                color: AppTheme.accent
                visible: field.activeFocus && field.cursorVisible
            }

            Keys.onPressed: (event) => {
                keyLog.logKey(event.key, event.text)
                if (event.key === Qt.Key_Select) {
                    field.forceActiveFocus()
                    event.accepted = true
                } else if (event.key === Qt.Key_Down) {
                    root.moveFocus(true)
                    event.accepted = true
                } else if (event.key === Qt.Key_Up) {
                    root.moveFocus(false)
                    event.accepted = true
                }
            }
            onTextEdited: root.edited(text)
            onAccepted: {
                field.focus = false
                Qt.inputMethod.hide()
                nextFocus.restart()
                root.submitted(text)
            }
        }
    }
}
