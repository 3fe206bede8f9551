import Tavolen.Exchange

// The receive dialog of danmaku API sources.
ApiReceiveView {
    objectName: "receiveDanMuApiDialog"
}
