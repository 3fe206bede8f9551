import QtQuick
import Tavolen.Ui

// A poster, cover, logo or background from one source text: "assets/..." (the program's own
// images), an http(s) address (fetched with `headers`, cached on disk and in memory), a local
// file (only when `local` is set: covers of local-folder items and the program's own files), or
// base64 data. Decoded at a bounded width; the placeholder shows while loading and on failure.
Item {
    id: cover

    property string source
    // Corner radius of the picture (0: square); the placeholder box uses 10 when it is 0.
    property real radius: 0
    property int decodeMultiplier: 3
    property var headers: ({})
    property bool local: false
    property string placeholderAsset
    property Component placeholder: null
    property int fillMode: Image.PreserveAspectCrop
    property string accessibleName
    // The widest the layout allows; Infinity when it does not bound it.
    property real maxWidth: width
    readonly property int decodeWidth: CoverImages.decodeWidth(maxWidth, AppTheme.devicePixelRatio, decodeMultiplier)
    readonly property int headerSet: CoverImages.headerSet(headers)
    readonly property string imageUrl: width > 0 && height > 0
                                        ? CoverImages.imageUrl(source, decodeWidth, headerSet, local) : ""
    // A cover that cannot be had comes back without a picture (its failure is logged once per
    // host, not by every image): that is an error here, as a failed load is.
    readonly property bool loaded: picture.status === Image.Ready && picture.implicitWidth > 0
                                   && picture.implicitHeight > 0
    readonly property int status: picture.status === Image.Ready && !loaded ? Image.Error : picture.status
    readonly property bool showingPlaceholder: !loaded

    Accessible.role: Accessible.Graphic
    Accessible.name: accessibleName !== "" ? accessibleName : qsTr("cover_image")

    Loader {
        id: placeholderView
        objectName: "placeholder"
        anchors.fill: parent
        active: !cover.loaded
        sourceComponent: cover.placeholder !== null ? cover.placeholder
                                                    : (cover.placeholderAsset !== "" ? assetPlaceholder : boxPlaceholder)
    }

    Component {
        id: assetPlaceholder
        Image {
            source: "qrc:/" + cover.placeholderAsset
            fillMode: cover.fillMode
            sourceSize.width: cover.decodeWidth
            asynchronous: true
        }
    }

    Component {
        id: boxPlaceholder
        Rectangle {
            objectName: "placeholderBox"
            color: Qt.rgba(AppTheme.bodyColor.r, AppTheme.bodyColor.g, AppTheme.bodyColor.b, 30 / 255)
            border.width: 1
            border.color: "transparent"
            radius: cover.radius > 0 ? cover.radius : 10
            Image {
                id: logo
                objectName: "placeholderLogo"
                anchors.centerIn: parent
                width: Math.min(50, parent.width)
                height: Math.min(50, parent.height)
                source: "qrc:/assets/images/ic_play_logo.png"
                sourceSize: Qt.size(100, 100)
                fillMode: Image.PreserveAspectFit
                visible: false
            }
            // The logo in the body colour at alpha 50 of 255, drawn from the logo's own texture.
            ShaderEffect {
                anchors.fill: logo
                readonly property Image source: logo
                readonly property color color: AppTheme.bodyColor
                opacity: 50 / 255
                fragmentShader: "qrc:/Tavolen/Ui/shaders/tint.frag.qsb"
            }
        }
    }

    // Rounded corners come from a shader that reads the picture's own texture: no layer, no
    // mask framebuffer per cover. The software renderer has no shaders: square corners there.
    // The shader is made only once there is a picture to round: a screen of covers that wait for
    // theirs costs no shader item each.
    readonly property bool rounded: radius > 0 && GraphicsInfo.api !== GraphicsInfo.Software
                                    && fillMode !== Image.Tile && fillMode !== Image.TileVertically
                                    && fillMode !== Image.TileHorizontally

    Image {
        id: picture
        objectName: "picture"
        anchors.fill: parent
        source: cover.imageUrl
        sourceSize.width: cover.decodeWidth
        asynchronous: true
        fillMode: cover.fillMode
        horizontalAlignment: Image.AlignHCenter
        verticalAlignment: Image.AlignVCenter
        smooth: true
        mipmap: false
        visible: cover.loaded && !cover.rounded
    }

    Loader {
        anchors.fill: parent
        active: cover.loaded && cover.rounded
        sourceComponent: ShaderEffect {
            objectName: "roundedPicture"
            readonly property Image source: picture
            readonly property size size: Qt.size(width, height)
            readonly property size painted: Qt.size(picture.paintedWidth, picture.paintedHeight)
            readonly property real radius: cover.radius
            fragmentShader: "qrc:/Tavolen/Ui/shaders/roundedimage.frag.qsb"
        }
    }
}
