import QtQuick
import Tavolen.Ui
import Tavolen.Pages

// The library's random picks as a carousel: each slide the pick's thumb (its cover when it has
// none) under its name, rating, genres and overview. A slide opens its pick.
Carousel {
    id: banner
    objectName: "randomPicksCarousel"

    property LibraryHomeCtr ctr: null

    model: ctr ? ctr.randomPicks : []
    slide: Component {
        BannerSlide {
            property var modelData
            objectName: "randomPickSlide"
            imageSource: modelData ? modelData.image : ""
            headers: banner.ctr ? banner.ctr.imageHeaders : ({})
            name: modelData ? modelData.name : ""
            rating: modelData ? modelData.rating : ""
            genres: modelData ? modelData.genres : []
            overview: modelData ? modelData.overview : ""
        }
    }
    onActivated: function (index) { if (banner.ctr) banner.ctr.openPick(index) }
}
