/*
 * Shows an mpv picture as a painted image: the renderer fills a QImage and paint() draws the
 * latest one. mpv's updates are queued to renderFrame() on the item's thread, and size changes
 * call it as well; it stores the new image and asks for a repaint.
 */
#include "player/mpvsoftwarevideoitem.h"

#include "player/mpvvideoviewcontroller.h"

#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

MpvSoftwareVideoItem::MpvSoftwareVideoItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setFillColor(Qt::black);
    connect(this, &QQuickItem::widthChanged, this, &MpvSoftwareVideoItem::renderFrame);
    connect(this, &QQuickItem::heightChanged, this, &MpvSoftwareVideoItem::renderFrame);
}

MpvSoftwareVideoItem::~MpvSoftwareVideoItem()
{
    // Frees the render context (and stops its callbacks) before the item goes.
    m_renderer.reset();
}

void MpvSoftwareVideoItem::setVideoController(MpvVideoViewController *controller)
{
    // The old renderer goes before the new one is made, because the same core may be passed again
    // and takes one picture at a time.
    m_renderer.reset();
    m_frame = QImage();
    if (!controller)
        return;
    m_renderer = std::make_unique<MpvSoftwareRenderer>(controller->core());
    auto onUpdate = [this] {
        QMetaObject::invokeMethod(this, &MpvSoftwareVideoItem::renderFrame, Qt::QueuedConnection);
    };
    if (!m_renderer->create(onUpdate, true)) {
        // The core's previous picture has not let go yet.
        QTimer::singleShot(50, this, [this, controller = QPointer<MpvVideoViewController>(controller)] {
            if (controller)
                setVideoController(controller);
        });
    }
}

void MpvSoftwareVideoItem::renderFrame()
{
    if (!m_renderer || !m_renderer->isCreated())
        return;
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Rendered in device pixels: an item of 640 x 360 at ratio 1.5 gives 960 x 540.
    const QSize size(qRound(width() * dpr), qRound(height() * dpr));
    if (size.isEmpty())
        return;
    // With no new frame, the stored image is kept as long as its size still fits; after a resize
    // the frame is rendered again.
    if (!m_renderer->frameReady() && m_frame.size() == size)
        return;
    QImage frame = m_renderer->render(size);
    // A failed render keeps the previous picture.
    if (frame.isNull())
        return;
    frame.setDevicePixelRatio(dpr);
    m_frame = std::move(frame);
    ++m_renderedFrames;
    update();
}

void MpvSoftwareVideoItem::paint(QPainter *painter)
{
    if (!m_frame.isNull())
        painter->drawImage(boundingRect(), m_frame);
}
