import QtQuick
import Tavolen.Ui
import Tavolen.Library

// The actions popover of the batch page: each entry starts its action and closes at once.
Column {
    id: actions
    objectName: "batchActions"
    property LibraryBatchCtr ctr: null
    // Set by the popover that shows this content.
    property var popover: null
    spacing: 0

    Repeater {
        model: [
            { key: "home_visible", run: function (c) { c.setHomeVisible(true) } },
            { key: "home_invisible", run: function (c) { c.setHomeVisible(false) } },
            { key: "searchable", run: function (c) { c.setSearchable(true) } },
            { key: "not_searchable", run: function (c) { c.setSearchable(false) } },
            { key: "adult", run: function (c) { c.setAdult(true) } },
            { key: "not_adult", run: function (c) { c.setAdult(false) } },
            { key: "delete", run: function (c) { c.deleteSelected() } }
        ]
        FocusButton {
            required property var modelData
            required property int index
            objectName: "action_" + modelData.key
            width: 90
            height: 30
            radius: 6
            focus: index === 0
            tapAction: function () {
                const c = actions.ctr
                const entry = modelData
                if (actions.popover)
                    actions.popover.close()
                if (c)
                    entry.run(c)
            }
            Text {
                width: 90
                height: 30
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: qsTr(modelData.key)
                textFormat: Text.PlainText
                color: AppTheme.bodyColor
                font.pixelSize: AppTheme.bodyMedium
            }
        }
    }
}
