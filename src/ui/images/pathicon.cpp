/*
 * Draws the icon by building a small SVG document around the path data on each paint and rendering
 * it over the item. The setters store a value, notify and request a repaint, and do nothing when
 * the value is unchanged.
 */
#include "ui/images/pathicon.h"

#include <QPainter>
#include <QSvgRenderer>

using namespace Qt::StringLiterals;

PathIcon::PathIcon(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    // At this default size one grid unit is one item unit.
    setImplicitSize(24, 24);
    setAntialiasing(true);
}

void PathIcon::setPath(const QString &path)
{
    if (path == m_path)
        return;
    m_path = path;
    Q_EMIT pathChanged();
    update();
}

void PathIcon::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void PathIcon::setStrokeWidth(qreal width)
{
    if (qFuzzyCompare(width, m_strokeWidth))
        return;
    m_strokeWidth = width;
    Q_EMIT strokeWidthChanged();
    update();
}

void PathIcon::paint(QPainter *painter)
{
    if (m_path.isEmpty())
        return;
    // Only path data of our own goes in here; quotes are dropped all the same.
    QString data = m_path;
    data.remove(u'"').remove(u'<').remove(u'>');
    // HexRgb leaves out alpha, so opacity goes in its own attribute: white at alpha 128 gives
    // "#ffffff" and about 0.502.
    const QString colour = m_color.name(QColor::HexRgb);
    const QString opacity = QString::number(m_color.alphaF());
    const QString paint =
        m_strokeWidth > 0
            ? u"fill='none' stroke='%1' stroke-opacity='%2' stroke-width='%3' stroke-linecap='round' stroke-linejoin='round'"_s
                  .arg(colour, opacity, QString::number(m_strokeWidth))
            : u"fill='%1' fill-opacity='%2'"_s.arg(colour, opacity);
    // Both values go in with one arg() call, so a "%1" inside the path data is not replaced in
    // turn.
    const QString svg =
        u"<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><path %1 d=\"%2\"/></svg>"_s.arg(paint, data);
    QSvgRenderer renderer(svg.toUtf8());
    // The grid fills the whole item: at 48 x 48 a stroke width of 2 is drawn 4 units wide.
    renderer.render(painter, QRectF(0, 0, width(), height()));
}
