import Tavolen.Exchange

// The receive dialog of CMS-parse services.
ApiReceiveView {
    objectName: "receiveCmsParseApiDialog"
}
