import QtQuick
import Tavolen.Ui
import Tavolen.Audiobook

// The bar of the book being listened to: its cover and title, the chapter, the seek bar, the
// chapter and play buttons, the speed and the volume. It takes no room before the first play.
// The cover opens the book's detail page (not from the detail page itself).
Item {
    id: bar
    objectName: "audiobookMiniPlayer"

    property AudiobookPlayerService service: null
    readonly property bool shown: !!service && service.hasBook
    readonly property alias coverButton: coverButton
    readonly property alias progressBar: progress
    readonly property alias controls: controls
    readonly property alias extraControls: extras

    visible: shown
    implicitHeight: shown ? content.implicitHeight + 20 : 0
    height: implicitHeight

    RoundedBox {
        id: frame
        anchors.fill: parent
        radius: 10
        color: AppTheme.dialogBackground
        borderColor: AppTheme.dividerColor
        borderWidth: 1
        clip: true

        CoverImage {
            id: backdrop
            width: frame.width
            height: 110
            // Only the picture: no placeholder behind the bar.
            opacity: backdrop.loaded ? 1 : 0
            source: bar.service ? bar.service.bookCover : ""
            fillMode: Image.PreserveAspectCrop
            accessibleName: bar.service ? bar.service.bookTitle : ""
        }
        Rectangle {
            width: frame.width
            height: 110
            color: Qt.rgba(AppTheme.dialogBackground.r, AppTheme.dialogBackground.g, AppTheme.dialogBackground.b, 200 / 255)
        }
    }

    Column {
        id: content
        x: 10
        y: 10
        width: bar.width - 20
        spacing: 6

        AudiobookMiniProgressBar {
            id: progress
            width: content.width
            service: bar.service
        }
        Row {
            width: content.width
            Row {
                width: content.width / 3
                spacing: 10
                FocusButton {
                    id: coverButton
                    objectName: "miniCoverButton"
                    width: 60
                    height: 80
                    radius: 10
                    accessibleName: bar.service ? bar.service.bookTitle : ""
                    tapAction: function () { if (bar.service) bar.service.openBookDetail() }
                    CoverImage {
                        anchors.fill: parent
                        radius: 10
                        source: bar.service ? bar.service.bookCover : ""
                        headers: bar.service ? bar.service.coverHeaders : ({})
                        accessibleName: coverButton.accessibleName
                    }
                }
                Column {
                    width: parent.width - 70
                    height: 80
                    Text {
                        objectName: "miniBookTitle"
                        width: parent.width
                        text: bar.service ? bar.service.bookTitle : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: AppTheme.titleColor
                        font.pixelSize: AppTheme.bodyLarge
                    }
                    Text {
                        objectName: "miniChapterName"
                        width: parent.width
                        text: bar.service ? bar.service.chapterName : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: AppTheme.bodyColor
                        font.pixelSize: AppTheme.bodySmall
                    }
                }
            }
            Row {
                width: content.width * 2 / 3
                Item {
                    width: parent.width / 2
                    height: 80
                    AudiobookMiniControls {
                        id: controls
                        anchors.centerIn: parent
                        service: bar.service
                    }
                }
                Item {
                    width: parent.width / 2
                    height: 80
                    AudiobookMiniExtraControls {
                        id: extras
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        service: bar.service
                    }
                }
            }
        }
    }
}
