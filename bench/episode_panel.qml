import QtQuick
import Tavolen.Ui
import Tavolen.Player

// The episode drawer's panel, made when `shown` turns true: the virtualised chips, or (`flow`)
// every chip in one plain Flow, the shape a non-virtualised panel would take.
Rectangle {
    id: root
    width: 1280
    height: 720
    color: "black"
    property var sources: []
    property bool shown: false
    property bool flow: false

    Loader {
        active: root.shown && !root.flow
        height: parent.height
        sourceComponent: EpisodeListPanel {
            height: root.height
            screenWidth: root.width
            sources: root.sources
            selectAction: (s, e) => {}
        }
    }
    Loader {
        active: root.shown && root.flow
        width: 460
        height: parent.height
        sourceComponent: Flickable {
            clip: true
            contentHeight: chips.height
            Flow {
                id: chips
                width: 440
                spacing: 10
                Repeater {
                    model: root.sources[0].episodes
                    FocusButton {
                        required property var modelData
                        radius: 4
                        RoundedBox {
                            radius: 4
                            borderColor: "white"
                            borderWidth: 1
                            horizontalPadding: 7
                            verticalPadding: 3
                            Text { text: modelData.name; color: "white"; font.pixelSize: AppTheme.bodyMedium }
                        }
                    }
                }
            }
        }
    }
}
