/*
 * Builds the outline of a rounded box with an arrow and derives the border from it.
 * outlineWithOffset() does the geometry; outerPath() and innerPath() call it with a grown and a
 * shrunk rectangle, and paint() fills the difference. Nothing is cached, so each call works from
 * the current field values.
 */
#include "ui/theme/bubbleshapeborder.h"

#include <QPainter>
#include <QTransform>

#include <cmath>

// Colour, style and strokeAlign stay as they are; the alignment is relative to the width.
BorderSide BorderSide::scaled(double t) const
{
    BorderSide s = *this;
    s.width = width * t;
    return s;
}

QPainterPath BubbleShapeBorder::outline(const QRectF &rect) const
{
    return outlineWithOffset(rect, arrowOffset);
}

QPainterPath BubbleShapeBorder::outlineWithOffset(const QRectF &rect, std::optional<double> offset) const
{
    const double h = arrowHeight;
    QRectF body = rect;
    switch (arrowDirection) {
    case ArrowDirection::Top:
        body.setTop(rect.top() + h);
        break;
    case ArrowDirection::Right:
        body.setRight(rect.right() - h);
        break;
    case ArrowDirection::Bottom:
        body.setBottom(rect.bottom() - h);
        break;
    case ArrowDirection::Left:
        body.setLeft(rect.left() + h);
        break;
    }
    QPainterPath bodyPath;
    bodyPath.addRoundedRect(body, borderRadius, borderRadius);

    // The arrow is built pointing up with its base on y = 0 and its centre on x = 0, then turned
    // and moved onto its side.
    const double a = arrowWidth / 2;
    const double r = arrowRadius;
    const double L = std::sqrt(h * h + a * a);
    // The radius is measured along the slope and s is its vertical part. For the default arrow (12
    // wide, 6 high, radius 2) a = 6, L = 8.49 and s = 1.41, so the left straight edge runs from
    // (-4.59, -1.41) to (-1.41, -4.59).
    const double s = L > 0 ? r * h / L : 0;
    const double yb = 0;
    const double yt = -h;
    QPainterPath arrow;
    arrow.moveTo(-a - r, yb);
    arrow.quadTo(-a, yb, -a + a * r / L, yb - s);
    arrow.lineTo(-s, yt + (a > 0 ? s * h / a : 0));
    arrow.quadTo(0, yt, s, yt + (a > 0 ? s * h / a : 0));
    arrow.lineTo(a - a * r / L, yb - s);
    arrow.quadTo(a, yb, a + r, yb);
    arrow.closeSubpath();

    QTransform t;
    switch (arrowDirection) {
    case ArrowDirection::Top: {
        const double c = offset ? rect.left() + *offset : body.center().x();
        t.translate(c, body.top());
        break;
    }
    case ArrowDirection::Bottom: {
        const double c = offset ? rect.left() + *offset : body.center().x();
        // The rotation is called last but acts on the points first, so the arrow turns about the
        // centre of its base before it moves.
        t.translate(c, body.bottom());
        t.rotate(180);
        break;
    }
    case ArrowDirection::Right: {
        const double c = offset ? rect.top() + *offset : body.center().y();
        t.translate(body.right(), c);
        t.rotate(90);
        break;
    }
    case ArrowDirection::Left: {
        const double c = offset ? rect.top() + *offset : body.center().y();
        t.translate(body.left(), c);
        t.rotate(-90);
        break;
    }
    }
    return bodyPath.united(t.map(arrow));
}

QPainterPath BubbleShapeBorder::outerPath(const QRectF &rect) const
{
    // For strokeAlign -1, 0 and 1 this gives 0, half the width and the full width; innerPath()
    // takes the rest, so grow and shrink add up to the width.
    const double grow = side.width * (side.strokeAlign + 1) / 2;
    const QRectF r = rect.adjusted(-grow, -grow, grow, grow);
    // The arrow stays where it was on screen.
    return outlineWithOffset(r, arrowOffset ? std::optional<double>(*arrowOffset + grow) : std::nullopt);
}

QPainterPath BubbleShapeBorder::innerPath(const QRectF &rect) const
{
    const double shrink = side.width * (1 - (side.strokeAlign + 1) / 2);
    const QRectF r = rect.adjusted(shrink, shrink, -shrink, -shrink);
    // The left or top edge moved inward by shrink, so the offset loses as much to keep the arrow's
    // centre in place.
    return outlineWithOffset(r, arrowOffset ? std::optional<double>(*arrowOffset - shrink) : std::nullopt);
}

void BubbleShapeBorder::paint(QPainter &painter, const QRectF &rect) const
{
    if (side.style == BorderSide::Style::None || side.width <= 0)
        return;
    const QPainterPath ring = outerPath(rect).subtracted(innerPath(rect));
    painter.fillPath(ring, side.color);
}

BubbleShapeBorder BubbleShapeBorder::scaled(double t) const
{
    BubbleShapeBorder b = *this;
    b.side = side.scaled(t);
    b.borderRadius *= t;
    b.arrowWidth *= t;
    b.arrowHeight *= t;
    b.arrowRadius *= t;
    // An absent offset stays absent, which keeps the arrow centred.
    if (b.arrowOffset)
        *b.arrowOffset *= t;
    return b;
}

BubbleShapeBorder BubbleShapeBorder::copyWith(const BorderSide &newSide) const
{
    BubbleShapeBorder b = *this;
    b.side = newSide;
    return b;
}
