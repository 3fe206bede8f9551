import QtQuick
import Tavolen.Ui

// The server's name and its song, artist and album counts; nothing without a name.
Column {
    id: section
    objectName: "musicHomeSummarySection"

    property var summary: null
    readonly property string serverName: summary && summary.serverName ? summary.serverName : ""

    visible: serverName !== ""
    height: visible ? implicitHeight : 0
    leftPadding: 10
    topPadding: 6
    Column {
        width: section.width - 20
        spacing: 10
        Text {
            objectName: "serverName"
            width: parent.width
            text: section.serverName
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: AppTheme.titleColor
            font.pixelSize: AppTheme.titleSmall
            font.bold: true
        }
        Row {
            spacing: 4
            CountCard { label: qsTr("music"); count: section.summary ? section.summary.songCount : 0 }
            CountCard { label: qsTr("singer"); count: section.summary ? section.summary.artistCount : 0 }
            CountCard { label: qsTr("album"); count: section.summary ? section.summary.albumCount : 0 }
        }
    }
}
