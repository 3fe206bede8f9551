import QtQuick
import Tavolen.Ui

// A window's toast layer and one button, as assistive technology meets them.
Item {
    width: 600
    height: 400
    property alias host: host
    property alias button: button

    FocusButton {
        id: button
        x: 20; y: 20
        RoundedBox { padding: 6; Text { text: "Play all" } }
    }
    ToastHost { id: host }
}
