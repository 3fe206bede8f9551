import QtQuick
import Tavolen.Ui
import Tavolen.Pages

// The banner over the first trend row: one slide per video showing its backdrop only (a video
// without one shows the placeholder, never its poster). No space while the row is empty.
Carousel {
    id: banner
    objectName: "trendBanner"
    property TrendCtr ctr: null

    model: ctr ? ctr.bannerItems : null
    slide: Component {
        BannerSlide {
            property int index: -1
            property var modelData: null
            readonly property var video: modelData ? modelData.item : null
            imageSource: video && video.thumb ? String(video.thumb) : ""
            name: video ? String(video.name) : ""
            rating: video && video.rating ? String(video.rating) : ""
            overview: video && video.overview ? String(video.overview) : ""
        }
    }
    onActivated: (index) => { if (banner.ctr) banner.ctr.openItem(TrendCtr.MovieNowPlaying, index) }
}
