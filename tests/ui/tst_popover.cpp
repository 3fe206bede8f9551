/*
 * Checks the geometry of a popover in three layers: where compute() puts the panel and its arrow,
 * where place() puts a panel for a given direction, and what BubbleShapeBorder outlines and
 * paints. The first two work on plain rectangles and need no window; the last paints into an image
 * and reads the pixels back. Arrow offsets are measured from the panel's left edge, so panel left
 * plus offset is the arrow's place in the overlay. The tables hold results worked out by hand, and
 * the test bodies add rules that hold across the rows.
 */
#include "support/testregistry.h"
#include "ui/theme/bubbleshapeborder.h"
#include "ui/shell/popoverplacement.h"

#include <QImage>
#include <QPainter>
#include <QTest>

using Dir = PopoverPlacement::BubbleDirection;

// The data tables carry these enums as metatypes; the macro has to stand at global scope.
Q_DECLARE_METATYPE(PopoverPlacement::BubbleDirection)
Q_DECLARE_METATYPE(ArrowDirection)

class PopoverPlacementTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void placement_data()
    {
        // Bounds: a 1000 x 800 overlay with 20 left and right.
        QTest::addColumn<QRectF>("anchor");
        QTest::addColumn<QSizeF>("panel");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<Dir>("direction");
        QTest::addColumn<ArrowDirection>("arrow");
        QTest::addColumn<double>("arrowOffset");

        // The anchor's centre is 450, so the panel starts at 450 - 100 = 350 and the arrow sits at
        // 100. The top is 100 + 40 + 4 = 144.
        QTest::newRow("room below: centred under the anchor, 4 away")
            << QRectF(400, 100, 100, 40) << QSizeF(200, 120) << QRectF(350, 144, 200, 120) << Dir::BottomCenter
            << ArrowDirection::Top << 100.0;
        // Below, the panel would end at 744 + 120 = 864, past 800, so it goes above: 700 - 4 - 120
        // = 576.
        QTest::newRow("anchor near the bottom opens above")
            << QRectF(400, 700, 100, 40) << QSizeF(200, 120) << QRectF(350, 576, 200, 120) << Dir::TopCenter
            << ArrowDirection::Bottom << 100.0;
        // Centred on 960 the panel would end at 1060. The bounds end at 980, so it moves to 780
        // and the arrow to 960 - 780 = 180.
        QTest::newRow("right edge: shifted left, arrow on the anchor's centre")
            << QRectF(940, 100, 40, 40) << QSizeF(200, 120) << QRectF(780, 144, 200, 120) << Dir::BottomCenter
            << ArrowDirection::Top << 180.0;
        // Within 20 of the window's edge the margin would leave the arrow beside the panel: the
        // panel moves into the margin until the arrow clears the 8 px corner (8 + 6 = 14).
        QTest::newRow("left edge: the arrow still on the anchor's centre")
            << QRectF(0, 100, 40, 40) << QSizeF(200, 120) << QRectF(6, 144, 200, 120) << Dir::BottomCenter
            << ArrowDirection::Top << 14.0;
        QTest::newRow("5 from the left edge") << QRectF(5, 100, 30, 30) << QSizeF(200, 120) << QRectF(6, 134, 200, 120)
                                              << Dir::BottomCenter << ArrowDirection::Top << 14.0;
        // The bounds alone would put the panel at 780 and the arrow at 985 - 780 = 205, off the
        // panel. The arrow may go no further than 200 - 14 = 186, so the panel moves to 985 - 186
        // = 799 and ends at 999, still inside the window.
        QTest::newRow("5 from the right edge")
            << QRectF(975, 100, 20, 40) << QSizeF(200, 120) << QRectF(799, 144, 200, 120) << Dir::BottomCenter
            << ArrowDirection::Top << 186.0;
        // With the centre at 4, an arrow at 14 would need a panel at -10. The panel stops at the
        // window's edge, 0, and the arrow falls back to its smallest offset, 6, which still lies
        // within the 8 px anchor.
        QTest::newRow("a small anchor on the very edge: the arrow reaches into the corner")
            << QRectF(0, 100, 8, 8) << QSizeF(200, 120) << QRectF(0, 112, 200, 120) << Dir::BottomCenter
            << ArrowDirection::Top << 6.0;
        QTest::newRow("wider than the bounds: on their left edge")
            << QRectF(400, 100, 100, 40) << QSizeF(1200, 120) << QRectF(20, 144, 1200, 120) << Dir::BottomCenter
            << ArrowDirection::Top << 430.0;
        // Below would end at 64 + 790 = 854 and above would start at 20 - 4 - 790 = -774. The
        // panel is moved to 0, yet direction and arrow side stay those of a panel above.
        QTest::newRow("no room either way: above, then pushed down into the bounds")
            << QRectF(400, 20, 100, 40) << QSizeF(200, 790) << QRectF(350, 0, 200, 790) << Dir::TopCenter
            << ArrowDirection::Bottom << 100.0;
    }

    void placement()
    {
        QFETCH(QRectF, anchor);
        QFETCH(QSizeF, panel);
        QFETCH(QRectF, rect);
        QFETCH(Dir, direction);
        QFETCH(ArrowDirection, arrow);
        QFETCH(double, arrowOffset);
        const QRectF bounds(20, 0, 960, 800);
        // In order: the arrow's preferred distance from the panel's corners, the least distance it
        // may have, and the whole window, which is 20 wider than the bounds on either side.
        const PopoverPlacement::ArrowFit fit{8 + 6, 6, QRectF(0, 0, 1000, 800)};
        const auto r = PopoverPlacement::compute(anchor, panel, bounds, PopoverPlacement::kGap, fit);
        QCOMPARE(r.rect, rect);
        QCOMPARE(r.direction, direction);
        QCOMPARE(r.arrowSide, arrow);
        QCOMPARE(r.arrowOffset, arrowOffset);
        // The arrow lies on the panel and points into the anchor.
        QVERIFY(r.arrowOffset >= 6 && r.arrowOffset <= r.rect.width() - 6);
        QVERIFY(r.rect.left() + r.arrowOffset >= anchor.left() && r.rect.left() + r.arrowOffset <= anchor.right());
        // The 1200 wide panel cannot fit into a 1000 wide window, so it is left out of this rule.
        if (panel.width() <= 1000)
            QVERIFY(QRectF(0, 0, 1000, 800).contains(r.rect));
    }

    void placeEveryDirection_data()
    {
        QTest::addColumn<Dir>("direction");
        QTest::addColumn<QPointF>("topLeft");
        // Anchor (100, 100, 40, 20), panel 60 x 30, gap 4.
        QTest::newRow("topStart") << Dir::TopStart << QPointF(100, 66);
        // End lines up the right edges: 140 - 60 = 80. Above means 100 - 4 - 30 = 66.
        QTest::newRow("topEnd") << Dir::TopEnd << QPointF(80, 66);
        QTest::newRow("bottomStart") << Dir::BottomStart << QPointF(100, 124);
        QTest::newRow("bottomEnd") << Dir::BottomEnd << QPointF(80, 124);
        // Beside the anchor, x is 100 - 4 - 60 = 36 and the middles line up: 110 - 15 = 95. Start
        // lines up the tops instead.
        QTest::newRow("leftCenter") << Dir::LeftCenter << QPointF(36, 95);
        QTest::newRow("leftStart") << Dir::LeftStart << QPointF(36, 100);
        // Lines up the bottoms: 120 - 30 = 90, with x at 140 + 4 = 144.
        QTest::newRow("rightEnd") << Dir::RightEnd << QPointF(144, 90);
        QTest::newRow("rightCenter") << Dir::RightCenter << QPointF(144, 95);
    }

    void placeEveryDirection()
    {
        QFETCH(Dir, direction);
        QFETCH(QPointF, topLeft);
        // No gap is passed, so the expected points also hold the default gap to 4.
        const QRectF r = PopoverPlacement::place(direction, QRectF(100, 100, 40, 20), QSizeF(60, 30));
        QCOMPARE(r.topLeft(), topLeft);
        QCOMPARE(r.size(), QSizeF(60, 30));
    }

    void bubbleOutline()
    {
        BubbleShapeBorder shape;
        shape.arrowDirection = ArrowDirection::Top;
        shape.arrowOffset = 30;
        const QRectF r(0, 0, 200, 100);
        const QPainterPath p = shape.outline(r);
        // The arrow rises out of the body at its offset; the body starts 6 down.
        QVERIFY(p.contains(QPointF(30, 2)));
        // Same height as the point above but 30 to the side: this strip belongs to the arrow
        // alone.
        QVERIFY(!p.contains(QPointF(60, 2)));
        QVERIFY(p.contains(QPointF(100, 50)));
        // The rounded tip stays just under the rectangle's top edge.
        QVERIFY(p.boundingRect().top() >= 0.0 && p.boundingRect().top() < 1.0);
        QCOMPARE(p.boundingRect().bottom(), 100.0);

        // Grown outward by a 4 px outside border, the arrow stays where it was on screen.
        shape.side.width = 4;
        shape.side.strokeAlign = 1;
        // The grown outline starts at x = -4. Were the offset of 30 counted from there, the arrow
        // would slide to 26 on screen.
        const QPainterPath outer = shape.outerPath(r);
        QVERIFY(outer.contains(QPointF(30, -2)));
        QVERIFY(!outer.contains(QPointF(40, -2)));

        // Scaling scales the arrow too.
        const BubbleShapeBorder big = shape.scaled(2);
        // The arrow height was not set here, so 12 is twice the default of 6.
        QCOMPARE(big.arrowHeight, 12.0);
        QCOMPARE(*big.arrowOffset, 60.0);
        QCOMPARE(big.side.width, 8.0);
    }

    void zeroWidthBorderDrawsNothing_data()
    {
        // Two separate ways to have no line. Width 0 needs its own row because a QPen of width 0
        // draws a line one pixel wide rather than none.
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("none");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("width 0, solid") << 0.0 << false << false;
        QTest::newRow("style none") << 2.0 << true << false;
        QTest::newRow("width 2, solid") << 2.0 << false << true;
    }

    void zeroWidthBorderDrawsNothing()
    {
        QFETCH(double, width);
        QFETCH(bool, none);
        QFETCH(bool, drawn);
        BubbleShapeBorder shape;
        shape.side.color = Qt::red;
        shape.side.width = width;
        shape.side.style = none ? BorderSide::Style::None : BorderSide::Style::Solid;
        QImage image(120, 80, QImage::Format_ARGB32_Premultiplied);
        // On a transparent ground, a pixel with alpha above 0 can only have come from paint().
        image.fill(Qt::transparent);
        {
            // The block ends the painter before the pixels are read.
            QPainter painter(&image);
            shape.paint(painter, QRectF(10, 10, 100, 60));
        }
        bool any = false;
        for (int y = 0; y < image.height() && !any; ++y) {
            for (int x = 0; x < image.width() && !any; ++x)
                any = qAlpha(image.pixel(x, y)) != 0;
        }
        QCOMPARE(any, drawn);
        // The point is 50 from either side and 25 from the bottom of the rectangle, far from a 2
        // px line, so a filled body would show here.
        if (drawn) // inside the line, not across the body
            QCOMPARE(qAlpha(image.pixel(60, 45)), 0);
    }
};

TEST_CLASS(PopoverPlacementTest);
#include "tst_popover.moc"
