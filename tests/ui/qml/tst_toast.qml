import QtQuick
import QtTest
import Tavolen.Ui

// Toasts lie over one another at the bottom and leave by themselves or by their close button.
Item {
    id: root
    width: 800
    height: 600

    MouseArea {
        id: page
        anchors.fill: parent
        property int clicks: 0
        onClicked: clicks += 1
    }

    ToastHost { id: host }

    function toasts() {
        const list = []
        for (let i = 0; i < host.children.length; ++i) {
            if (host.children[i].message !== undefined)
                list.push(host.children[i])
        }
        return list
    }

    TestCase {
        name: "Toast"
        when: windowShown

        function test_toastsStackAndLeaveByThemselves() {
            host.lifetime = 1500
            const first = host.show("first")
            const second = host.show("second")
            compare(host.count, 2)
            tryCompare(first, "progress", 1, 2000)
            tryCompare(second, "progress", 1, 2000)
            compare(first.y, second.y, "in the same place")
            fuzzyCompare(first.y + first.height, root.height - 30, 0.5, "30 from the bottom")
            verify(toasts().indexOf(second) > toasts().indexOf(first), "the newest on top")
            // The page under the toasts keeps taking input.
            mouseClick(page, 10, 10)
            compare(page.clicks, 1)
            tryCompare(host, "count", 0, 6000)
            host.lifetime = 3000
        }

        function test_closeButtonEndsItAtOnce() {
            const t = host.show("closing")
            waitForRendering(root)
            let close = null
            const find = (item) => {
                if (!item || !item.children)
                    return
                if (item.objectName === "toastClose")
                    close = item
                for (let i = 0; i < item.children.length; ++i)
                    find(item.children[i])
            }
            find(t)
            verify(close)
            mouseClick(close)
            verify(t.leaving)
            tryCompare(host, "count", 0, 2000)
        }
    }
}
