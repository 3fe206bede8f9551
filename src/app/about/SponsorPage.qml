import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import Tavolen.App

// The route "/sponsor": the QR code of the maker's support page with its two notes.
AppPage {
    id: page
    objectName: "sponsorPage"
    title: qsTr("sponsor")
    header: AppTitleBar {
        title: qsTr("sponsor")
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 40
        clip: true
        focus: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Keys.onUpPressed: flick.contentY = Math.max(0, flick.contentY - 60)
        Keys.onDownPressed: flick.contentY = Math.max(0, Math.min(flick.contentHeight - flick.height, flick.contentY + 60))

        Column {
            id: column
            y: 20
            width: flick.width
            spacing: 16
            CoverImage {
                objectName: "sponsorQr"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 300
                height: 300
                radius: 8
                fillMode: Image.PreserveAspectFit
                source: AppContext.sponsorQrUrl
                accessibleName: qsTr("sponsor")
            }
            Text {
                objectName: "sponsorTips"
                width: parent.width - 40
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("sponsor_tips")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppTheme.titleColor
                font.pixelSize: AppTheme.bodyLarge
            }
            Text {
                objectName: "sponsorNote"
                width: parent.width - 40
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("sponsor_note")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppTheme.bodyColor
                font.pixelSize: AppTheme.bodyMedium
            }
        }
    }
}
