#pragma once

#include "ui/theme/bubbleshapeborder.h"

#include <QObject>
#include <QRectF>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// Where a popover panel goes next to its anchor: below it unless it would leave the bounds at
// the bottom, then above; shifted into the bounds, with the arrow kept on the anchor's centre.
class PopoverPlacement : public QObject
{
    Q_OBJECT
    QML_ELEMENT
public:
    // Where the panel lies relative to the anchor.
    enum class BubbleDirection {
        TopStart,
        TopCenter,
        TopEnd,
        BottomStart,
        BottomCenter,
        BottomEnd,
        LeftStart,
        LeftCenter,
        LeftEnd,
        RightStart,
        RightCenter,
        RightEnd
    };
    Q_ENUM(BubbleDirection)

    struct Result
    {
        QRectF rect;
        BubbleDirection direction = BubbleDirection::BottomCenter;
        ArrowDirection arrowSide = ArrowDirection::Top;
        // From the panel's left edge (top and bottom arrows) or top edge (left and right arrows).
        double arrowOffset = 0;
    };

    static constexpr double kGap = 4.0;

    // Room the arrow needs on the panel's edge, so that it always points at the anchor.
    struct ArrowFit
    {
        // Preferred least distance of the arrow's centre from the panel's ends: past the corner
        // (corner radius + half the arrow's width).
        double cornerInset = 0;
        // Least distance at all: half the arrow's width.
        double halfWidth = 0;
        // Where the panel may go, beyond the margin, to keep the arrow on the anchor (the window);
        // empty: the bounds.
        QRectF outer;
    };

    using QObject::QObject;

    // A rectangle of the panel's size next to the anchor on the given side, `gap` away.
    static QRectF place(BubbleDirection direction, const QRectF &anchor, const QSizeF &panel, double gap = kGap);
    static ArrowDirection arrowSideFor(BubbleDirection direction);
    // Below the anchor, or above it when there is no room below; shifted into `bounds`. When the
    // anchor lies so near an edge that the arrow would leave the panel (or sit on its corner), the
    // panel moves towards the anchor, into the margin but never out of `fit.outer`.
    static Result compute(const QRectF &anchor, const QSizeF &panel, const QRectF &bounds, double gap,
                          const ArrowFit &fit);
    static Result compute(const QRectF &anchor, const QSizeF &panel, const QRectF &bounds, double gap = kGap);

    // For QML: {x, y, width, height, direction, arrowSide (0 top, 1 right, 2 bottom, 3 left),
    // arrowOffset}. `cornerInset` and `halfWidth` as in ArrowFit; `outer` the window's rectangle.
    Q_INVOKABLE QVariantMap computeMap(const QRectF &anchor, const QSizeF &panel, const QRectF &bounds,
                                       const QRectF &outer, double cornerInset, double halfWidth) const;
};
