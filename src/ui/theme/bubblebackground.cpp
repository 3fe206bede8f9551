/*
 * Copies the item's properties into a fresh BubbleShapeBorder on each paint and lets it do the
 * geometry. A property change gets here through shapeChanged and update().
 */
#include "ui/theme/bubblebackground.h"

#include "ui/theme/bubbleshapeborder.h"

#include <QPainter>

BubbleBackground::BubbleBackground(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &BubbleBackground::shapeChanged, this, [this] { update(); });
}

void BubbleBackground::paint(QPainter *painter)
{
    BubbleShapeBorder shape;
    shape.side.color = m_borderColor;
    shape.side.width = m_borderWidth;
    // The outer path then equals the item's own rectangle, so the border never reaches outside the
    // item.
    shape.side.strokeAlign = -1; // inside
    shape.borderRadius = m_radius;
    shape.arrowDirection = static_cast<ArrowDirection>(qBound(0, m_arrowSide, 3));
    shape.arrowWidth = m_arrowWidth;
    shape.arrowHeight = m_arrowHeight;
    shape.arrowRadius = m_arrowRadius;
    if (m_arrowOffset >= 0)
        shape.arrowOffset = m_arrowOffset;
    const QRectF rect(0, 0, width(), height());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(shape.outerPath(rect), m_color);
    // Drawn after the fill, which also covers the border's region.
    shape.paint(*painter, rect);
}
