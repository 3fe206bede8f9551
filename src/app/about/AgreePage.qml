import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import Tavolen.App

// The route "/agree": the user agreement as the file host gives it, as plain text; nothing under
// the title bar until it has arrived.
AppPage {
    id: page
    objectName: "agreePage"
    readonly property AgreeCtr ctr: controller
    title: qsTr("app_agreement")
    header: AppTitleBar {
        title: qsTr("app_agreement")
    }

    // Fetched anew each time the page has shown its first frame.
    Component.onCompleted: Qt.callLater(function () { if (page.ctr) page.ctr.onReady() })

    Flickable {
        id: flick
        objectName: "agreeBody"
        anchors.fill: parent
        contentWidth: width
        contentHeight: agreement.implicitHeight + 40
        clip: true
        focus: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Keys.onUpPressed: flick.contentY = Math.max(0, flick.contentY - 60)
        Keys.onDownPressed: flick.contentY = Math.max(0, Math.min(flick.contentHeight - flick.height, flick.contentY + 60))

        Text {
            id: agreement
            objectName: "agreeText"
            x: 20
            y: 20
            width: flick.width - 40
            text: page.ctr ? page.ctr.text : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.bodyColor
            font.pixelSize: AppTheme.bodyMedium
            lineHeight: 1.3
        }
    }
}
