#pragma once

#include "player/mpv/mpvcontroller.h"

#include <QMutex>
#include <QPointer>
#include <QQuickFramebufferObject>

#include <atomic>

#include <memory>

class MpvVideoViewController;

// Shared between an item and its renderer, which may outlive it on the render thread.
struct MpvItemLink
{
    QMutex mutex;
    QQuickItem *item = nullptr;
    std::atomic<int> frames{0};
    std::atomic<bool> cleared{false};       // black while the player is stopped
    std::atomic<bool> awaitingFrame{false}; // after a stop: black until the next file's first frame
};

// The mpv picture on the OpenGL scene graph: mpv's render API into a framebuffer object. The
// render context is created and freed on the render thread; the renderer holds the core so the
// context is always freed first.
class MpvVideoItem : public QQuickFramebufferObject
{
    Q_OBJECT
public:
    explicit MpvVideoItem(QQuickItem *parent = nullptr);
    ~MpvVideoItem() override;

    void setVideoController(MpvVideoViewController *controller);
    std::shared_ptr<MpvCore> core() const { return m_core; }
    // Frames the renderer has drawn so far (read on the UI thread).
    int renderedFrames() const { return m_link->frames; }

    Renderer *createRenderer() const override;

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    friend class MpvVideoRenderer;
    // Tells the controller while this item is about to draw (in a window, visible, not empty):
    // its render context is then on the way.
    void updateSurface();

    std::shared_ptr<MpvCore> m_core;
    std::shared_ptr<MpvItemLink> m_link;
    QPointer<MpvVideoViewController> m_controller;
    QMetaObject::Connection m_clearConnection;
    bool m_surface = false;
};
