import Tavolen.App

ApiSourcePage {
    objectName: "cmsParseApiPage"
    tipsKey: ""
}
