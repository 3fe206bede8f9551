import QtQuick
import QtQuick.Controls
import Tavolen.Ui

// The page of a route name outside the table.
AppPage {
    id: page
    objectName: "notFoundPage"
    title: "Unknown"
    header: AppTitleBar {
        title: "Unknown"
    }
}
