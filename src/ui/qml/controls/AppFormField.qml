import QtQuick
import QtQuick.Controls
import Tavolen.Ui

// An outlined form field with an icon, a label, a hint and a validator; the surrounding AppForm
// runs the validators.
Item {
    id: root

    property string labelText
    property alias hintText: field.placeholderText
    property alias text: field.text
    property string iconPath
    // function(text) -> error text, or "" / undefined when the text is fine.
    property var validator: null
    property bool obscureText: false
    // Whether typed keys stay out of the key log; a secret's field keeps it while it is shown.
    property bool logObscured: obscureText
    // Enter moves on to the next control; false leaves that to the page (a field that submits).
    property bool nextOnAccept: true
    property real margin: 0
    readonly property alias field: field
    readonly property string errorText: d.error

    implicitWidth: 300 + 2 * margin
    implicitHeight: column.implicitHeight + 2 * margin

    // Runs the validator; answers whether the text passed.
    function validate() {
        const result = validator ? validator(field.text) : ""
        d.error = result ? String(result) : ""
        return d.error === ""
    }

    QtObject {
        id: d
        property string error: ""
    }

    KeyLog {
        id: keyLog
        obscured: root.logObscured
    }

    Row {
        anchors.fill: parent
        anchors.margins: root.margin
        spacing: 8

        PathIcon {
            id: icon
            objectName: "fieldIcon"
            visible: root.iconPath !== ""
            width: visible ? 22 : 0
            height: 22
            y: field.y + (field.height - height) / 2
            path: root.iconPath
            color: AppTheme.bodyColor
        }

        Column {
            id: column
            width: parent.width - (icon.visible ? icon.width + parent.spacing : 0)
            spacing: 4

            Text {
                id: label
                text: root.labelText
                textFormat: Text.PlainText
                color: AppTheme.bodyColor
                font.pixelSize: AppTheme.bodyMedium
            }

            TextField {
                id: field
                width: parent.width
                leftPadding: 12
                rightPadding: 12
                topPadding: 14
                bottomPadding: 14
                font.pixelSize: AppTheme.bodyMedium
                color: AppTheme.bodyColor
                placeholderTextColor: Qt.rgba(AppTheme.bodyColor.r, AppTheme.bodyColor.g, AppTheme.bodyColor.b, 160 / 255)
                echoMode: root.obscureText ? TextInput.Password : TextInput.Normal
                passwordCharacter: "\u2022"
                passwordMaskDelay: 0
                EnterKey.type: Qt.EnterKeyNext
                selectByMouse: true
                Accessible.role: Accessible.EditableText
                Accessible.name: root.labelText !== "" ? root.labelText : root.hintText
                // The validator's complaint while there is one, else the hint.
                Accessible.description: d.error !== "" ? d.error : root.hintText
                Accessible.passwordEdit: root.obscureText
                background: Rectangle {
                    radius: 20
                    color: "transparent"
                    border.width: field.activeFocus || d.error !== "" ? 2 : 1
                    border.color: field.activeFocus || d.error !== "" ? AppTheme.accent : AppTheme.bodyColor
                }
                Keys.onPressed: (event) => keyLog.logKey(event.key, event.text)
                onAccepted: {
                    if (!root.nextOnAccept)
                        return
                    const next = field.nextItemInFocusChain(true)
                    if (next && next !== field)
                        next.forceActiveFocus(Qt.TabFocusReason)
                }
            }

            Text {
                visible: d.error !== ""
                width: parent.width
                text: d.error
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "red"
                font.pixelSize: AppTheme.bodyMedium
            }
        }
    }
}
