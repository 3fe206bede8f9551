/*
 * Computes a panel's rectangle beside an anchor and the place of the arrow on the panel's edge,
 * all in the one coordinate system that the rectangles passed in share. compute() picks a side
 * with place(), shifts the panel into the bounds, lets fitAlong() slide it along the arrow's edge,
 * and only then measures the arrow's offset. computeMap() flattens that result for QML. The
 * results depend on the arguments alone; no state is kept between calls.
 */
#include "ui/shell/popoverplacement.h"

#include <algorithm>

using namespace Qt::StringLiterals;

QRectF PopoverPlacement::place(BubbleDirection direction, const QRectF &anchor, const QSizeF &panel, double gap)
{
    const double wa = anchor.width();
    const double ha = anchor.height();
    const double wp = panel.width();
    const double hp = panel.height();
    // These offsets run from centre to centre: half of both sizes plus the gap. With an anchor 20
    // high, a panel 100 high and a gap of 4, `below` is 64, which leaves the facing edges 4 apart.
    const double above = -((ha + hp) / 2 + gap);
    const double below = (ha + hp) / 2 + gap;
    const double left = -((wa + wp) / 2 + gap);
    const double right = (wa + wp) / 2 + gap;
    double dx = 0;
    double dy = 0;
    switch (direction) {
    case BubbleDirection::TopStart:
        // Start lines up the left edges: a panel 200 wide on an anchor 40 wide has its centre
        // moved 80 to the right. End uses the opposite sign and lines up the right edges.
        dx = (wp - wa) / 2;
        dy = above;
        break;
    case BubbleDirection::TopCenter:
        dy = above;
        break;
    case BubbleDirection::TopEnd:
        dx = (wa - wp) / 2;
        dy = above;
        break;
    case BubbleDirection::BottomStart:
        dx = (wp - wa) / 2;
        dy = below;
        break;
    case BubbleDirection::BottomCenter:
        dy = below;
        break;
    case BubbleDirection::BottomEnd:
        dx = (wa - wp) / 2;
        dy = below;
        break;
    case BubbleDirection::LeftStart:
        dx = left;
        // For the side placements, Start lines up the top edges and End the bottom edges.
        dy = (hp - ha) / 2;
        break;
    case BubbleDirection::LeftCenter:
        dx = left;
        break;
    case BubbleDirection::LeftEnd:
        dx = left;
        dy = (ha - hp) / 2;
        break;
    case BubbleDirection::RightStart:
        dx = right;
        dy = (hp - ha) / 2;
        break;
    case BubbleDirection::RightCenter:
        dx = right;
        break;
    case BubbleDirection::RightEnd:
        dx = right;
        dy = (ha - hp) / 2;
        break;
    }
    QRectF r(QPointF(), panel);
    r.moveCenter(anchor.center() + QPointF(dx, dy));
    return r;
}

// The arrow sits on the panel's edge that faces the anchor, so the side is the opposite of the
// placement; the default case covers the three Right directions.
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

namespace {

// Moves the panel's span [start, start + length) along one axis so that `target` (the anchor's
// centre) lies at least `inset` inside it, staying within [lowest, highest]; answers the new start.
double fitAlong(double start, double length, double target, double inset, double lowest, double highest)
{
    // Too short to keep the inset from both ends: the panel stays put, and the clamp in compute()
    // limits the arrow instead.
    if (length <= 2 * inset)
        return start;
    // Target too near the start, so the panel may only move back. With start 8, target 12, inset
    // 16 and lowest 0, the wish is -4 and the answer 0.
    if (target - start < inset)
        return std::max(lowest, std::min(start, target - inset));
    // The mirror case at the far end, moving forward only. With start 200, length 100, target 295,
    // inset 16 and highest 310, the wish is 211 and the answer 210.
    if (start + length - target < inset)
        return std::min(highest - length, std::max(start, target + inset - length));
    return start;
}

} // namespace

PopoverPlacement::Result PopoverPlacement::compute(const QRectF &anchor, const QSizeF &panel, const QRectF &bounds,
                                                   double gap, const ArrowFit &fit)
{
    Result res;
    QRectF rect = place(BubbleDirection::BottomCenter, anchor, panel, gap);
    // Only the bottom edge decides the side. A panel that does not fit above either keeps
    // TopCenter and is pushed down by the shift that follows.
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
    res.arrowSide = arrowSideFor(res.direction);
    const bool horizontalEdge = res.arrowSide == ArrowDirection::Top || res.arrowSide == ArrowDirection::Bottom;
    const QRectF outer = fit.outer.isEmpty() ? bounds : fit.outer;
    if (horizontalEdge) {
        const double left = fitAlong(rect.left(), rect.width(), anchor.center().x(), fit.cornerInset, outer.left(),
                                     outer.right());
        rect.moveLeft(left);
        // Measured after the last move, so that the arrow still points at the anchor's centre.
        res.arrowOffset = anchor.center().x() - rect.left();
    } else {
        const double top = fitAlong(rect.top(), rect.height(), anchor.center().y(), fit.cornerInset, outer.top(),
                                    outer.bottom());
        rect.moveTop(top);
        res.arrowOffset = anchor.center().y() - rect.top();
    }
    // Against the window's very edge the arrow may reach into the corner, never past the panel.
    const double length = horizontalEdge ? rect.width() : rect.height();
    // The length test keeps the lower limit of std::clamp below the upper one, which it requires.
    // A length of 100 and a half width of 8 allow offsets from 8 to 92; the default ArrowFit skips
    // the clamp.
    if (fit.halfWidth > 0 && length > 2 * fit.halfWidth)
        res.arrowOffset = std::clamp(res.arrowOffset, fit.halfWidth, length - fit.halfWidth);
    res.rect = rect;
    return res;
}

PopoverPlacement::Result PopoverPlacement::compute(const QRectF &anchor, const QSizeF &panel, const QRectF &bounds,
                                                   double gap)
{
    return compute(anchor, panel, bounds, gap, ArrowFit());
}

QVariantMap PopoverPlacement::computeMap(const QRectF &anchor, const QSizeF &panel, const QRectF &bounds,
                                         const QRectF &outer, double cornerInset, double halfWidth) const
{
    // The braces fill ArrowFit by position, so the order of its fields matters here.
    const Result r = compute(anchor, panel, bounds, kGap, ArrowFit{cornerInset, halfWidth, outer});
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
