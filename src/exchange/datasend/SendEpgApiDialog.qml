import Tavolen.Exchange

// The send dialog of the stored programme-guide API sources.
ApiSendView {
    objectName: "sendEpgApiDialog"
}
