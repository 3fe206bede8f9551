import QtQuick
import QtTest
import Tavolen.Ui

// The timeline's connecting lines, and the programme dialog's entries: start time and colour.
Item {
    id: root
    width: 600
    height: 600

    SpatialNavigator { window: root.Window.window }

    Component {
        id: entryComponent
        ProgrammeTimelineEntry {
            leading: Component { Text { text: "12:00" } }
            content: Component { Text { text: "title" } }
        }
    }

    Component {
        id: timelineComponent
        ProgrammeTimeline { width: 400; leadingMinWidth: 50; leadingMaxWidth: 50 }
    }

    Component {
        id: dialogComponent
        EpgProgrammeDialog {}
    }

    // Seconds since the epoch of a local wall-clock time on 5 January 2026.
    function localSeconds(h, m, s) { return new Date(2026, 0, 5, h, m, s).getTime() / 1000 }

    TestCase {
        name: "ProgrammeTimeline"
        when: windowShown

        function test_connectingLines_data() {
            return [
                { tag: "one entry", colours: ["red"] },
                { tag: "two entries", colours: ["red", "blue"] },
                { tag: "four entries, the last coloured", colours: ["red", "red", "#9E9E9E", "blue"] },
            ]
        }

        function test_connectingLines(data) {
            const entries = data.colours.map((c) => entryComponent.createObject(root, { color: c }))
            const t = createTemporaryObject(timelineComponent, root, { entries: entries })
            tryVerify(() => t.height > 0 && t.rowAt(entries.length - 1).height > 0)
            for (let i = 0; i < entries.length; ++i) {
                const row = t.rowAt(i)
                const last = i === entries.length - 1
                compare(row.connector.visible, !last, "entry " + i)
                compare(row.dot.color, Qt.color(data.colours[i]))
                if (!last) {
                    compare(row.connector.color, Qt.color(data.colours[i]))
                    verify(row.connector.height > 0)
                }
                compare(row.leadingWidth, 50)
                compare(row.contentItem.mapToItem(row, 0, 0).x, 50 + 20 + 12 + 20)
                compare(row.contentItem.mapToItem(row, 0, 0).y, row.dotLine.height + 8)
            }
            compare(t.height, t.rowAt(entries.length - 1).y + t.rowAt(entries.length - 1).height)
            entries.forEach((e) => e.destroy())
        }

        function test_programmeEntry_data() {
            const now = localSeconds(12, 0, 0)
            return [
                { tag: "ended", start: localSeconds(10, 5, 9), stop: localSeconds(11, 0, 0), now: now,
                  time: "10:05:09", ended: true },
                { tag: "running", start: localSeconds(11, 30, 0), stop: localSeconds(12, 30, 0), now: now,
                  time: "11:30:00", ended: false },
                { tag: "later", start: localSeconds(21, 45, 30), stop: localSeconds(22, 0, 0), now: now,
                  time: "21:45:30", ended: false },
                { tag: "ending now", start: localSeconds(11, 0, 0), stop: now, now: now,
                  time: "11:00:00", ended: false },
                { tag: "after midnight", start: localSeconds(0, 0, 1), stop: localSeconds(1, 0, 0), now: now,
                  time: "00:00:01", ended: true },
            ]
        }

        function test_programmeEntry(data) {
            const d = createTemporaryObject(dialogComponent, root, { now: data.now,
                channel: { programmes: [{ start: data.start, stop: data.stop, title: "News <b>" }] } })
            const row = d.timeline.rowAt(0)
            compare(row.leadingItem.text, data.time)
            compare(row.contentItem.text, "News <b>")
            compare(row.contentItem.textFormat, Text.PlainText)
            compare(row.dot.color, data.ended ? AppTheme.primary : Qt.color("#9E9E9E"))
            verify(!row.connector.visible)
        }

        // Local wall-clock time with two digits each, hours 00..23.
        function test_formatClockTime_data() {
            return [
                { tag: "leading zeros", h: 9, m: 5, s: 3, text: "09:05:03" },
                { tag: "midnight", h: 0, m: 0, s: 0, text: "00:00:00" },
                { tag: "evening, no twelve-hour clock", h: 21, m: 45, s: 30, text: "21:45:30" },
                { tag: "last second", h: 23, m: 59, s: 59, text: "23:59:59" },
            ]
        }

        function test_formatClockTime(data) {
            compare(ClockTime.formatClockTime(localSeconds(data.h, data.m, data.s)), data.text)
            compare(ClockTime.formatClockTime(NaN), "")
        }

        // 280 wide, as high as the guide up to 360, then it scrolls, also with Down and Up.
        function test_dialogBox() {
            const programmes = []
            for (let i = 0; i < 30; ++i)
                programmes.push({ start: localSeconds(i % 24, 0, 0), stop: localSeconds(i % 24, 30, 0), title: "p" + i })
            const d = createTemporaryObject(dialogComponent, root, { channel: { programmes: programmes } })
            tryCompare(d, "height", 360)
            compare(d.width, 280)
            compare(d.height, 360)
            compare(d.timeline.entries.length, 30)
            compare(d.timeline.rowAt(29).contentItem.text, "p29")
            verify(d.contentHeight > 360)
            d.forceActiveFocus()
            keyClick(Qt.Key_Down)
            verify(d.contentY > 0)
            keyClick(Qt.Key_Up)
            compare(d.contentY, 0)

            const few = createTemporaryObject(dialogComponent, root, { channel: { programmes: programmes.slice(0, 2) } })
            tryVerify(() => few.height > 0)
            verify(few.height < 360 && few.height === few.contentHeight)
            const empty = createTemporaryObject(dialogComponent, root, { channel: null })
            compare(empty.timeline.entries.length, 0)
        }

        // A day of half-hour programmes from 00:30 (none at 13:00) opens at the one on air, else at
        // the next one to come; with everything ended it opens at the start. The keys scroll on
        // from there.
        function test_dialogOpensAtTheProgrammeOnAir_data() {
            return [
                { tag: "on air at 10:40", now: localSeconds(10, 40, 0), index: 20 },
                { tag: "on air at its very start", now: localSeconds(10, 30, 0), index: 19 },
                { tag: "in the gap at 13:00: the next to come", now: localSeconds(13, 10, 0), index: 25 },
                { tag: "the last one: as far as the list goes", now: localSeconds(23, 50, 0), index: 45 },
                { tag: "all ended: the start", now: localSeconds(23, 59, 59) + 7200, index: -1 },
            ]
        }

        function test_dialogOpensAtTheProgrammeOnAir(data) {
            const programmes = []
            // 00:30-01:00, 01:00-01:30, ... 23:30-24:00, without 13:00-13:30.
            for (let i = 0; i < 47; ++i) {
                if (i === 25)
                    continue
                const start = localSeconds(0, 30, 0) + i * 1800
                programmes.push({ start: start, stop: start + 1800, title: "p" + i })
            }
            const d = createTemporaryObject(dialogComponent, root, { now: data.now, channel: { programmes: programmes } })
            tryCompare(d, "height", 360)
            compare(d.openingIndex, data.index)
            if (data.index < 0) {
                compare(d.contentY, 0)
                return
            }
            const row = d.timeline.rowAt(data.index)
            // The opening entry is in view: at the top, or as high as the end of the list allows.
            const atTop = Math.min(row.y, d.contentHeight - d.height)
            tryCompare(d, "contentY", atTop)
            verify(row.y >= d.contentY && row.y + row.height <= d.contentY + d.height)
            if (data.index >= 1 && data.index <= 40)
                verify(d.contentY > 0)
            d.forceActiveFocus()
            const opened = d.contentY
            keyClick(Qt.Key_Up)
            verify(d.contentY < opened || opened === 0)
            const afterUp = d.contentY
            wait(50) // a later layout pass does not take the scroll back
            compare(d.contentY, afterUp)
        }
    }
}
