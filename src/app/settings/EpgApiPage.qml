import Tavolen.App

ApiSourcePage {
    objectName: "epgApiPage"
    tipsKey: ""
}
