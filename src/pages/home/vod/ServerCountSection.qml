import QtQuick
import Tavolen.Ui
import Tavolen.Pages

// The server's name and its movie, series and episode counts; nothing until a summary with a
// name has come.
Column {
    id: section
    objectName: "serverCountSection"

    property LibraryHomeCtr ctr: null
    readonly property var summary: ctr ? ctr.serverSummary : null
    readonly property string serverName: summary && summary.serverName ? summary.serverName : ""

    visible: serverName !== ""
    height: visible ? implicitHeight : 0
    leftPadding: 18
    rightPadding: 18
    topPadding: 10
    spacing: 10

    Text {
        objectName: "serverName"
        width: section.width - section.leftPadding - section.rightPadding
        text: section.serverName
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: AppTheme.titleColor
        font.pixelSize: AppTheme.titleSmall
        font.bold: true
    }
    Flow {
        width: section.width - section.leftPadding - section.rightPadding
        spacing: 10
        CountCard { label: qsTr("movie_count"); count: section.summary ? section.summary.movieCount : 0 }
        CountCard { label: qsTr("series_count"); count: section.summary ? section.summary.seriesCount : 0 }
        CountCard { label: qsTr("episode_count"); count: section.summary ? section.summary.episodeCount : 0 }
    }
}
