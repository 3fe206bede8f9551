import QtQuick
import Tavolen.Ui
import Tavolen.Library

// The batch page's buttons: type filter, availability check, select all, select the
// unavailable ones, select none. Wraps onto further lines when the width is short.
Flow {
    id: toolbar
    property LibraryBatchCtr ctr: null
    property var openTypeFilter: null
    spacing: 6

    component ToolButton: FocusButton {
        id: tool
        property string label
        radius: 20
        accessibleName: label
        RoundedBox {
            radius: 20
            color: AppTheme.cardColor
            horizontalPadding: 14
            verticalPadding: 6
            Text {
                text: tool.label
                textFormat: Text.PlainText
                color: AppTheme.bodyColor
                font.pixelSize: AppTheme.bodyMedium
                height: 20
                verticalAlignment: Text.AlignVCenter
            }
        }
    }

    LibraryTypeFilterButton {
        objectName: "batchTypeFilter"
        label: toolbar.ctr ? toolbar.ctr.selectedTypeLabel : ""
        focus: true
        tapAction: function () { if (toolbar.openTypeFilter) toolbar.openTypeFilter() }
    }
    ToolButton {
        objectName: "checkButton"
        label: qsTr("available_check")
        tapAction: function () { toolbar.ctr.checkAvailability() }
    }
    ToolButton {
        objectName: "selectAllButton"
        label: qsTr("selectAll")
        tapAction: function () { toolbar.ctr.selectAll(true) }
    }
    ToolButton {
        objectName: "unavailableButton"
        label: qsTr("unavailable")
        tapAction: function () { toolbar.ctr.selectUnavailable() }
    }
    ToolButton {
        objectName: "selectNoneButton"
        label: qsTr("notSelectAll")
        tapAction: function () { toolbar.ctr.selectAll(false) }
    }
}
