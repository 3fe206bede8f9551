import QtQuick
import Tavolen.Ui

// Opens popovers (showPopover) and hands them to the navigator, so that the shared back action
// closes the topmost one.
Item {
    id: host
    property QtObject navigator: null

    // Options: onOpen, onClose(value), backgroundColor, radius, borderColor, borderWidth, innerSpacing,
    // marginLeft, marginRight (or margin for both), barrierColor, accessibleName. Answers the popover.
    function open(anchor, content, options) {
        const o = options || {}
        if (typeof o.onOpen === "function")
            o.onOpen()
        const props = {
            anchorItem: anchor,
            contentComponent: content,
            closeCallback: typeof o.onClose === "function" ? o.onClose : null,
            navigator: host.navigator,
            overlayId: host.navigator ? host.navigator.openOverlay() : 0
        }
        const copy = ["backgroundColor", "radius", "borderColor", "borderWidth", "innerSpacing", "marginLeft",
                      "marginRight", "barrierColor", "accessibleName"]
        for (const key of copy) {
            if (o[key] !== undefined)
                props[key] = o[key]
        }
        if (o.margin !== undefined) {
            props.marginLeft = o.margin
            props.marginRight = o.margin
        }
        const popover = popoverComponent.createObject(host, props)
        popover.open()
        return popover
    }

    Component {
        id: popoverComponent
        Popover {}
    }
}
