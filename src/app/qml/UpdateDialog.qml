import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import Tavolen.App

// The update dialog: the version and its notes, the download progress while a package downloads,
// else the buttons "update" (a new version with a package), "download" (the download page),
// "sponsor" and "sure". Closing it leaves a running download going.
FocusScope {
    id: box
    objectName: "updateDialog"
    focus: true
    // The UpdateDialogState.
    property QtObject dialogState: null
    property var dialog: null
    readonly property bool downloading: dialogState ? dialogState.downloading : false

    implicitWidth: 320
    implicitHeight: Math.min(flick.contentHeight, 420)

    function close() { if (dialog) dialog.close() }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            width: flick.width
            spacing: 12

            Text {
                objectName: "updateVersion"
                width: parent.width
                text: "v" + (box.dialogState ? box.dialogState.version : "")
                textFormat: Text.PlainText
                color: AppTheme.titleColor
                font.pixelSize: AppTheme.titleLarge
                font.weight: Font.Bold
            }
            Text {
                objectName: "updateContent"
                width: parent.width
                text: box.dialogState ? box.dialogState.content : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppTheme.bodyColor
                font.pixelSize: AppTheme.bodyLarge
            }

            Column {
                objectName: "updateProgress"
                visible: box.downloading
                width: parent.width
                spacing: 6
                Row {
                    width: parent.width
                    spacing: 8
                    ProgressBar {
                        objectName: "updateProgressBar"
                        width: parent.width - percent.width - 8
                        anchors.verticalCenter: parent.verticalCenter
                        from: 0
                        to: 1
                        value: box.dialogState ? box.dialogState.progress : 0
                    }
                    Text {
                        id: percent
                        objectName: "updatePercent"
                        text: box.dialogState ? box.dialogState.percentText : ""
                        textFormat: Text.PlainText
                        color: AppTheme.bodyColor
                        font.pixelSize: AppTheme.bodyMedium
                    }
                }
                Text {
                    objectName: "updateBytes"
                    width: parent.width
                    text: qsTr("downloading") + (box.dialogState ? box.dialogState.bytesText : "")
                    textFormat: Text.PlainText
                    color: AppTheme.bodyColor
                    font.pixelSize: AppTheme.bodyMedium
                }
            }

            Flow {
                id: buttons
                objectName: "updateButtons"
                visible: !box.downloading
                width: parent.width
                layoutDirection: Qt.RightToLeft
                spacing: 8
                // Listed from the end: "sure" sits last.
                UpdateDialogButton {
                    objectName: "updateSure"
                    text: qsTr("sure")
                    highlightedStyle: false
                    focus: !(box.dialogState && box.dialogState.hasNewVersion)
                    tapAction: function () { box.close() }
                }
                UpdateDialogButton {
                    objectName: "updateSponsor"
                    text: qsTr("sponsor")
                    tapAction: function () {
                        box.close()
                        AppContext.router.push("/sponsor", {})
                    }
                }
                UpdateDialogButton {
                    objectName: "updateDownload"
                    visible: box.dialogState ? box.dialogState.hasNewVersion : false
                    text: qsTr("download")
                    focus: box.dialogState ? box.dialogState.hasNewVersion && !box.dialogState.canUpdate : false
                    tapAction: function () { box.dialogState.openDownloadPage() }
                }
                UpdateDialogButton {
                    objectName: "updateUpdate"
                    visible: box.dialogState ? box.dialogState.canUpdate : false
                    text: qsTr("update")
                    focus: box.dialogState ? box.dialogState.canUpdate : false
                    tapAction: function () { box.dialogState.update() }
                }
            }
        }
    }
}
