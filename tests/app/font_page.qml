import QtQuick
import QtQuick.Controls
import Tavolen.Ui

// Chinese text in the shared controls, beside the same text drawn with the Simplified Chinese
// and the Japanese faces of Noto Sans CJK named outright, for comparing glyph forms.
AppPage {
    id: page
    objectName: "fontPage"
    header: AppTitleBar { id: bar; title: "直关" }

    readonly property string sample: "直关"

    // Where each control's text starts, in window coordinates.
    function origins() {
        const at = (item, dx, dy) => item.mapToItem(null, dx, dy)
        return {
            title: at(findChild(bar, "titleText"), 0, 0),
            field: at(field.field, field.field.leftPadding, field.field.topPadding),
            error: at(findChild(states, "errorText"), 0, 0),
        }
    }

    // Puts each pair of references on the same fraction of a pixel as its control's text, so
    // that both are smoothed alike.
    function alignReferences() {
        const o = origins()
        const frac = (v) => v - Math.floor(v)
        const place = (sc, jp, origin, y) => {
            sc.x = 20 + frac(origin.x)
            jp.x = 120 + frac(origin.x)
            sc.y = jp.y = y + frac(origin.y)
        }
        place(titleSc, titleJp, o.title, 0)
        place(fieldSc, fieldJp, o.field, 40)
        place(errorSc, errorJp, o.error, 80)
    }

    // Each control's text region with its two references, in window coordinates.
    function regions() {
        const rect = (item, inset) => {
            const r = item.mapToItem(null, 0, 0, item.width, item.height)
            return Qt.rect(r.x + inset.l, r.y + inset.t, r.width - inset.l - inset.r, r.height - inset.t - inset.b)
        }
        const none = { l: 0, t: 0, r: 0, b: 0 }
        const title = findChild(bar, "titleText")
        const fieldInset = { l: field.field.leftPadding, t: 4, r: field.field.rightPadding, b: 4 }
        const errorText = findChild(states, "errorText")
        return [
            { name: "title", sample: rect(title, none), sc: rect(titleSc, none), jp: rect(titleJp, none) },
            { name: "field", sample: rect(field.field, fieldInset), sc: rect(fieldSc, none), jp: rect(fieldJp, none) },
            { name: "error", sample: rect(errorText, none), sc: rect(errorSc, none), jp: rect(errorJp, none) },
        ]
    }

    function findChild(item, name) {
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findChild(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    component Reference: Text {
        text: page.sample
        textFormat: Text.PlainText
    }

    // The references, placed by alignReferences().
    Item {
        id: references
        y: 10
        Reference { id: titleSc; font.family: "Noto Sans CJK SC"; font.pixelSize: AppTheme.titleMedium; font.weight: Font.Bold; color: AppTheme.titleColor }
        Reference { id: titleJp; font.family: "Noto Sans CJK JP"; font.pixelSize: AppTheme.titleMedium; font.weight: Font.Bold; color: AppTheme.titleColor }
        Reference { id: fieldSc; font.family: "Noto Sans CJK SC"; font.pixelSize: 12; color: AppTheme.bodyColor }
        Reference { id: fieldJp; font.family: "Noto Sans CJK JP"; font.pixelSize: 12; color: AppTheme.bodyColor }
        Reference { id: errorSc; font.family: "Noto Sans CJK SC"; font.pixelSize: 14; color: AppTheme.bodyColor }
        Reference { id: errorJp; font.family: "Noto Sans CJK JP"; font.pixelSize: 14; color: AppTheme.bodyColor }
    }

    LabeledTextField {
        id: field
        x: 20
        y: 140
        width: 240
        height: 40
        text: page.sample
    }

    PageStateView {
        id: states
        x: 20
        y: 190
        width: 400
        height: 320
        pageState: ({ status: 2, errorMessage: page.sample })
    }
}
