import QtQuick
import Tavolen.Ui
import Tavolen.Pages

// The keyword field of the current folder; nothing in TV mode.
Item {
    id: bar
    objectName: "fileKeywordFilterBar"
    property FileHomeCtr ctr: null
    property bool tvMode: false
    implicitHeight: tvMode ? 0 : 58

    LabeledTextField {
        id: field
        objectName: "fileKeywordField"
        visible: !bar.tvMode
        enabled: visible
        y: 4
        width: 220
        height: 50
        hintText: qsTr("keywordFiltering")
        text: bar.ctr ? bar.ctr.keyword : ""
        onTextChanged: if (bar.ctr && bar.ctr.keyword !== text) bar.ctr.keyword = text
    }
}
