import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavolen.Ui

// The body of the CMS-parse dialog: a spinner, the source being tried as "name(i/n)" (left out
// before the first one) and "parsing_cms_source", in a 140 x 160 box. The parse stops when the
// dialog closes (its "cancel" button, Escape, or the parse's own end).
Rectangle {
    id: face
    objectName: "cmsParseView"
    // The parse may go before the dialog has faded out: a QtObject reference turns null then.
    property QtObject viewState: null
    property var dialog: null
    readonly property string sourceLine: viewState ? viewState.sourceLine : ""
    implicitWidth: 140
    implicitHeight: 160
    // The dialog's own opaque background shows through: the player's loading text lies below.
    color: "transparent"
    Accessible.role: Accessible.Animation
    Accessible.name: (sourceLine !== "" ? sourceLine + " " : "") + qsTr("parsing_cms_source")

    Column {
        anchors.centerIn: parent
        width: parent.width - 12
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48
            height: 48
            running: true
            Material.accent: AppTheme.primary
        }
        Item { width: 1; height: 10 }
        Text {
            objectName: "cmsParseSourceLine"
            visible: face.sourceLine !== ""
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideMiddle
            text: face.sourceLine
            textFormat: Text.PlainText
            color: AppTheme.bodyColor
            font.pixelSize: AppTheme.bodyMedium
        }
        Item { width: 1; height: 12 }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("parsing_cms_source")
            textFormat: Text.PlainText
            color: AppTheme.bodyColor
            font.pixelSize: AppTheme.bodyMedium
        }
    }

    Connections {
        target: face.viewState
        function onCloseRequested() { if (face.dialog) face.dialog.close() }
    }

    // The dialog's one action.
    readonly property Component cancelAction: Component {
        FocusButton {
            id: cancelButton
            objectName: "cmsParseCancel"
            property var dialog: null
            width: cancelLabel.implicitWidth + 28
            height: 36
            radius: 18
            accessibleName: qsTr("cancel")
            tapAction: function () { if (cancelButton.dialog) cancelButton.dialog.close() }
            Text {
                id: cancelLabel
                anchors.centerIn: parent
                text: qsTr("cancel")
                textFormat: Text.PlainText
                color: AppTheme.primary
                font.pixelSize: AppTheme.bodyLarge
            }
        }
    }
}
