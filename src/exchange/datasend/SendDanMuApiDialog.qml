import Tavolen.Exchange

// The send dialog of the stored danmaku API sources.
ApiSendView {
    objectName: "sendDanMuApiDialog"
}
