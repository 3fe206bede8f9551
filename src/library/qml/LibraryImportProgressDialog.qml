import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavolen.Ui
import Tavolen.Library

// Shows an import run: each entry with its state (spinner, stored, refused) and note, the three
// counters, and "sure", which closes the dialog at any time. Closing does not stop the run.
FocusScope {
    id: progress
    objectName: "libraryImportProgress"
    focus: true
    property LibraryImportRun run: null
    property var dialog: null

    implicitWidth: 320
    implicitHeight: column.implicitHeight

    // The run lives on while shown, and on its own when the dialog closes early. A run given
    // after the dialog was made starts then.
    property LibraryImportRun viewed: null
    function view() {
        if (!run || viewed)
            return
        viewed = run
        run.attachView()
        run.start()
    }
    onRunChanged: view()
    Component.onCompleted: view()
    Component.onDestruction: if (viewed) viewed.detachView()

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: progress.width
            spacing: 10

            AppListView {
                id: list
                objectName: "importList"
                width: parent.width
                height: Math.min(300, list.listView.contentHeight)
                accessibleName: qsTr("import_library")
                model: progress.run ? progress.run.entries : []
                delegate: FocusButton {
                    id: entryRow
                    required property var modelData
                    width: ListView.view.width
                    height: Math.max(44, info.implicitHeight + 8)
                    radius: 10
                    accessibleName: modelData.name
                    accessibleDescription: modelData.importError
                    LibraryTypeIcon {
                        id: entryIcon
                        anchors.verticalCenter: parent.verticalCenter
                        source: entryRow.modelData.icon
                    }
                    Column {
                        id: info
                        anchors.left: entryIcon.right
                        anchors.leftMargin: 10
                        anchors.right: state.left
                        anchors.rightMargin: 6
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            width: parent.width
                            text: entryRow.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: AppTheme.titleColor
                            font.pixelSize: AppTheme.bodyLarge
                        }
                        Text {
                            width: parent.width
                            text: entryRow.modelData.url
                            textFormat: Text.PlainText
                            maximumLineCount: 2
                            wrapMode: Text.WrapAnywhere
                            elide: Text.ElideRight
                            color: AppTheme.hintColor
                            font.pixelSize: AppTheme.bodySmall + 1
                        }
                        Text {
                            visible: entryRow.modelData.importError !== ""
                            width: parent.width
                            text: "* " + entryRow.modelData.importError
                            textFormat: Text.PlainText
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            color: "red"
                            font.pixelSize: AppTheme.bodySmall + 1
                        }
                    }
                    Item {
                        id: state
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: 24
                        height: 24
                        BusyIndicator {
                            anchors.centerIn: parent
                            visible: entryRow.modelData.importType === 0
                            running: visible
                            width: 20
                            height: 20
                            Material.accent: AppTheme.primary
                        }
                        PathIcon {
                            anchors.fill: parent
                            visible: entryRow.modelData.importType !== 0
                            path: entryRow.modelData.importType === 1 ? Icons.docCheck : Icons.docCross
                            color: entryRow.modelData.importType === 1 ? "green" : "red"
                        }
                    }
                }
            }

            Flow {
                width: parent.width
                spacing: 6
                Repeater {
                    model: progress.run ? [
                        "待检查:" + progress.run.pending,
                        "成功:" + progress.run.succeeded,
                        "失败:" + progress.run.failed
                    ] : []
                    RoundedBox {
                        required property string modelData
                        radius: 10
                        color: AppTheme.cardColor
                        horizontalPadding: 8
                        verticalPadding: 3
                        Text {
                            text: modelData
                            textFormat: Text.PlainText
                            color: AppTheme.bodyColor
                            font.pixelSize: AppTheme.bodySmall + 1
                        }
                    }
                }
            }

            FocusButton {
                objectName: "importSure"
                width: parent.width
                height: 40
                radius: 20
                focus: true
                tapAction: function () { if (progress.dialog) progress.dialog.close() }
                RoundedBox {
                    anchors.fill: parent
                    radius: 20
                    color: AppTheme.primary
                    Text {
                        width: column.width
                        height: 40
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: qsTr("sure")
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: AppTheme.bodyLarge
                    }
                }
            }
        }
    }
}
