#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// An icon drawn from SVG path data on a 24 x 24 grid in one colour: filled, or stroked with round
// caps and joins when strokeWidth (in grid units) is above 0.
class PathIcon : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY strokeWidthChanged)
public:
    explicit PathIcon(QQuickItem *parent = nullptr);

    QString path() const { return m_path; }
    void setPath(const QString &path);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    qreal strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(qreal width);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void pathChanged();
    void colorChanged();
    void strokeWidthChanged();

private:
    QString m_path;
    QColor m_color{Qt::white};
    qreal m_strokeWidth = 0;
};
