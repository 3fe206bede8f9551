import QtQuick

// A column of form fields; validate() runs every field's validator and answers whether all passed.
Column {
    id: form
    spacing: 10

    function validate() {
        let ok = true
        const visit = (item) => {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (typeof child.validate === "function" && child !== form) {
                    if (!child.validate())
                        ok = false
                } else {
                    visit(child)
                }
            }
        }
        visit(form)
        return ok
    }
}
