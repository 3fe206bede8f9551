import QtQuick
import Tavolen.Ui
import Tavolen.Pages

// The route "/home": the TV frame in TV mode, else the desktop frame with the assistant's slot.
AppPage {
    id: page
    objectName: "homePage"
    property string routeName
    property string titleKey
    property var args: ({})
    property QtObject controller: null
    property int entryId: 0
    readonly property HomeCtr ctr: controller
    // The controller's ready hook, once the page is up.
    Component.onCompleted: Qt.callLater(function () { if (page.ctr) page.ctr.onReady() })

    Loader {
        id: body
        anchors.fill: parent
        focus: true
        sourceComponent: page.ctr && page.ctr.tvMode ? tvBody : desktopBody
    }
    Component {
        id: desktopBody
        Item {
            focus: true
            HomeDesktopBody {
                anchors.fill: parent
                focus: true
                ctr: page.ctr
            }
            // The assistant's floating button goes here while the assistant is on.
            Item {
                objectName: "homeAssistantSlot"
                visible: page.ctr ? page.ctr.aiUse : false
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.rightMargin: 28
                anchors.bottomMargin: 40
                width: 46
                height: 46
                Loader {
                    objectName: "homeAssistantLoader"
                    anchors.fill: parent
                    // Kept while the page lives (an open sheet belongs to the button); the slot
                    // hides it while the assistant is off.
                    active: page.ctr !== null && page.ctr.assistantButton.toString() !== ""
                    source: active ? page.ctr.assistantButton : ""
                    // The button opens its sheet over the whole page, beneath pages pushed later.
                    onLoaded: {
                        item.homePage = page
                        item.homeCtr = page.ctr
                    }
                }
            }
        }
    }
    Component {
        id: tvBody
        HomeTvBody {
            focus: true
            ctr: page.ctr
        }
    }
}
