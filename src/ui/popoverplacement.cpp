/*
 * Works out where a popover panel goes beside its anchor and where its arrow sits. compute places
 * the panel below, moves it above if it would pass the bottom of the bounds, shifts it into the
 * bounds and only then measures the arrow; computeMap hands the result out as a map. The functions
 * keep no state.
 */
#include "ui/popoverplacement.h"

using namespace Qt::StringLiterals;

// Offsets run from centre to centre. For an anchor of 100 x 20 at (0, 0), a panel of 200 x 80 and
// a gap of 10, `below` is (20 + 80) / 2 + 10 = 60. The panel's centre is then at y = 70 and its
// top at 30, the gap below the anchor's bottom edge.
QRectF PopoverPlacement::place(BubbleDirection direction, const QRectF &anchor, const QSizeF &panel, double gap)
{
    const double wa = anchor.width();
    const double ha = anchor.height();
    const double wp = panel.width();
    const double hp = panel.height();
    const double above = -((ha + hp) / 2 + gap);
    const double below = (ha + hp) / 2 + gap;
    const double left = -((wa + wp) / 2 + gap);
    const double right = (wa + wp) / 2 + gap;
    double dx = 0;
    double dy = 0;
    switch (direction) {
    // Start lines up the left or top edges, End the right or bottom ones. With the sizes above,
    // TopStart has dx = 50, which puts both left edges at 0; TopEnd has -50, which puts both right
    // edges at 100.
    case BubbleDirection::TopStart: dx = (wp - wa) / 2; dy = above; break;
    case BubbleDirection::TopCenter: dy = above; break;
    case BubbleDirection::TopEnd: dx = (wa - wp) / 2; dy = above; break;
    case BubbleDirection::BottomStart: dx = (wp - wa) / 2; dy = below; break;
    case BubbleDirection::BottomCenter: dy = below; break;
    case BubbleDirection::BottomEnd: dx = (wa - wp) / 2; dy = below; break;
    case BubbleDirection::LeftStart: dx = left; dy = (hp - ha) / 2; break;
    case BubbleDirection::LeftCenter: dx = left; break;
    case BubbleDirection::LeftEnd: dx = left; dy = (ha - hp) / 2; break;
    case BubbleDirection::RightStart: dx = right; dy = (hp - ha) / 2; break;
    case BubbleDirection::RightCenter: dx = right; break;
    case BubbleDirection::RightEnd: dx = right; dy = (ha - hp) / 2; break;
    }
    QRectF r(QPointF(), panel);
    r.moveCenter(anchor.center() + QPointF(dx, dy));
    return r;
}

// The arrow is on the panel's side that faces the anchor, opposite to the direction the panel
// went.
ArrowDirection PopoverPlacement::arrowSideFor(BubbleDirection direction)
{
    switch (direction) {
    case BubbleDirection::TopStart:
    case BubbleDirection::TopCenter:
    case BubbleDirection::TopEnd:
        return ArrowDirection::Bottom;
    case BubbleDirection::BottomStart:
    case BubbleDirection::BottomCenter:
    case BubbleDirection::BottomEnd:
        return ArrowDirection::Top;
    case BubbleDirection::LeftStart:
    case BubbleDirection::LeftCenter:
    case BubbleDirection::LeftEnd:
        return ArrowDirection::Right;
    default:
        return ArrowDirection::Left;
    }
}

PopoverPlacement::Result PopoverPlacement::compute(const QRectF &anchor, const QSizeF &panel, const QRectF &bounds,
                                                   double gap)
{
    Result res;
    QRectF rect = place(BubbleDirection::BottomCenter, anchor, panel, gap);
    // Direction is assigned only on the move above; otherwise the Result's initial value stands.
    // The shifts below do not choose a direction again.
    if (rect.bottom() > bounds.bottom()) {
        res.direction = BubbleDirection::TopCenter;
        rect = place(BubbleDirection::TopCenter, anchor, panel, gap);
    }
    // A panel larger than the bounds ends on their left or top edge.
    if (rect.left() < bounds.left())
        rect.translate(bounds.left() - rect.left(), 0);
    else if (rect.right() > bounds.right())
        rect.translate(bounds.right() - rect.right(), 0);
    if (rect.top() < bounds.top())
        rect.translate(0, bounds.top() - rect.top());
    else if (rect.bottom() > bounds.bottom())
        rect.translate(0, bounds.bottom() - rect.bottom());
    res.rect = rect;
    res.arrowSide = arrowSideFor(res.direction);
    // Measured from the shifted panel, so the arrow keeps pointing at the anchor's centre. A 200
    // wide panel centred on x = 50 starts at -50; with the bounds starting at 0 it moves to 0 and
    // the offset becomes 50 instead of 100.
    if (res.arrowSide == ArrowDirection::Top || res.arrowSide == ArrowDirection::Bottom)
        res.arrowOffset = anchor.center().x() - rect.left();
    else
        res.arrowOffset = anchor.center().y() - rect.top();
    return res;
}

// Uses compute's default gap, and passes the enums as integers.
QVariantMap PopoverPlacement::computeMap(const QRectF &anchor, const QSizeF &panel, const QRectF &bounds) const
{
    const Result r = compute(anchor, panel, bounds);
    return {
        {u"x"_s, r.rect.x()},
        {u"y"_s, r.rect.y()},
        {u"width"_s, r.rect.width()},
        {u"height"_s, r.rect.height()},
        {u"direction"_s, static_cast<int>(r.direction)},
        {u"arrowSide"_s, static_cast<int>(r.arrowSide)},
        {u"arrowOffset"_s, r.arrowOffset},
    };
}
