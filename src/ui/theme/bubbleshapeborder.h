#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

#include <optional>

class QPainter;

// The border line of a shape: stroke alignment -1 inside, 0 centred, 1 outside.
struct BorderSide
{
    enum class Style { None, Solid };
    QColor color{Qt::black};
    double width = 1.0;
    Style style = Style::Solid;
    double strokeAlign = -1.0;

    BorderSide scaled(double t) const;
    bool operator==(const BorderSide &) const = default;
};

enum class ArrowDirection { Top, Right, Bottom, Left };

// A rounded rectangle with a small rounded arrow on one side: the outline of a popover panel.
struct BubbleShapeBorder
{
    BorderSide side;
    double borderRadius = 8;
    ArrowDirection arrowDirection = ArrowDirection::Top;
    double arrowWidth = 12;
    double arrowHeight = 6;
    double arrowRadius = 2;
    // The arrow centre from the left edge (top and bottom arrows) or the top edge (left and right
    // arrows); absent: the middle of that side.
    std::optional<double> arrowOffset;

    // The outline of `rect`: the body without the arrow's height, and the arrow.
    QPainterPath outline(const QRectF &rect) const;
    QPainterPath outerPath(const QRectF &rect) const;
    QPainterPath innerPath(const QRectF &rect) const;
    // Fills the border region (between outer and inner path) with the side's colour.
    void paint(QPainter &painter, const QRectF &rect) const;
    BubbleShapeBorder scaled(double t) const;
    BubbleShapeBorder copyWith(const BorderSide &newSide) const;

private:
    QPainterPath outlineWithOffset(const QRectF &rect, std::optional<double> offset) const;
};
