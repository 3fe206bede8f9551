import QtQuick
import Tavolen.Ui
import Tavolen.Pages

// The TV frame's tab chips: 30 high, radius 20, 10 after each; the current one in the accent
// colour with white text. Left and Right walk the chips.
HorizontalListSection {
    id: strip
    objectName: "homeTabStrip"
    property HomeCtr ctr: null
    rowHeight: 30
    itemSpacing: 10
    model: ctr ? ctr.tabs : []
    // Focus given to the title bar reaches the current chip: the list, a focus scope, holds it;
    // the strip itself is a plain column that would keep it where no key reaches a chip.
    Binding { target: strip.listView; property: "focus"; value: true }
    delegate: FocusButton {
        id: chip
        required property string modelData
        required property int index
        readonly property bool current: strip.ctr && index === strip.ctr.currentIndex
        objectName: "tabChip_" + modelData
        radius: 20
        width: label.implicitWidth + 32
        height: 30
        focus: current
        accessibleName: label.text
        tapAction: function () { if (strip.ctr) strip.ctr.jumpToTab(chip.index) }
        Keys.onLeftPressed: function (event) {
            if (chip.index > 0) { strip.listView.currentIndex = chip.index - 1; strip.listView.currentItem.forceActiveFocus() }
            else event.accepted = false
        }
        Keys.onRightPressed: function (event) {
            if (chip.index < strip.listView.count - 1) { strip.listView.currentIndex = chip.index + 1; strip.listView.currentItem.forceActiveFocus() }
            else event.accepted = false
        }
        RoundedBox {
            anchors.fill: parent
            radius: 20
            color: chip.current ? AppTheme.primary : AppTheme.cardColor
            Text {
                id: label
                anchors.centerIn: parent
                text: qsTr(chip.modelData)
                color: chip.current ? "white" : AppTheme.bodyColor
                font.pixelSize: AppTheme.bodyMedium
            }
        }
    }
}
