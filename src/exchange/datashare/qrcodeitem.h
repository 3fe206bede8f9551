#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QVector>
#include <QtQml/qqmlregistration.h>

// A QR code of `text` at error correction level H: square data modules, round finder eyes and
// `logo` drawn `logoSize` pixels wide in the centre (level H leaves the code readable under it),
// on a white square with a quiet zone of four modules.
class QrCodeItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QUrl logo READ logo WRITE setLogo NOTIFY logoChanged)
    Q_PROPERTY(int logoSize READ logoSize WRITE setLogoSize NOTIFY logoChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // Modules per side of the current code; 0 when there is none.
    Q_PROPERTY(int modules READ modules NOTIFY textChanged)
public:
    explicit QrCodeItem(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QUrl logo() const { return m_logo; }
    void setLogo(const QUrl &logo);
    int logoSize() const { return m_logoSize; }
    void setLogoSize(int size);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    int modules() const { return m_size; }

    void paint(QPainter *painter) override;

    // The modules of `text` at level H, row by row (true: dark); empty when it cannot be encoded.
    static QVector<bool> encode(const QString &text, int *size);

Q_SIGNALS:
    void textChanged();
    void logoChanged();
    void colorChanged();

private:
    QString m_text;
    QUrl m_logo;
    QImage m_logoImage;
    int m_logoSize = 40;
    QColor m_color = Qt::black;
    QVector<bool> m_modules;
    int m_size = 0;
};
