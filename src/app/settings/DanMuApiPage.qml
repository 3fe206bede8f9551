import Tavolen.App

ApiSourcePage {
    objectName: "danMuApiPage"
    tipsKey: "barrage_service_tips"
}
