#include "support/testregistry.h"

#include "player/danmaku/danmakuatlas.h"
#include "player/danmaku/danmakutracklayout.h"
#include "player/danmaku/danmakuview.h"

#include <QQuickWindow>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

DanmakuOption danmakuTestOption(bool massive)
{
    DanmakuOption o;
    o.fontSize = 20;
    o.lineHeight = 1.5;
    o.duration = 8;
    o.massiveMode = massive;
    return o;
}

// The test option without an outline, so that a comment's pixels are its colour alone.
DanmakuOption danmakuPlainOption(double fontSize, double duration)
{
    DanmakuOption o = danmakuTestOption(false);
    o.strokeWidth = 0;
    o.fontSize = fontSize;
    o.duration = duration;
    return o;
}

struct DanmakuPlaced
{
    int lane = 0;
    double width = 0;
    qint64 start = 0;
    qint64 duration = 0;
};

// A window of `size` holding one view, shown; the view fills it.
struct DanmakuWindowRig
{
    QQuickWindow window;
    DanmakuView *view = new DanmakuView(window.contentItem());
    int frames = 0;

    explicit DanmakuWindowRig(QSize size = QSize(640, 360))
    {
        window.setColor(Qt::black);
        window.resize(size);
        view->setSize(size);
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] { ++frames; });
    }
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
    bool showWith(const DanmakuOption &option)
    {
        view->updateOption(option);
        return show();
    }
};

DanmakuContentItem danmakuComment(const QString &text, DanmakuItemType type, QColor color = Qt::white)
{
    DanmakuContentItem item;
    item.text = text;
    item.type = type;
    item.color = color;
    return item;
}

// The strongest red (or green) inside `rect` of the window's picture, among pixels without the
// other two colours.
int danmakuMaxPure(QQuickWindow &window, const QRectF &rect, bool green)
{
    const QImage picture = window.grabWindow();
    const QRect area = rect.toAlignedRect().intersected(picture.rect());
    int best = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            const int mine = green ? c.green() : c.red();
            const int other = green ? c.red() : c.green();
            if (other < 40 && c.blue() < 40)
                best = std::max(best, mine);
        }
    return best;
}

int danmakuMaxRed(QQuickWindow &window, const QRectF &rect)
{
    return danmakuMaxPure(window, rect, false);
}

int danmakuMaxGreen(QQuickWindow &window, const QRectF &rect)
{
    return danmakuMaxPure(window, rect, true);
}

// Runs `steps` on `atlas`: "WxH" allocates, "-N" releases the N-th allocation. Answers the
// allocations as "page:x,y" in order, and fails the test when two slots held at one time overlap
// or a slot leaves its page.
QStringList danmakuAtlasRun(DanmakuAtlas &atlas, const QString &steps, std::vector<DanmakuAtlas::Slot> &slots)
{
    QStringList out;
    std::vector<bool> held;
    for (const QString &step : steps.split(u' ', Qt::SkipEmptyParts)) {
        if (step.startsWith(u'-')) {
            const auto n = static_cast<size_t>(step.mid(1).toInt());
            atlas.release(slots.at(n));
            held.at(n) = false;
            continue;
        }
        const QStringList wh = step.split(u'x');
        const DanmakuAtlas::Slot slot = atlas.allocate(QSize(wh[0].toInt(), wh[1].toInt()));
        out << u"%1:%2,%3"_s.arg(slot.page).arg(slot.rect.x()).arg(slot.rect.y());
        if (slot.rect.size() != QSize(wh[0].toInt(), wh[1].toInt())
            || !QRect(QPoint(0, 0), atlas.sizeOf(slot.page)).contains(slot.rect))
            return {u"slot %1 outside its page"_s.arg(step)};
        for (size_t i = 0; i < slots.size(); ++i)
            if (held[i] && slots[i].page == slot.page && slots[i].rect.intersects(slot.rect))
                return {u"slot %1 over slot %2"_s.arg(step).arg(i)};
        slots.push_back(slot);
        held.push_back(true);
    }
    return out;
}

} // namespace

// The arithmetic of the danmaku view's texture atlas.
class DanmakuAtlasTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void allocates_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("pages");
        // Pages of 256 x 64 throughout.
        QTest::newRow("one row packs along")
            << u"100x20 100x20 50x20"_s << QStringList{u"1:0,0"_s, u"1:100,0"_s, u"1:200,0"_s} << 1;
        QTest::newRow("a full row opens the next below")
            << u"200x20 100x20"_s << QStringList{u"1:0,0"_s, u"1:0,20"_s} << 1;
        QTest::newRow("another height opens its own row")
            << u"100x20 100x30 100x20"_s << QStringList{u"1:0,0"_s, u"1:0,20"_s, u"1:100,0"_s} << 1;
        QTest::newRow("a freed slot is taken again")
            << u"100x20 100x20 100x20 100x20 -1 80x20"_s
            << QStringList{u"1:0,0"_s, u"1:100,0"_s, u"1:0,20"_s, u"1:100,20"_s, u"1:100,0"_s} << 1;
        QTest::newRow("freed neighbours join") << u"100x20 100x20 50x20 -0 -1 200x20"_s
                                               << QStringList{u"1:0,0"_s, u"1:100,0"_s, u"1:200,0"_s, u"1:0,0"_s} << 1;
        QTest::newRow("wider than a page: a page of its own")
            << u"100x20 300x20 100x20"_s << QStringList{u"1:0,0"_s, u"2:0,0"_s, u"1:100,0"_s} << 2;
        QTest::newRow("the page of its own goes with it")
            << u"100x20 300x20 -1"_s << QStringList{u"1:0,0"_s, u"2:0,0"_s} << 1;
        QTest::newRow("higher than a page: a page of its own") << u"100x80"_s << QStringList{u"1:0,0"_s} << 1;
        QTest::newRow("a full page opens a new one")
            << u"250x20 250x20 250x20 250x20"_s << QStringList{u"1:0,0"_s, u"1:0,20"_s, u"1:0,40"_s, u"2:0,0"_s} << 2;
        QTest::newRow("room on the older page is used first")
            << u"250x20 250x20 250x20 250x20 -1 250x20"_s
            << QStringList{u"1:0,0"_s, u"1:0,20"_s, u"1:0,40"_s, u"2:0,0"_s, u"1:0,20"_s} << 2;
        QTest::newRow("an emptied page is dropped")
            << u"250x20 250x20 250x20 250x20 -3"_s << QStringList{u"1:0,0"_s, u"1:0,20"_s, u"1:0,40"_s, u"2:0,0"_s}
            << 1;
        QTest::newRow("empty rows at the bottom give their height back")
            << u"250x20 250x30 -1 250x40"_s << QStringList{u"1:0,0"_s, u"1:0,20"_s, u"1:0,20"_s} << 1;
        QTest::newRow("an empty row is taken by a lower comment")
            << u"250x30 250x20 250x10 -0 250x16"_s << QStringList{u"1:0,0"_s, u"1:0,30"_s, u"1:0,50"_s, u"1:0,0"_s}
            << 1;
    }
    void allocates()
    {
        QFETCH(QString, steps);
        QFETCH(QStringList, expected);
        QFETCH(int, pages);
        DanmakuAtlas atlas(QSize(256, 64));
        std::vector<DanmakuAtlas::Slot> slots;
        QCOMPARE(danmakuAtlasRun(atlas, steps, slots), expected);
        QCOMPARE(atlas.pageCount(), pages);
    }

    // A long run of comments that come and go at random never puts two on one spot, keeps to a
    // few pages when a few fit, and gives every page back when the last comment leaves.
    void randomTrafficNeverOverlaps()
    {
        DanmakuAtlas atlas(QSize(512, 256));
        QRandomGenerator random(20261216);
        std::vector<DanmakuAtlas::Slot> slots;
        std::vector<size_t> live; // allocations still held, by number
        QString steps;
        size_t made = 0;
        for (int i = 0; i < 4000; ++i) {
            if (!live.empty() && (live.size() > 60 || random.bounded(2) == 0)) {
                const size_t at = random.bounded(static_cast<quint32>(live.size()));
                steps += u" -%1"_s.arg(live[at]);
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
            } else {
                const int h = random.bounded(10) == 0 ? 31 : 25;
                const int w = random.bounded(50) == 0 ? 600 : random.bounded(20, 300);
                steps += u" %1x%2"_s.arg(w).arg(h);
                live.push_back(made++);
            }
        }
        const QStringList placed = danmakuAtlasRun(atlas, steps, slots);
        QCOMPARE(placed.size(), qsizetype(made));
        // About 60 held comments of 160 x 25 on average fill two or three pages (plus one for each
        // too wide); were freed space not taken again, pages would keep opening.
        int wide = 0;
        for (size_t n : live)
            wide += slots[n].rect.width() == 600 ? 1 : 0;
        QVERIFY2(atlas.pageCount() <= 4 + wide, qPrintable(u"%1 pages, %2 wide"_s.arg(atlas.pageCount()).arg(wide)));
        for (size_t n : live)
            atlas.release(slots[n]);
        QCOMPARE(atlas.pageCount(), 0);
    }
};

// Lanes of the renderer, on a clock the test gives.
class DanmakuTrackLayoutTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // 600 comments of mixed widths and two durations arrive at random moments; at every sampled
    // moment no two comments of one lane touch, and the lanes are used (not everything dropped).
    void scrollingCommentsOfOneLaneNeverTouch()
    {
        DanmakuTrackLayout layout;
        layout.setViewport(QSizeF(800, 300));
        DanmakuOption option = danmakuTestOption(false);
        layout.setOption(option);
        QRandomGenerator random(20241216);
        std::vector<DanmakuPlaced> placed;
        qint64 now = 0;
        for (quint64 id = 1; id <= 600; ++id) {
            now += random.bounded(0, 120);
            const double width = random.bounded(20, 500);
            // The duration option changes half way through.
            const qint64 duration = id < 300 ? 8000 : 4000;
            if (const auto p = layout.place(id, DanmakuItemType::Scroll, width, now, duration)) {
                QVERIFY(!p->overlapped);
                QCOMPARE(p->y, p->lane * layout.laneHeight());
                placed.push_back({p->lane, width, now, duration});
            }
        }
        QVERIFY(placed.size() > 100);
        QVERIFY(placed.size() < 600);
        QCOMPARE(layout.laneCount(), 10);
        for (qint64 t = 0; t <= now + 8000; t += 25) {
            for (size_t i = 0; i < placed.size(); ++i) {
                const DanmakuPlaced &a = placed[i];
                if (t < a.start || t >= a.start + a.duration)
                    continue;
                const double ax = DanmakuTrackLayout::scrollX(800, a.width, a.start, a.duration, t);
                for (size_t j = i + 1; j < placed.size(); ++j) {
                    const DanmakuPlaced &b = placed[j];
                    if (b.lane != a.lane || t < b.start || t >= b.start + b.duration)
                        continue;
                    const double bx = DanmakuTrackLayout::scrollX(800, b.width, b.start, b.duration, t);
                    // b came later, so it is the one behind.
                    QVERIFY2(bx >= ax + a.width - 0.01,
                             qPrintable(u"lane %1 at %2 ms: %3 reaches %4"_s.arg(a.lane).arg(t).arg(j).arg(i)));
                }
            }
        }
    }

    void fixedCommentsTakeOneLaneEach_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("massive");
        QTest::newRow("top, massive off") << int(DanmakuItemType::Top) << false;
        QTest::newRow("bottom, massive off") << int(DanmakuItemType::Bottom) << false;
        QTest::newRow("top, massive on") << int(DanmakuItemType::Top) << true;
        QTest::newRow("bottom, massive on") << int(DanmakuItemType::Bottom) << true;
    }
    // Twelve fixed comments at once in a band of five lanes: five lanes from the band's edge,
    // then the rest dropped, or laid over the lanes in massive mode; after the duration the lane
    // is free again.
    void fixedCommentsTakeOneLaneEach()
    {
        QFETCH(int, type);
        QFETCH(bool, massive);
        const auto kind = DanmakuItemType(type);
        DanmakuTrackLayout layout;
        layout.setViewport(QSizeF(800, 300));
        DanmakuOption option = danmakuTestOption(massive);
        option.area = 0.5; // 150 px: five lanes of 30
        layout.setOption(option);
        QCOMPARE(layout.laneCount(), 5);
        QList<double> ys;
        int overlapped = 0;
        for (quint64 id = 1; id <= 12; ++id) {
            const auto p = layout.place(id, kind, 100, 1000, 5000);
            if (!p)
                continue;
            ys.append(p->y);
            overlapped += p->overlapped ? 1 : 0;
        }
        const QList<double> firstFive = kind == DanmakuItemType::Top ? QList<double>{0, 30, 60, 90, 120}
                                                                     : QList<double>{120, 90, 60, 30, 0};
        QCOMPARE(ys.mid(0, 5), firstFive);
        QCOMPARE(ys.size(), massive ? 12 : 5);
        QCOMPARE(overlapped, massive ? 7 : 0);
        // Still held a moment before the end (in massive mode laid over the
        // least busy lane), free at
        // the end.
        const auto before = layout.place(99, kind, 100, 5999, 5000);
        QCOMPARE(before.has_value(), massive);
        const auto after = layout.place(100, kind, 100, 6000, 5000);
        QVERIFY(after);
        QVERIFY(!after->overlapped);
        QCOMPARE(after->y, firstFive.first());
    }

    // Top comments share the lanes counted from the top with scrolling ones: a lane a top comment
    // shows in takes no new scrolling comment, and a top comment takes a lane no scrolling one
    // crosses while there is one.
    void topCommentsKeepTheirLanes()
    {
        DanmakuTrackLayout layout;
        layout.setViewport(QSizeF(800, 300));
        DanmakuOption option = danmakuTestOption(false);
        option.area = 0.5; // five lanes of 30
        layout.setOption(option);
        QCOMPARE(layout.laneCount(), 5);
        const auto scroll = layout.place(1, DanmakuItemType::Scroll, 100, 0, 8000);
        QVERIFY(scroll);
        QCOMPARE(scroll->lane, 0);
        const auto top = layout.place(2, DanmakuItemType::Top, 100, 100, 5000);
        QVERIFY(top);
        QCOMPARE(top->lane, 1);
        QCOMPARE(top->y, 30.0);
        // A stream of scrolling comments while it shows: none in its lane.
        quint64 id = 10;
        QSet<int> used;
        for (qint64 t = 200; t < 5100; t += 50) {
            if (const auto p = layout.place(++id, DanmakuItemType::Scroll, 60, t, 8000)) {
                QVERIFY2(p->lane != 1, qPrintable(u"a scrolling comment over the top one at %1 ms"_s.arg(t)));
                used << p->lane;
            }
        }
        QVERIFY(used.contains(0) && used.contains(4));
        // The next top comment gets a lane of its own too, and scrolling comments keep out of it
        // from then on.
        const auto second = layout.place(3, DanmakuItemType::Top, 100, 5000, 5000);
        QVERIFY(second);
        const int held = second->lane;
        QVERIFY(held != 1);
        for (qint64 t = 5000; t < 9900; t += 50) {
            if (const auto p = layout.place(++id, DanmakuItemType::Scroll, 60, t, 8000))
                QVERIFY2(p->lane != held && (p->lane != 1 || t >= 5100),
                         qPrintable(u"lane %1 at %2 ms"_s.arg(p->lane).arg(t)));
        }
        // Once it has gone its lane takes scrolling comments again.
        bool heldAgain = false;
        for (qint64 t = 10000; t < 20000 && !heldAgain; t += 50) {
            if (const auto p = layout.place(++id, DanmakuItemType::Scroll, 60, t, 8000))
                heldAgain = p->lane == held;
        }
        QVERIFY(heldAgain);
    }
};

// The renderer item: what it keeps on screen, what it draws, and how options reach it.
class DanmakuViewTest : public QObject
{
    Q_OBJECT
protected:
    // Set by the variant that lets the view choose under a real X server.
    bool m_expectCanvas = false;
    // How the variant's views draw.
    DanmakuComposition m_composition = DanmakuComposition::Auto;

private Q_SLOTS:
    // Offscreen, Qt Quick draws in software and the view gives it one image node per comment;
    // under llvmpipe the view composes on its canvas unless told to draw quads.
    void drawsTheWayItsRasteriserNeeds()
    {
        DanmakuWindowRig rig;
        QVERIFY(rig.show());
        rig.view->addItem(danmakuComment(u"弹幕"_s, DanmakuItemType::Top, Qt::red));
        const int framesBefore = rig.frames;
        QTRY_VERIFY(rig.frames > framesBefore);
        QCOMPARE(rig.view->composesOnCanvas(), m_expectCanvas);
        QTRY_VERIFY(danmakuMaxRed(rig.window, rig.view->shown().first().rect) > 240);
    }

    // A scrolling comment leaves nothing where it was while others keep the screen busy, and
    // comments that leave the screen leave nothing behind; a view that grows draws comments over
    // its new area.
    void movedAndGoneCommentsLeaveNoTrace()
    {
        DanmakuWindowRig rig;
        DanmakuOption option = danmakuPlainOption(30, 2);
        QVERIFY(rig.showWith(option));
        rig.view->addItem(danmakuComment(u"HHHHHH"_s, DanmakuItemType::Scroll, Qt::green));
        const auto green = [&] { return rig.view->shown().first().rect; };
        QTRY_VERIFY(green().right() < 620);
        const QRectF first = green();
        QTRY_VERIFY(danmakuMaxGreen(rig.window, first) > 240);
        // Once it has moved by more than its width, a red one comes in behind it: the screen
        // between the two has nothing green.
        QTRY_VERIFY(green().right() < first.left());
        rig.view->addItem(danmakuComment(u"HHHHHH"_s, DanmakuItemType::Scroll, Qt::red));
        const auto red = [&] { return rig.view->shown().last().rect; };
        QTRY_VERIFY(red().left() < 600 && danmakuMaxRed(rig.window, red()) > 240);
        QVERIFY2(first.left() > green().right() && first.right() < red().right(), "the first place lies between them");
        QVERIFY(danmakuMaxGreen(rig.window, first) < 20);
        // All leave after their two seconds: the picture is black again.
        QTRY_COMPARE_WITH_TIMEOUT(rig.view->shownCount(), 0, 5000);
        QTRY_VERIFY(danmakuMaxGreen(rig.window, QRectF(0, 0, 640, 360)) < 20
                    && danmakuMaxRed(rig.window, QRectF(0, 0, 640, 360)) < 20);

        rig.window.resize(800, 450);
        rig.view->setSize(QSizeF(800, 450));
        option.duration = 60;
        rig.view->updateOption(option);
        rig.view->addItem(danmakuComment(u"HHHHHH"_s, DanmakuItemType::Bottom, Qt::red));
        const QRectF bottom = rig.view->shown().first().rect;
        QVERIFY2(bottom.bottom() > 360, qPrintable(QVariant(bottom).toString()));
        QTRY_VERIFY(danmakuMaxRed(rig.window, bottom) > 240);
    }

    void hideFlagsDropTheirKind_data()
    {
        QTest::addColumn<bool>("hideScroll");
        QTest::addColumn<bool>("hideTop");
        QTest::addColumn<bool>("hideBottom");
        QTest::newRow("nothing hidden") << false << false << false;
        QTest::newRow("scroll hidden") << true << false << false;
        QTest::newRow("top hidden") << false << true << false;
        QTest::newRow("bottom hidden") << false << false << true;
        QTest::newRow("all hidden") << true << true << true;
    }
    // A hidden kind is dropped when it arrives, and leaves the screen when the flag is set later.
    void hideFlagsDropTheirKind()
    {
        QFETCH(bool, hideScroll);
        QFETCH(bool, hideTop);
        QFETCH(bool, hideBottom);
        const auto kinds = [](const DanmakuView &v) {
            QList<int> out;
            for (const DanmakuView::Shown &s : v.shown())
                out.append(int(s.type));
            std::sort(out.begin(), out.end());
            return out;
        };
        QList<int> expected;
        if (!hideScroll)
            expected << int(DanmakuItemType::Scroll);
        if (!hideTop)
            expected << int(DanmakuItemType::Top);
        if (!hideBottom)
            expected << int(DanmakuItemType::Bottom);
        DanmakuOption option = danmakuTestOption(false);
        option.hideScroll = hideScroll;
        option.hideTop = hideTop;
        option.hideBottom = hideBottom;

        DanmakuView arriving;
        arriving.setSize(QSizeF(640, 360));
        arriving.updateOption(option);
        DanmakuView later;
        later.setSize(QSizeF(640, 360));
        later.updateOption(danmakuTestOption(false));
        for (DanmakuView *v : {&arriving, &later})
            for (DanmakuItemType t : {DanmakuItemType::Scroll, DanmakuItemType::Top, DanmakuItemType::Bottom})
                v->addItem(danmakuComment(u"弹幕"_s, t));
        QCOMPARE(later.shownCount(), 3);
        later.updateOption(option);
        QCOMPARE(kinds(arriving), expected);
        QCOMPARE(kinds(later), expected);
        QCOMPARE(arriving.drawnCount(), expected.size());
    }

    void massiveMode_data()
    {
        QTest::addColumn<bool>("massive");
        QTest::newRow("off: dropped") << false;
        QTest::newRow("on: laid over") << true;
    }
    // 100 comments in one moment into a view of 12 lanes: one per lane, or all of them.
    void massiveMode()
    {
        QFETCH(bool, massive);
        DanmakuView view;
        view.setSize(QSizeF(640, 360));
        view.updateOption(danmakuTestOption(massive));
        for (int i = 0; i < 100; ++i)
            view.addItem(danmakuComment(u"comment %1"_s.arg(i), DanmakuItemType::Scroll));
        const QList<DanmakuView::Shown> shown = view.shown();
        QCOMPARE(shown.size(), massive ? 100 : 12);
        QSet<int> lanes;
        int overlapped = 0;
        for (const DanmakuView::Shown &s : shown) {
            lanes.insert(s.lane);
            overlapped += s.overlapped ? 1 : 0;
        }
        QCOMPARE(lanes.size(), 12);
        QCOMPARE(overlapped, massive ? 88 : 0);
        QCOMPARE(view.drawnCount(), shown.size());
    }

    // Comments move on while the danmaku is see-through; once it shows again they are where they
    // now are, and nothing is left where they were.
    void aSeeThroughViewShowsItsCommentsWhereTheyAreNow()
    {
        DanmakuWindowRig rig;
        DanmakuOption option = danmakuPlainOption(30, 3);
        QVERIFY(rig.showWith(option));
        rig.view->addItem(danmakuComment(u"HHHHHH"_s, DanmakuItemType::Scroll, Qt::green));
        const auto green = [&] { return rig.view->shown().first().rect; };
        QTRY_VERIFY(green().right() < 620 && danmakuMaxGreen(rig.window, green()) > 240);
        const QRectF before = green();
        option.opacity = 0;
        rig.view->updateOption(option);
        QTRY_VERIFY(danmakuMaxGreen(rig.window, QRectF(0, 0, 640, 360)) < 20);
        QTRY_VERIFY(green().right() < before.left());
        // A second comment behind it, so that the picture's drawn part spans the old place.
        rig.view->addItem(danmakuComment(u"HHHHHH"_s, DanmakuItemType::Scroll, Qt::red));
        QTRY_VERIFY(rig.view->shown().last().rect.left() < 600);
        option.opacity = 1;
        rig.view->updateOption(option);
        QTRY_VERIFY(danmakuMaxGreen(rig.window, green()) > 240);
        QVERIFY(danmakuMaxGreen(rig.window, before) < 20);
    }

    // A view that composed on its canvas, moved into a window that draws quads, keeps its
    // comments in their colours.
    void aCanvasViewMovedToAQuadsWindowKeepsItsColours()
    {
        if (!m_expectCanvas)
            QSKIP("only a canvas keeps its comments' images when the view changes windows");
        DanmakuWindowRig rig;
        DanmakuOption option = danmakuPlainOption(30, 60);
        QVERIFY(rig.showWith(option));
        rig.view->addItem(danmakuComment(u"HHHH"_s, DanmakuItemType::Top, Qt::red));
        const QRectF rect = rig.view->shown().first().rect;
        QTRY_VERIFY(danmakuMaxRed(rig.window, rect) > 240);
        DanmakuView::setComposition(DanmakuComposition::Quads);
        QQuickWindow other;
        other.setColor(Qt::black);
        other.resize(640, 360);
        rig.view->setParentItem(other.contentItem());
        other.show();
        const bool exposed = QTest::qWaitForWindowExposed(&other);
        const bool red = exposed && QTest::qWaitFor([&] { return danmakuMaxRed(other, rect) > 240; });
        DanmakuView::setComposition(m_composition);
        QVERIFY(exposed);
        QVERIFY(!rig.view->composesOnCanvas());
        QVERIFY2(red, "the comment lost its red");
    }

    // A red top comment on black, drawn by the scene graph: opacity 0.5 halves its red at once,
    // a larger font makes the next comment taller, and hiding the top kind empties the picture.
    void optionChangesApply()
    {
        DanmakuWindowRig rig;
        DanmakuOption option = danmakuPlainOption(40, 60);
        QVERIFY(rig.showWith(option));
        rig.view->addItem(danmakuComment(u"HHHH"_s, DanmakuItemType::Top, Qt::red));
        QCOMPARE(rig.view->shownCount(), 1);
        const QRectF rect = rig.view->shown().first().rect;
        QTRY_VERIFY(danmakuMaxRed(rig.window, rect) > 240);

        option.opacity = 0.5;
        rig.view->updateOption(option);
        QTRY_VERIFY(qAbs(danmakuMaxRed(rig.window, rect) - 128) < 10);

        option.fontSize = 60;
        rig.view->updateOption(option);
        rig.view->addItem(danmakuComment(u"big"_s, DanmakuItemType::Top));
        QCOMPARE(rig.view->shown().last().rect.height(), 90.0);
        QCOMPARE(rig.view->shown().first().rect.height(), 60.0);

        option.hideTop = true;
        rig.view->updateOption(option);
        QCOMPARE(rig.view->shownCount(), 0);
        QTRY_VERIFY(danmakuMaxRed(rig.window, rect) < 20);
    }

    // Small atlas pages: twelve top comments need three pages, and each shows its own red. Then
    // they leave, and green comments drawn into the same slots show green only.
    void commentsOfSeveralPagesAndReusedSlotsShowTheirOwnImage()
    {
        DanmakuWindowRig rig;
        DanmakuOption option = danmakuPlainOption(20, 60);
        QVERIFY(rig.showWith(option));
        // Pages of two rows of two "HHHHHHHH" each (an image is its ink and one pixel more).
        rig.view->addItem(danmakuComment(u"HHHHHHHH"_s, DanmakuItemType::Top, Qt::red));
        const QSize image = rig.view->shown().first().ink.size() + QSize(1, 1);
        rig.view->clear();
        QCOMPARE(rig.view->atlasPageCount(), 0);
        rig.view->setAtlasPageSize(QSize(2 * image.width() + image.width() / 2, 2 * image.height()));
        for (int i = 0; i < 12; ++i)
            rig.view->addItem(danmakuComment(u"HHHHHHHH"_s, DanmakuItemType::Top, Qt::red));
        QCOMPARE(rig.view->shownCount(), 12);
        QCOMPARE(rig.view->atlasPageCount(), 3);
        const QList<DanmakuView::Shown> red = rig.view->shown();
        for (const DanmakuView::Shown &s : red)
            QTRY_VERIFY2(danmakuMaxRed(rig.window, s.rect) > 240, qPrintable(u"lane %1"_s.arg(s.lane)));

        option.hideTop = true;
        rig.view->updateOption(option);
        QCOMPARE(rig.view->atlasPageCount(), 0);
        option.hideTop = false;
        rig.view->updateOption(option);
        // Shorter, so a stale red image would show beside the green one inside the old slot.
        for (int i = 0; i < 12; ++i)
            rig.view->addItem(danmakuComment(u"HHHH"_s, DanmakuItemType::Top, Qt::green));
        QCOMPARE(rig.view->atlasPageCount(), 2);
        for (int i = 0; i < 12; ++i) {
            const QRectF wide = red[i].rect;
            QTRY_VERIFY2(danmakuMaxGreen(rig.window, rig.view->shown()[i].rect) > 240, qPrintable(QString::number(i)));
            QVERIFY2(danmakuMaxRed(rig.window, wide) < 20, qPrintable(QString::number(i)));
        }
    }

    // Each frame blends every texel of every comment's quad, so a comment's quad is only its
    // inked part: well inside its lane box, and nothing of the comment shows outside it.
    void quadsHoldOnlyTheInk_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("stroke");
        QTest::newRow("latin, outlined") << u"Harbor"_s << 1.5;
        QTest::newRow("chinese, outlined") << u"前方高能"_s << 1.5;
        QTest::newRow("descender, no outline") << u"gyp"_s << 0.0;
    }
    void quadsHoldOnlyTheInk()
    {
        QFETCH(QString, text);
        QFETCH(double, stroke);
        DanmakuWindowRig rig;
        DanmakuOption option = danmakuTestOption(false);
        option.strokeWidth = stroke;
        option.fontSize = 30;
        option.duration = 60;
        rig.view->updateOption(option);
        QVERIFY(rig.show());
        rig.view->addItem(danmakuComment(text, DanmakuItemType::Top, Qt::white));
        const DanmakuView::Shown shown = rig.view->shown().first();
        const QRect box(QPoint(0, 0), shown.rect.size().toSize());
        QVERIFY2(box.contains(shown.ink),
                 qPrintable(u"%1 in %2"_s.arg(QVariant(shown.ink).toString(), QVariant(box).toString())));
        QVERIFY2(shown.ink.width() * shown.ink.height() * 4 < box.width() * box.height() * 3,
                 qPrintable(u"ink %1x%2 of %3x%4"_s.arg(shown.ink.width())
                                .arg(shown.ink.height())
                                .arg(box.width())
                                .arg(box.height())));
        QCOMPARE(rig.view->inkPixels(), qint64(shown.ink.width()) * shown.ink.height());
        // The whole lane box on screen: lit pixels inside the ink, none outside it.
        const QRectF inkOnScreen = QRectF(shown.ink).translated(shown.rect.topLeft());
        int inside = 0, outside = 0;
        const auto count = [&] {
            const QImage picture = rig.window.grabWindow();
            inside = outside = 0;
            for (int y = int(shown.rect.top()); y < int(shown.rect.bottom()); ++y)
                for (int x = int(shown.rect.left()); x < int(shown.rect.right()); ++x)
                    if (picture.pixelColor(x, y) != QColor(Qt::black))
                        ++(inkOnScreen.contains(QPointF(x + 0.5, y + 0.5)) ? inside : outside);
            return inside > 20;
        };
        QTRY_VERIFY(count());
        QCOMPARE(outside, 0);
    }

    // A thousand comments on screen (massive mode) take one or two pages of the default size,
    // so the scene is one or two draw calls.
    void aThousandCommentsShareFewPages()
    {
        DanmakuWindowRig rig(QSize(1280, 720));
        DanmakuOption option = danmakuTestOption(true);
        option.duration = 60;
        rig.view->updateOption(option);
        QVERIFY(rig.show());
        for (int i = 0; i < 1000; ++i)
            rig.view->addItem(danmakuComment(u"前方高能 comment %1"_s.arg(i), DanmakuItemType::Scroll));
        QCOMPARE(rig.view->shownCount(), 1000);
        QVERIFY2(rig.view->atlasPageCount() <= 2, qPrintable(QString::number(rig.view->atlasPageCount())));
        const int framesBefore = rig.frames;
        QTRY_VERIFY(rig.frames > framesBefore + 3);
        QCOMPARE(rig.view->drawnCount(), 1000);
    }

    // Comments move from frame to frame without being drawn again; paused, the clock and the
    // comments stand still; clear empties the screen.
    void commentsMoveWithoutBeingDrawnAgain()
    {
        DanmakuWindowRig rig;
        DanmakuOption option = danmakuTestOption(true);
        option.duration = 30;
        rig.view->updateOption(option);
        QVERIFY(rig.show());
        for (int i = 0; i < 20; ++i)
            rig.view->addItem(danmakuComment(u"moving %1"_s.arg(i), DanmakuItemType::Scroll, QColor(0x33, 0xcc, 0xff)));
        const double startX = rig.view->shown().first().rect.x();
        QCOMPARE(startX, 640.0);
        const int framesBefore = rig.frames;
        QTRY_VERIFY(rig.frames > framesBefore + 10);
        QVERIFY(rig.view->shown().first().rect.x() < startX);
        QCOMPARE(rig.view->drawnCount(), 20);

        rig.view->pause();
        const qint64 clock = rig.view->clockMs();
        const double pausedX = rig.view->shown().first().rect.x();
        QTest::qWait(200); // paused: neither the clock nor the comments move on
        QCOMPARE(rig.view->clockMs(), clock);
        QCOMPARE(rig.view->shown().first().rect.x(), pausedX);
        rig.view->resume();
        QTRY_VERIFY(rig.view->clockMs() > clock);
        QCOMPARE(rig.view->drawnCount(), 20);

        rig.view->clear();
        QCOMPARE(rig.view->shownCount(), 0);
        rig.view->addItem(danmakuComment(u"after clear"_s, DanmakuItemType::Scroll));
        QCOMPARE(rig.view->shown().first().lane, 0);
    }
};

// The same cases under a real X server, where the scene graph draws with OpenGL (llvmpipe) and
// the view packs its comments into atlas pages; offscreen, Qt Quick draws in software.
class DanmakuViewGlTest : public DanmakuViewTest
{
    Q_OBJECT
public:
    DanmakuViewGlTest() { m_expectCanvas = true; }
};

// Under a real X server again, with the quads of atlas pages that a GPU gets.
class DanmakuViewGlQuadsTest : public DanmakuViewTest
{
    Q_OBJECT
public:
    DanmakuViewGlQuadsTest() { m_composition = DanmakuComposition::Quads; }

private Q_SLOTS:
    void initTestCase() { DanmakuView::setComposition(DanmakuComposition::Quads); }
    void cleanupTestCase() { DanmakuView::setComposition(DanmakuComposition::Auto); }
};

TEST_CLASS(DanmakuAtlasTest);
TEST_CLASS(DanmakuTrackLayoutTest);
TEST_CLASS(DanmakuViewTest);
TEST_CLASS_XVFB(DanmakuViewGlTest);
TEST_CLASS_XVFB(DanmakuViewGlQuadsTest);

#include "tst_danmakuview.moc"
