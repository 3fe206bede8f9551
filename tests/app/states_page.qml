import QtQuick
import QtQuick.Controls
import Tavolen.Ui

// A page with one page state view of each kind, for looking at the frame.
AppPage {
    id: page
    header: AppTitleBar { title: "states" }

    Grid {
        anchors.fill: parent
        columns: 2
        Repeater {
            model: [{ status: 0 }, { status: 1 }, { status: 2, errorMessage: "401 Unauthorized" }, { status: 3 }]
            Item {
                width: page.width / 2
                height: (page.height - 56) / 2
                PageStateView {
                    anchors.fill: parent
                    pageState: modelData
                    Rectangle {
                        anchors.centerIn: parent
                        width: 200; height: 120; radius: 12
                        color: AppTheme.cardColor
                        Text { anchors.centerIn: parent; text: "content"; color: AppTheme.bodyColor }
                    }
                }
            }
        }
    }
}
