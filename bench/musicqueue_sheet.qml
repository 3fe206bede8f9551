import QtQuick
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Music

// The play list sheet over the music player the benchmark gives, alone in a window.
Window {
    id: root
    width: 400
    height: 1000
    visible: true
    required property MusicPlayerService service
    MusicPlayListSheet {
        service: root.service
        height: root.height
    }
}
