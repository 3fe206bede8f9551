#include "player/mpv/mpvsoftwarevideoitem.h"

#include "player/mpv/mpvvideoviewcontroller.h"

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
    releaseController();
}

void MpvSoftwareVideoItem::releaseController()
{
    disconnect(m_clearConnection);
    m_renderer.reset();
    if (m_controller)
        m_controller->removeSurface();
    m_controller = nullptr;
}

void MpvSoftwareVideoItem::setVideoController(MpvVideoViewController *controller)
{
    releaseController();
    m_frame = QImage();
    if (!controller)
        return;
    // Until the render context exists (below, or on a retry) an open waits for it.
    m_controller = controller;
    controller->addSurface();
    m_cleared = controller->isPictureCleared();
    m_clearConnection = connect(controller, &MpvVideoViewController::pictureClearedChanged, this, [this] {
        m_cleared = m_controller && m_controller->isPictureCleared();
        m_awaitingFrame = !m_cleared;
        if (m_cleared) {
            m_frame = QImage();
            update();
        }
    });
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
    const QSize size(qRound(width() * dpr), qRound(height() * dpr));
    if (size.isEmpty())
        return;
    const bool fresh = m_renderer->frameReady();
    if (m_cleared) {
        // Frames of the stopped file still queued are taken, not shown.
        if (fresh)
            m_renderer->render(QSize(16, 16));
        return;
    }
    if (m_awaitingFrame) {
        if (!fresh)
            return;
        // mpv redraws the stopped file's last frame until the next file's first one comes.
        if (m_renderer->nextIsRedraw()) {
            m_renderer->render(QSize(16, 16));
            return;
        }
        m_awaitingFrame = false;
    }
    if (!fresh && m_frame.size() == size)
        return;
    QImage frame = m_renderer->render(size);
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
