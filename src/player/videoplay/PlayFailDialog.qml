import QtQuick
import QtQuick.Controls
import Tavolen.Ui

// The body of the play-failure dialog: the message centred, at most 260 wide, and the actions
// "retry" (in the primary colour), which resolves the episode again, and "sure".
FocusScope {
    id: body
    objectName: "playFailDialog"
    property string message: ""
    property var retryAction: null
    property var dialog: null
    focus: true
    implicitWidth: Math.max(column.implicitWidth, 200)
    implicitHeight: column.implicitHeight

    function finish(retry) {
        if (body.dialog)
            body.dialog.close()
        if (retry && body.retryAction)
            body.retryAction()
    }

    Column {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 20
        Text {
            objectName: "playFailMessage"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, 260)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAnywhere
            text: body.message
            textFormat: Text.PlainText
            color: AppTheme.bodyColor
            font.pixelSize: AppTheme.bodyMedium
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16
            FocusButton {
                id: retryButton
                objectName: "playFailRetry"
                focus: true
                width: 100
                height: 40
                radius: 20
                tapAction: function () { body.finish(true) }
                Text {
                    width: 100
                    height: 40
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: qsTr("retry")
                    textFormat: Text.PlainText
                    color: AppTheme.primary
                    font.pixelSize: AppTheme.bodyLarge
                }
                KeyNavigation.right: sureButton
            }
            FocusButton {
                id: sureButton
                objectName: "playFailSure"
                width: 100
                height: 40
                radius: 20
                tapAction: function () { body.finish(false) }
                Text {
                    width: 100
                    height: 40
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: qsTr("sure")
                    textFormat: Text.PlainText
                    color: AppTheme.bodyColor
                    font.pixelSize: AppTheme.bodyLarge
                }
                KeyNavigation.left: retryButton
            }
        }
    }
}
