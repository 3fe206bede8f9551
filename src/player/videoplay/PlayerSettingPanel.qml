import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavolen.Ui
import Tavolen.Player

// The player settings of the end drawer: speed, subtitle style, intro and outro skipping and the
// danmaku style. Every tap changes one value; the page's setting holder applies and saves it at
// once, and the rows follow the holder.
FocusScope {
    id: panel
    objectName: "playerSettingPanel"

    property VideoPlayCtr controller: null
    readonly property alias panelState: panelState

    implicitWidth: 320
    focus: true

    PlayerSettingPanelState {
        id: panelState
        controller: panel.controller
    }

    // A white 20 px square with a minus or a plus sign.
    component StepButton: FocusButton {
        id: stepButton
        property bool plus: false
        width: 20
        height: 20
        radius: 8
        accessibleName: plus ? "+" : "-"
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: "white"
            Rectangle {
                anchors.centerIn: parent
                width: 10
                height: 2
                color: "black"
            }
            Rectangle {
                anchors.centerIn: parent
                visible: stepButton.plus
                width: 2
                height: 10
                color: "black"
            }
        }
    }

    // The label at the left; minus, the value and plus at the right.
    component StepRow: Item {
        id: stepRow
        property string label
        property int row: 0
        property PlayerSettingPanelState st: null
        // The row's minus button is where focus starts in the panel.
        property bool initialFocus: false
        width: parent ? parent.width : 0
        height: 28
        Text {
            anchors.left: parent.left
            anchors.right: stepControls.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: stepRow.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: "white"
            font.pixelSize: AppTheme.bodyMedium
        }
        Row {
            id: stepControls
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            StepButton {
                objectName: "stepMinus" + stepRow.row
                focus: stepRow.initialFocus
                accessibleName: stepRow.label + " -"
                tapAction: function () { stepRow.st.step(stepRow.row, -1) }
            }
            Text {
                objectName: "stepValue" + stepRow.row
                anchors.verticalCenter: parent.verticalCenter
                // A steady column, so the buttons do not move as the value changes.
                width: Math.max(implicitWidth, 36)
                horizontalAlignment: Text.AlignHCenter
                text: stepRow.st && stepRow.st.texts[stepRow.row] !== undefined ? stepRow.st.texts[stepRow.row] : ""
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: AppTheme.bodyMedium
            }
            StepButton {
                objectName: "stepPlus" + stepRow.row
                plus: true
                accessibleName: stepRow.label + " +"
                tapAction: function () { stepRow.st.step(stepRow.row, 1) }
            }
        }
    }

    // The label at the left and a half-size switch at the right; a tap on either flips it.
    component SwitchRow: FocusButton {
        id: switchRow
        property string label
        property bool checked: false
        property var toggle: null
        width: parent ? parent.width : 0
        height: 32
        radius: 8
        accessibleName: label
        Accessible.role: Accessible.CheckBox
        Accessible.checkable: true
        Accessible.checked: checked
        tapAction: function () { if (switchRow.toggle) switchRow.toggle(!switchRow.checked) }
        Text {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: switchRow.label
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: AppTheme.bodyMedium
        }
        Switch {
            anchors.right: parent.right
            anchors.rightMargin: -width / 4
            anchors.verticalCenter: parent.verticalCenter
            scale: 0.5
            checked: switchRow.checked
            focusPolicy: Qt.NoFocus
            Accessible.ignored: true
            Material.accent: Qt.rgba(1, 1, 1, 0.7)
            onToggled: {
                const wanted = checked
                checked = Qt.binding(() => switchRow.checked)
                if (switchRow.toggle)
                    switchRow.toggle(wanted)
            }
        }
    }

    // White at alpha 40 with rounded corners; the title in the title style.
    component Section: Rectangle {
        id: section
        property string title
        default property alias rows: sectionColumn.data
        width: parent ? parent.width : 0
        height: sectionColumn.height + 28
        radius: 15
        color: Qt.rgba(1, 1, 1, 40 / 255)
        Column {
            id: sectionColumn
            x: 10
            y: 14
            width: parent.width - 20
            spacing: 0
            Text {
                visible: section.title !== ""
                width: parent.width
                text: section.title
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: AppTheme.titleMedium
                font.weight: Font.Medium
                bottomPadding: 4
            }
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.height + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            x: 16
            y: 20
            width: flick.width - 32
            spacing: 10

            Section {
                objectName: "speedSection"
                StepRow {
                    st: panelState
                    initialFocus: true
                    label: qsTr("speed_play")
                    row: PlayerSettingPanelState.Speed
                }
            }

            Section {
                objectName: "subtitleSection"
                title: qsTr("subtitle_setting")
                StepRow { st: panelState; label: qsTr("font_size"); row: PlayerSettingPanelState.SubtitleFontSize }
                StepRow { st: panelState; label: qsTr("letter_spacing"); row: PlayerSettingPanelState.LetterSpacing }
                StepRow { st: panelState; label: qsTr("word_spacing"); row: PlayerSettingPanelState.WordSpacing }
            }

            Section {
                objectName: "skipSection"
                title: qsTr("smart_skip")
                Item {
                    width: parent.width
                    height: 10
                }
                RangeSlider {
                    id: skipSlider
                    objectName: "skipSlider"
                    width: parent.width
                    height: 28
                    from: 0
                    to: 600
                    stepSize: (to - from) / 120
                    snapMode: RangeSlider.SnapAlways
                    first.value: panelState.jumpStart
                    second.value: 600 - panelState.jumpEnd
                    first.onMoved: panelState.setSkipRange(first.value, second.value)
                    second.onMoved: panelState.setSkipRange(first.value, second.value)
                    background: Item {
                        x: skipSlider.leftPadding
                        y: skipSlider.topPadding + skipSlider.availableHeight / 2 - height / 2
                        width: skipSlider.availableWidth
                        height: 4
                        Rectangle {
                            anchors.fill: parent
                            radius: 2
                            color: Qt.rgba(1, 1, 1, 100 / 255)
                        }
                        Rectangle {
                            x: skipSlider.first.visualPosition * parent.width
                            width: (skipSlider.second.visualPosition - skipSlider.first.visualPosition) * parent.width
                            height: parent.height
                            radius: 2
                            color: AppTheme.primary
                        }
                    }
                    first.handle: Rectangle {
                        objectName: "skipStartThumb"
                        x: skipSlider.leftPadding + skipSlider.first.visualPosition * skipSlider.availableWidth - width / 2
                        y: skipSlider.topPadding + skipSlider.availableHeight / 2 - height / 2
                        width: 16
                        height: 16
                        radius: 8
                        color: "white"
                        border.width: activeFocus ? 3 : 0
                        border.color: AppTheme.primary
                        activeFocusOnTab: true
                    }
                    second.handle: Rectangle {
                        objectName: "skipEndThumb"
                        x: skipSlider.leftPadding + skipSlider.second.visualPosition * skipSlider.availableWidth - width / 2
                        y: skipSlider.topPadding + skipSlider.availableHeight / 2 - height / 2
                        width: 16
                        height: 16
                        radius: 8
                        color: "white"
                        border.width: activeFocus ? 3 : 0
                        border.color: AppTheme.primary
                        activeFocusOnTab: true
                    }
                }
                StepRow { st: panelState; label: qsTr("skip_intro"); row: PlayerSettingPanelState.SkipIntro }
                StepRow { st: panelState; label: qsTr("skip_outro"); row: PlayerSettingPanelState.SkipOutro }
            }

            Section {
                objectName: "danmakuSection"
                title: qsTr("danmu_setting")
                StepRow { st: panelState; label: qsTr("danmu_area"); row: PlayerSettingPanelState.DanmakuArea }
                StepRow { st: panelState; label: qsTr("font_size"); row: PlayerSettingPanelState.DanmakuFontSize }
                StepRow { st: panelState; label: qsTr("font_opacity"); row: PlayerSettingPanelState.DanmakuOpacity }
                StepRow { st: panelState; label: qsTr("font_weight"); row: PlayerSettingPanelState.DanmakuFontWeight }
                StepRow { st: panelState; label: qsTr("duration"); row: PlayerSettingPanelState.DanmakuDuration }
                SwitchRow {
                    objectName: "massiveModeSwitch"
                    label: qsTr("massive_mode")
                    checked: panelState.massiveMode
                    toggle: function (on) { panelState.setMassiveMode(on) }
                }
                SwitchRow {
                    objectName: "topDanmakuSwitch"
                    label: qsTr("top_danmu")
                    checked: panelState.showTop
                    toggle: function (on) { panelState.setShowTop(on) }
                }
                SwitchRow {
                    objectName: "bottomDanmakuSwitch"
                    label: qsTr("bottom_danmu")
                    checked: panelState.showBottom
                    toggle: function (on) { panelState.setShowBottom(on) }
                }
                SwitchRow {
                    objectName: "scrollDanmakuSwitch"
                    label: qsTr("scroll_danmu")
                    checked: panelState.showScroll
                    toggle: function (on) { panelState.setShowScroll(on) }
                }
            }
        }
    }

}
