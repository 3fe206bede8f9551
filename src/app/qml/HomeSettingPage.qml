import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavolen.Ui
import Tavolen.App

// Which tabs the home page shows, and the trend list of the video tab: one switch row each.
// Every change is stored at once.
AppPage {
    id: page
    objectName: "homeSettingPage"
    readonly property HomeSettingCtr ctr: controller
    title: qsTr("setting")

    // Label key, the controller's flag and its setter, in the order shown.
    readonly property var rows: [
        { key: "trend", flag: "showTrend", setter: "setShowTrend" },
        { key: "vod", flag: "showVod", setter: "setShowVod" },
        { key: "live", flag: "showLive", setter: "setShowLive" },
        { key: "music", flag: "showMusic", setter: "setShowMusic" },
        { key: "audiobook", flag: "showAudiobook", setter: "setShowAudiobook" },
        { key: "folder", flag: "showFolder", setter: "setShowFolder" },
        { key: "history", flag: "showHistory", setter: "setShowHistory" },
        { key: "library", flag: "showLibrary", setter: "setShowLibrary" }
    ]

    header: AppTitleBar {
        title: page.title
        showBack: page.StackView.index > 0
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 20
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            x: 20
            y: 10
            width: flick.width - 40
            spacing: 0

            Repeater {
                model: page.rows
                SettingRow {
                    id: row
                    required property var modelData
                    required property int index
                    readonly property bool on: page.ctr ? page.ctr[modelData.flag] : false
                    objectName: "homeSetting_" + modelData.key
                    width: column.width
                    focus: index === 0
                    accessibleName: qsTr(modelData.key)
                    Accessible.role: Accessible.CheckBox
                    Accessible.checkable: true
                    Accessible.checked: on
                    tapAction: function () { if (page.ctr) page.ctr[row.modelData.setter](!row.on) }
                    title: Text {
                        text: qsTr(row.modelData.key)
                        textFormat: Text.PlainText
                        color: AppTheme.titleColor
                        font.pixelSize: AppTheme.bodyLarge
                    }
                    trailing: Switch {
                        checked: row.on
                        focusPolicy: Qt.NoFocus
                        Accessible.ignored: true
                        Material.accent: AppTheme.primary
                        // The controller owns the state: a refused change puts the switch back.
                        onToggled: {
                            const wanted = checked
                            checked = Qt.binding(() => row.on)
                            if (page.ctr)
                                page.ctr[row.modelData.setter](wanted)
                        }
                    }
                }
            }
        }
    }
}
