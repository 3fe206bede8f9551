/*
 * Draws a QR code as a Qt Quick item. Setting the text encodes it once and keeps the modules;
 * painting scales the kept modules to the item's current size, so a resize needs no new encoding.
 * The setters ignore an unchanged value and otherwise store it, signal and ask for a repaint.
 * m_modules and m_size have to change together, since painting uses one to index the other.
 */
#include "exchange/datashare/qrcodeitem.h"

#include <QPainter>
#include <QPainterPath>

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr int kQuietModules = 4;
constexpr int kFinderModules = 7;

// Whether the module lies in one of the three 7 x 7 finder patterns.
bool inFinder(int x, int y, int size)
{
    const bool left = x < kFinderModules;
    // In a code of 21 modules the right-hand pattern starts at 21 - 7 = 14. The bottom right
    // corner has no finder pattern and is missing from the result below.
    const bool right = x >= size - kFinderModules;
    const bool top = y < kFinderModules;
    const bool bottom = y >= size - kFinderModules;
    return (left && top) || (right && top) || (left && bottom);
}

} // namespace

QrCodeItem::QrCodeItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

// Sets the size on every path: 0 goes with an empty result, which paint takes as no code. The
// pointer must not be null.
QVector<bool> QrCodeItem::encode(const QString &text, int *size)
{
    *size = 0;
    if (text.isEmpty())
        return {};
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets the library choose the smallest code that fits, and the final 1 keeps upper
    // and lower case apart. The caller owns the result, hence QRcode_free as deleter; it is null
    // when encoding fails, for example on a text that is too long.
    const std::unique_ptr<QRcode, void (*)(QRcode *)> code(QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_H,
                                                                               QR_MODE_8, 1),
                                                           QRcode_free);
    if (!code)
        return {};
    const int n = code->width;
    QVector<bool> out(static_cast<qsizetype>(n) * n);
    // Only the lowest bit of each byte tells dark from light; the others describe the module's
    // role.
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = (code->data[i] & 1) != 0;
    *size = n;
    return out;
}

void QrCodeItem::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    // Must come before the signal, which also announces the modules property: a handler reading it
    // has to see the new size.
    m_modules = encode(text, &m_size);
    Q_EMIT textChanged();
    update();
}

void QrCodeItem::setLogo(const QUrl &logo)
{
    if (m_logo == logo)
        return;
    m_logo = logo;
    // Resources only: the logo is part of the program.
    QString path = logo.toString();
    // QImage knows resources by a leading colon, not by the URL scheme: qrc:/img/logo.png becomes
    // :/img/logo.png.
    if (logo.scheme() == QLatin1String("qrc"))
        path = QLatin1Char(':') + logo.path();
    else if (logo.isLocalFile())
        path = logo.toLocalFile();
    // Loaded here once rather than on each repaint. A file that cannot be read leaves a null
    // image, and paint then draws no logo.
    m_logoImage = path.isEmpty() ? QImage() : QImage(path);
    Q_EMIT logoChanged();
    update();
}

void QrCodeItem::setLogoSize(int size)
{
    if (m_logoSize == size)
        return;
    m_logoSize = size;
    Q_EMIT logoChanged();
    update();
}

void QrCodeItem::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void QrCodeItem::paint(QPainter *painter)
{
    const qreal side = std::min(width(), height());
    if (side <= 0)
        return;
    const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);
    painter->fillRect(square, Qt::white);
    if (m_size == 0)
        return;
    const int total = m_size + 2 * kQuietModules;
    // Whole pixels per module keep the edges sharp; what is left over is shared out as margin.
    const qreal module = std::max<qreal>(1.0, std::floor(side / total));
    // With 29 modules in a 200 pixel square, the total is 37 and 200 / 37 is floored to 5 pixels.
    // The code takes 145, leaving 27.5 on each side, more than the 20 of the quiet zone.
    const qreal codeSide = module * m_size;
    const QPointF origin(square.x() + (side - codeSide) / 2, square.y() + (side - codeSide) / 2);

    painter->setPen(Qt::NoPen);
    painter->setBrush(m_color);
    // Smoothed edges would leave pale seams between neighbouring squares, as the origin can fall
    // on half a pixel.
    painter->setRenderHint(QPainter::Antialiasing, false);
    for (int y = 0; y < m_size; ++y) {
        for (int x = 0; x < m_size; ++x) {
            if (!m_modules[static_cast<qsizetype>(y) * m_size + x] || inFinder(x, y, m_size))
                continue;
            painter->drawRect(QRectF(origin.x() + x * module, origin.y() + y * module, module, module));
        }
    }

    // Each eye: a ring seven modules across, one module thick, around a dot three modules across.
    painter->setRenderHint(QPainter::Antialiasing, true);
    const auto eye = [&](int mx, int my) {
        const QPointF centre(origin.x() + (mx + 3.5) * module, origin.y() + (my + 3.5) * module);
        // The path's default odd-even fill turns the inner circle into a hole, so the white ground
        // shows through.
        QPainterPath ring;
        ring.addEllipse(centre, 3.5 * module, 3.5 * module);
        ring.addEllipse(centre, 2.5 * module, 2.5 * module);
        painter->drawPath(ring);
        painter->drawEllipse(centre, 1.5 * module, 1.5 * module);
    };
    eye(0, 0);
    eye(m_size - kFinderModules, 0);
    eye(0, m_size - kFinderModules);

    // Drawn last, so it covers the modules beneath. The image is stretched to the square whatever
    // its proportions.
    if (!m_logoImage.isNull() && m_logoSize > 0) {
        const QRectF logoRect(square.center().x() - m_logoSize / 2.0, square.center().y() - m_logoSize / 2.0,
                              m_logoSize, m_logoSize);
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->drawImage(logoRect, m_logoImage);
    }
}
