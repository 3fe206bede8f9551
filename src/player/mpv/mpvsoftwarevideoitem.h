#pragma once

#include "player/mpv/mpvsoftwarerenderer.h"

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>

#include <memory>

class MpvVideoViewController;

// The mpv picture for scene graphs without OpenGL (the software renderer, offscreen): mpv's
// software render API on the UI thread, painted as an image.
class MpvSoftwareVideoItem : public QQuickPaintedItem
{
    Q_OBJECT
public:
    explicit MpvSoftwareVideoItem(QQuickItem *parent = nullptr);
    ~MpvSoftwareVideoItem() override;

    void setVideoController(MpvVideoViewController *controller);
    void paint(QPainter *painter) override;
    QImage frame() const { return m_frame; }
    int renderedFrames() const { return m_renderedFrames; }

private:
    void renderFrame();
    void releaseController();

    QPointer<MpvVideoViewController> m_controller;
    std::unique_ptr<MpvSoftwareRenderer> m_renderer;
    QImage m_frame;
    QMetaObject::Connection m_clearConnection;
    bool m_cleared = false;       // black while the player is stopped
    bool m_awaitingFrame = false; // after a stop: black until the next file's first frame
    int m_renderedFrames = 0;
    bool m_retry = false;
};
