import QtQuick
import Tavolen.Ui

// The assistant's round button over the home page: opens the chat sheet over the page.
FocusButton {
    id: button
    objectName: "aiFloatingButton"
    // Set by the home page's slot: the page the sheet covers and its controller.
    property Item homePage: null
    property QtObject homeCtr: null
    // The open sheet, if any.
    property Item sheet: null
    width: 46
    height: 46
    radius: 23
    accessibleName: "Tavolen AI"
    tapAction: function () { button.openSheet() }

    function openSheet() {
        if (sheet || !homePage || !homeCtr)
            return null
        const state = homeCtr.newAssistantSheet()
        if (!state)
            return null
        sheet = sheetComponent.createObject(homePage, { sheetState: state, returnFocus: button })
        sheet.closed.connect(function () { button.sheet = null })
        return sheet
    }

    Component {
        id: sheetComponent
        AiChatSheet {}
    }

    // The soft shadow: a wider circle of the primary colour, faint, a little lower.
    Rectangle {
        x: -4
        y: 2
        width: 54
        height: 54
        radius: 27
        color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 70 / 255)
        opacity: 0.5
    }
    Rectangle {
        width: 46
        height: 46
        radius: 23
        color: AppTheme.primary
        AiGlyph {
            anchors.centerIn: parent
            color: "white"
        }
    }
}
