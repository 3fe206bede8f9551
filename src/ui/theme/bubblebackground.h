/*
 * Exposes the bubble's colours and measures to QML as properties written straight to the members.
 * They share one notify signal, which the constructor ties to a repaint, so no setters are needed.
 */
#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// Paints a popover panel: the bubble filled with its colour and its border line.
class BubbleBackground : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color MEMBER m_color NOTIFY shapeChanged)
    Q_PROPERTY(QColor borderColor MEMBER m_borderColor NOTIFY shapeChanged)
    Q_PROPERTY(double borderWidth MEMBER m_borderWidth NOTIFY shapeChanged)
    Q_PROPERTY(double radius MEMBER m_radius NOTIFY shapeChanged)
    // 0 top, 1 right, 2 bottom, 3 left
    Q_PROPERTY(int arrowSide MEMBER m_arrowSide NOTIFY shapeChanged)
    // Negative: the middle of the side.
    Q_PROPERTY(double arrowOffset MEMBER m_arrowOffset NOTIFY shapeChanged)
    Q_PROPERTY(double arrowWidth MEMBER m_arrowWidth NOTIFY shapeChanged)
    Q_PROPERTY(double arrowHeight MEMBER m_arrowHeight NOTIFY shapeChanged)
    Q_PROPERTY(double arrowRadius MEMBER m_arrowRadius NOTIFY shapeChanged)
public:
    explicit BubbleBackground(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    // The generated property code emits this when a written value differs. C++ code that assigns a
    // member directly must emit it too, or the old picture stays.
    void shapeChanged();

private:
    QColor m_color{Qt::white};
    QColor m_borderColor{Qt::transparent};
    double m_borderWidth = 0;
    double m_radius = 8;
    // Same order as ArrowDirection, because paint() casts it after clamping to 0..3: a 7 draws as
    // 3.
    int m_arrowSide = 0;
    double m_arrowOffset = -1;
    double m_arrowWidth = 12;
    double m_arrowHeight = 6;
    double m_arrowRadius = 2;
};
