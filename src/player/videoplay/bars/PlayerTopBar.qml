import QtQuick
import Tavolen.Ui
import Tavolen.Player
import "BarIcons.js" as BarIcons

// The player's top bar: back, the item's logo (else its name), media information and the
// settings drawer; below it the resolution and network speed badges.
Item {
    id: bar
    objectName: "playerTopBar"

    // The page's bar state.
    required property VideoPlayBarState barState
    // The settings button was pressed: the page opens its settings drawer.
    signal settingDrawerRequested()
    // Leaves the page; the window's goBack when unset.
    property var goBack: null
    readonly property alias backButton: backButton
    readonly property alias infoButton: infoButton
    readonly property alias settingButton: settingButton
    readonly property bool showsResolution: resolutionBadge.visible
    property var infoDialog: null

    function openMediaInfo() {
        const w = bar.Window.window
        if (w && typeof w.showAppDialog === "function")
            bar.infoDialog = w.showAppDialog(mediaInfoComponent, { title: qsTr("movie_info") })
    }

    implicitHeight: panel.height + 10 + badges.height

    Component.onCompleted: console.log("logo===> " + bar.barState.logo)
    Connections {
        target: bar.barState
        function onItemChanged() { console.log("logo===> " + bar.barState.logo) }
    }

    Rectangle {
        id: panel
        width: parent.width
        height: row.height + 28
        color: Qt.rgba(0, 0, 0, 20 / 255)
        radius: 10
        // Square upper corners: only the lower ones are rounded.
        Rectangle {
            width: parent.width
            height: parent.radius
            color: parent.color
        }

        Row {
            id: row
            x: 10
            y: 14
            width: parent.width - 20
            spacing: 10

            IconButton {
                id: backButton
                objectName: "playerBack"
                anchors.verticalCenter: parent.verticalCenter
                iconPath: BarIcons.back
                iconStrokeWidth: 1.5
                iconSize: 26
                iconColor: "white"
                accessibleName: qsTr("back")
                tapAction: () => {
                    if (bar.goBack)
                        bar.goBack()
                    else if (bar.Window.window && bar.Window.window.goBack)
                        bar.Window.window.goBack()
                }
            }

            Item {
                id: titleBox
                anchors.verticalCenter: parent.verticalCenter
                width: row.width - backButton.width - infoButton.width - settingButton.width - 30
                height: 50
                readonly property bool showLogo: bar.barState.logo !== "" && logo.status !== Image.Error

                CoverImage {
                    id: logo
                    objectName: "playerLogo"
                    visible: titleBox.showLogo
                    width: Math.min(parent.width, 200)
                    height: 50
                    radius: 10
                    fillMode: Image.PreserveAspectCrop
                    source: bar.barState.logo
                    headers: bar.barState.logoHeaders
                    accessibleName: bar.barState.itemName
                }
                Text {
                    objectName: "playerTitle"
                    visible: !titleBox.showLogo
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    text: bar.barState.itemName
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: AppTheme.titleMedium
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }

            IconButton {
                id: infoButton
                objectName: "playerInfo"
                anchors.verticalCenter: parent.verticalCenter
                iconPath: BarIcons.info
                iconSize: 26
                iconColor: "white"
                accessibleName: qsTr("movie_info")
                tapAction: bar.openMediaInfo
            }
            IconButton {
                id: settingButton
                objectName: "playerSetting"
                anchors.verticalCenter: parent.verticalCenter
                iconPath: BarIcons.gear
                iconSize: 26
                iconColor: "white"
                accessibleName: qsTr("setting")
                tapAction: () => bar.settingDrawerRequested()
            }
        }
    }

    Item {
        id: badges
        anchors.top: panel.bottom
        anchors.topMargin: 10
        x: 10
        width: parent.width - 20
        height: Math.max(resolutionBadge.height, speedBadge.height)
        BarBadge {
            id: resolutionBadge
            objectName: "resolutionBadge"
            visible: bar.barState.resolutionText !== ""
            text: bar.barState.resolutionText
        }
        NetworkSpeedBadge {
            id: speedBadge
            objectName: "networkSpeedBadge"
            anchors.right: parent.right
            cacheService: bar.barState.videoCache
        }
    }

    Component {
        id: mediaInfoComponent
        MediaInfoPanel { barState: bar.barState }
    }
}
