import QtQuick
import Tavolen.Ui
import Tavolen.Pages
import "SearchIcons.js" as SearchIcons

// The search page's title row: the kind chooser, the field, clear and search.
FocusScope {
    id: header
    objectName: "searchHeader"
    property SearchCtr ctr: null
    property bool tvMode: false
    // The field's text as the controller holds it.
    property string keyword: ""
    // The key the kind chooser shows; follows the controller's kind.
    property string shownType: ctr ? ctr.currentType : ""
    readonly property alias kindButton: kindButton
    readonly property alias field: field
    readonly property alias clearButton: clearButton
    readonly property alias searchButton: searchButton

    // The user typed `text` into the field.
    signal keywordEdited(string text)

    function labelOf(key) {
        if (!ctr)
            return ""
        const i = ctr.typeKeys.indexOf(key)
        return i >= 0 && i < ctr.typeLabels.length ? ctr.typeLabels[i] : ""
    }

    function chooseType(key) {
        kindButton.closePopover()
        header.shownType = key
        if (ctr)
            ctr.selectType(key !== "" ? key : "vod")
    }

    function submit() {
        if (ctr)
            ctr.startSearch(field.text, ctr.currentType)
    }


    implicitHeight: 40

    Row {
        anchors.fill: parent
        spacing: 8

        PopoverButton {
            id: kindButton
            objectName: "searchKindButton"
            anchors.verticalCenter: parent.verticalCenter
            width: 80
            height: 30
            radius: 6
            accessibleName: header.labelOf(header.shownType)
            KeyNavigation.right: field.field
            RoundedBox {
                anchors.fill: parent
                radius: 6
                color: AppTheme.cardColor
                Text {
                    objectName: "searchKindText"
                    anchors.verticalCenter: parent.verticalCenter
                    x: 10
                    width: parent.width - x - arrow.width - 2
                    text: header.labelOf(header.shownType)
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: AppTheme.bodyColor
                    font.pixelSize: AppTheme.bodyMedium
                }
                PathIcon {
                    id: arrow
                    anchors.right: parent.right
                    anchors.rightMargin: 2
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    path: Icons.arrowDropDown
                    color: AppTheme.iconColor
                }
            }
            popoverContent: Component {
                Column {
                    objectName: "searchKindMenu"
                    spacing: 4
                    Repeater {
                        model: header.ctr ? header.ctr.typeKeys : []
                        delegate: FocusButton {
                            required property string modelData
                            required property int index
                            objectName: "searchKind_" + modelData
                            width: 100
                            height: 34
                            radius: 6
                            focus: modelData === header.shownType
                            accessibleName: header.labelOf(modelData)
                            tapAction: function () { header.chooseType(modelData) }
                            Text {
                                anchors.centerIn: parent
                                text: header.labelOf(modelData)
                                textFormat: Text.PlainText
                                color: modelData === header.shownType ? AppTheme.accent : AppTheme.bodyColor
                                font.pixelSize: AppTheme.bodyMedium
                            }
                        }
                    }
                }
            }
        }

        LabeledTextField {
            id: field
            objectName: "searchField"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - kindButton.width - clearButton.width - searchButton.width - 3 * parent.spacing
            height: 36
            hintText: qsTr("search_edit")
            accessibleName: qsTr("search")
            text: header.keyword
            field.readOnly: header.tvMode
            focus: !header.tvMode
            onEdited: (text) => header.keywordEdited(text)
            onSubmitted: header.submit()
        }

        IconButton {
            id: clearButton
            objectName: "searchClearButton"
            anchors.verticalCenter: parent.verticalCenter
            width: 30
            height: 30
            iconSize: 16
            iconPath: SearchIcons.clear
            iconColor: AppTheme.hintColor
            accessibleName: qsTr("search_clear")
            tapAction: function () { header.keywordEdited("") }
        }

        FocusButton {
            id: searchButton
            objectName: "searchButton"
            anchors.verticalCenter: parent.verticalCenter
            width: searchLabel.implicitWidth + 28
            height: 30
            radius: 15
            accessibleName: qsTr("search")
            tapAction: function () { if (header.ctr) header.ctr.submitSearch() }
            RoundedBox {
                anchors.fill: parent
                radius: 15
                color: AppTheme.primary
                Text {
                    id: searchLabel
                    anchors.centerIn: parent
                    text: qsTr("search")
                    color: "white"
                    font.pixelSize: AppTheme.bodyMedium
                }
            }
        }
    }
}
