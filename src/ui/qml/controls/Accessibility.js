.pragma library

// The first text a view shows: what a screen reader says for a control that was given no name.
function textOf(item) {
    if (!item || item.visible === false)
        return ""
    if (typeof item.text === "string" && item.text !== "")
        return item.text
    const children = item.children
    for (let i = 0; children && i < children.length; ++i) {
        const found = textOf(children[i])
        if (found !== "")
            return found
    }
    return ""
}
