import Tavolen.Exchange

// The send dialog of the stored CMS-parse services.
ApiSendView {
    objectName: "sendCmsParseApiDialog"
}
