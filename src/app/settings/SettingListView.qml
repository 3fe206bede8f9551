import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tavolen.Ui
import Tavolen.App

// The settings in sections: system, network, service, player, cache, feedback, about. Every change
// is saved at once.
FocusScope {
    id: view

    property SettingCtr ctr: null
    readonly property alias flickable: scroller

    function win() { return view.Window.window }
    function navigate(route) { const w = win(); if (w && w.navigate) w.navigate(route) }
    function dialog(component, title) {
        const w = win()
        return w && w.showAppDialog ? w.showAppDialog(component, { title: title }) : null
    }
    function openLanguageDialog() { return dialog(languageDialog, qsTr("languageChoose")) }
    function openKernelDialog() { return dialog(kernelDialog, qsTr("kernel")) }
    function openTeenModeDialog() { return dialog(teenModeDialog, qsTr("teenMode")) }
    // The dialog of a secret row; its content carries the title.
    function openSecretDialog(key) {
        const w = win()
        return w && w.showAppDialog
            ? w.showAppDialog(secretDialog, { accessibleName: qsTr(key), secretKey: key }) : null
    }
    property string secretKey: ""

    Component {
        id: languageDialog
        LanguageChooseDialog { ctr: view.ctr }
    }
    Component {
        id: kernelDialog
        PlayerKernelDialog { ctr: view.ctr }
    }
    Component {
        id: secretDialog
        SecretSettingDialog { ctr: view.ctr; secretKey: view.secretKey }
    }
    Component {
        id: teenModeDialog
        TeenModePasswordDialog { dialogState: view.ctr ? view.ctr.createTeenModeDialogState() : null }
    }

    Flickable {
        id: scroller
        objectName: "settingList"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            x: 20
            width: scroller.width - 40
            spacing: 0
            readonly property SettingCtr c: view.ctr
            readonly property bool ready: c !== null

            SectionHeader { width: parent.width; topPadding: 14; title: qsTr("system") }
            SettingThemeRow {
                width: parent.width
                rowFocus: true
                text: qsTr("Appearance")
                mode: column.ready ? Math.max(0, column.c.themeMode) : 0
                chooseAction: function (index) { column.c.setThemeMode(index) }
                cycleAction: function () { column.c.nextThemeMode() }
            }
            SettingValueRow {
                objectName: "setting_languageChoose"
                width: parent.width
                text: qsTr("languageChoose")
                value: qsTr("language")
                tapAction: view.openLanguageDialog
            }
            SettingValueRow {
                objectName: "setting_home"
                width: parent.width
                text: qsTr("home")
                tapAction: function () { view.navigate("/homeSetting") }
            }
            SettingValueRow {
                objectName: "setting_history"
                width: parent.width
                text: qsTr("history")
                tapAction: function () { view.navigate("/history") }
            }
            // The switch only shows the mode: the password dialog switches it.
            SettingSwitchRow {
                objectName: "setting_teenMode"
                width: parent.width
                text: qsTr("teenMode")
                value: column.ready && column.c.teenMode
                tapAction: view.openTeenModeDialog
            }
            SettingSwitchRow {
                objectName: "setting_windowTop"
                width: parent.width
                text: qsTr("windowTop")
                value: column.ready && column.c.alwaysOnTop
                onToggled: (value) => column.c.alwaysOnTop = value
            }
            SettingSwitchRow {
                objectName: "setting_tvMode"
                width: parent.width
                text: qsTr("tvMode")
                value: column.ready && column.c.tvForce
                onToggled: (value) => column.c.tvForce = value
            }

            SectionHeader { width: parent.width; topPadding: 14; title: qsTr("network") }
            SettingSwitchRow {
                objectName: "setting_https_verify"
                width: parent.width
                text: qsTr("https_verify")
                value: column.ready && column.c.httpsVerify
                onToggled: (value) => column.c.httpsVerify = value
            }
            SettingSwitchRow {
                objectName: "setting_http2_enable"
                width: parent.width
                text: qsTr("http2_enable")
                value: column.ready && column.c.http2Enable
                onToggled: (value) => column.c.http2Enable = value
            }

            SectionHeader { width: parent.width; topPadding: 14; title: qsTr("service") }
            SettingValueRow {
                objectName: "setting_library"
                width: parent.width
                text: qsTr("library")
                tapAction: function () { view.navigate("/library") }
            }
            SettingValueRow {
                objectName: "setting_dataCenter"
                width: parent.width
                text: qsTr("dataCenter")
                tapAction: function () { view.navigate("/dataCenter") }
            }
            SettingValueRow {
                objectName: "setting_ai_assistant"
                width: parent.width
                text: qsTr("ai_assistant")
                value: column.ready && column.c.aiUse ? qsTr("enabled") : qsTr("disabled")
                tapAction: function () { view.navigate("/aiSetting") }
            }
            // Keys kept in the credential store: the rows say whether one is set, never what it is.
            Repeater {
                // A fixed model: the rows (and the focus on one) stay while the values change.
                model: ["tmdb_api_key", "feiniu_sign_secret", "feiniu_app_key"]
                delegate: SettingValueRow {
                    required property string modelData
                    readonly property bool isSet: column.ready
                        && (modelData === "tmdb_api_key" ? column.c.tmdbApiKeySet
                            : modelData === "feiniu_sign_secret" ? column.c.feiNiuSignSecretSet
                            : column.c.feiNiuAppKeySet)
                    objectName: "setting_" + modelData
                    width: column.width
                    text: qsTr(modelData)
                    value: isSet ? qsTr("secret_set") : qsTr("secret_not_set")
                    tapAction: function () {
                        view.secretKey = modelData
                        view.openSecretDialog(modelData)
                    }
                }
            }

            SectionHeader { width: parent.width; topPadding: 14; title: qsTr("player") }
            SettingSwitchRow {
                objectName: "setting_jellyfin_transcoding"
                width: parent.width
                text: qsTr("jellyfin_transcoding")
                value: column.ready && column.c.jellyfinTranscoding
                onToggled: (value) => column.c.jellyfinTranscoding = value
            }
            SettingSwitchRow {
                objectName: "setting_emby_transcoding"
                width: parent.width
                text: qsTr("emby_transcoding")
                value: column.ready && column.c.embyTranscoding
                onToggled: (value) => column.c.embyTranscoding = value
            }
            SettingSwitchRow {
                objectName: "setting_hardware_decoding"
                width: parent.width
                text: qsTr("hardware_decoding")
                value: column.ready && column.c.isHardware
                onToggled: (value) => column.c.isHardware = value
            }
            SettingSwitchRow {
                objectName: "setting_auto_play"
                width: parent.width
                text: qsTr("auto_play")
                value: column.ready && column.c.autoPlay
                onToggled: (value) => column.c.autoPlay = value
            }
            SettingSwitchRow {
                objectName: "setting_readId3"
                width: parent.width
                text: qsTr("readId3")
                value: column.ready && column.c.readId3
                onToggled: (value) => column.c.readId3 = value
            }
            SettingValueRow {
                objectName: "setting_kernel"
                width: parent.width
                text: qsTr("kernel")
                value: column.ready ? column.c.playerType : "MPV"
                tapAction: view.openKernelDialog
            }
            SettingSwitchRow {
                objectName: "setting_player_auto_full_screen"
                width: parent.width
                text: qsTr("player_auto_full_screen")
                value: column.ready && column.c.autoFullScreen
                onToggled: (value) => column.c.autoFullScreen = value
            }
            SettingSwitchRow {
                objectName: "setting_video_cache_stream"
                width: parent.width
                text: qsTr("video_cache_stream")
                value: column.ready && column.c.videoCacheStream
                onToggled: (value) => column.c.videoCacheStream = value
            }

            SectionHeader { width: parent.width; topPadding: 14; title: qsTr("cache") }
            SettingValueRow {
                objectName: "setting_image_cache"
                width: parent.width
                text: qsTr("image_cache")
                value: column.ready ? column.c.imageCacheText : "0 B"
                tapAction: function () { column.c.clearImageCache() }
            }
            SettingValueRow {
                objectName: "setting_video_cache"
                width: parent.width
                text: qsTr("video_cache")
                value: column.ready ? column.c.videoCacheText : "0 B"
                tapAction: function () { column.c.clearVideoCache() }
            }
            SettingValueRow {
                objectName: "setting_audio_cache"
                width: parent.width
                text: qsTr("audio_cache")
                value: column.ready ? column.c.audioCacheText : "0 B"
                tapAction: function () { column.c.clearAudioCache() }
            }

            SectionHeader { width: parent.width; topPadding: 14; title: qsTr("feedback") }
            SettingValueRow {
                objectName: "setting_qq"
                width: parent.width
                text: "QQ"
                tapAction: function () { column.c.openLink(column.c.qqGroupUrl) }
            }
            SettingValueRow {
                objectName: "setting_telegram"
                width: parent.width
                text: "Telegram"
                tapAction: function () { column.c.openLink(column.c.telegramUrl) }
            }

            SectionHeader { width: parent.width; topPadding: 14; title: qsTr("about") }
            SettingValueRow {
                objectName: "setting_app_home"
                width: parent.width
                text: qsTr("app_home")
                value: column.ready ? column.c.siteHost : ""
                showArrow: false
                tapAction: function () { column.c.openLink(column.c.siteUrl) }
            }
            SettingValueRow {
                objectName: "setting_app_agreement"
                width: parent.width
                text: qsTr("app_agreement")
                tapAction: function () { view.navigate("/agree") }
            }
            SettingValueRow {
                objectName: "setting_sponsor"
                width: parent.width
                text: qsTr("sponsor")
                subtitle: qsTr("sponsor_tips")
                tapAction: function () { view.navigate("/sponsor") }
            }
            SettingValueRow {
                objectName: "setting_version"
                width: parent.width
                text: qsTr("version")
                value: "v" + (column.ready ? column.c.version : "0.0.1")
                tapAction: function () { if (column.ready) column.c.checkUpdate() }
            }
            Item { width: 1; height: 30 }
        }
    }
}
