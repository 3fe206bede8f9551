import QtQuick
import Tavolen.Ui
import Tavolen.Player

// The live player's volume button: the shared volume button (speaker after the volume, upright
// slider popover that sets it) with the live bar's 2 px border in the primary colour.
VolumeButton {
    objectName: "liveVolumeButton"
    iconSize: 26
    borderColor: AppTheme.primary
}
