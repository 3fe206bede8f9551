import Tavolen.Exchange

// The receive dialog of programme-guide API sources.
ApiReceiveView {
    objectName: "receiveEpgApiDialog"
}
