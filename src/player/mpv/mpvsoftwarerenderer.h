#pragma once

#include "player/mpv/mpvcontroller.h"

#include <QImage>
#include <QSize>

#include <functional>
#include <memory>

// mpv's software render API (MPV_RENDER_API_TYPE_SW) into QImages, for scene graphs without
// OpenGL and for the MDK layer. Lives on one thread; the update callback may come from any.
class MpvSoftwareRenderer
{
public:
    explicit MpvSoftwareRenderer(std::shared_ptr<MpvCore> core);
    ~MpvSoftwareRenderer();
    MpvSoftwareRenderer(const MpvSoftwareRenderer &) = delete;
    MpvSoftwareRenderer &operator=(const MpvSoftwareRenderer &) = delete;

    // Creates the render context; false when the core already has one. `onUpdate` is called on
    // mpv's thread when a new frame may be ready. `attachOutput` switches the player's video
    // output to the render API (players that started without one).
    bool create(std::function<void()> onUpdate, bool attachOutput);
    bool isCreated() const { return m_context != nullptr; }
    // True when a new frame is waiting (consumes mpv's update flags).
    bool frameReady();
    // The waiting frame is a redraw of the one shown last.
    bool nextIsRedraw() const;
    // Renders the current frame letterboxed into an image of `size` (black outside the video).
    QImage render(QSize size);

private:
    static void onUpdate(void *self);

    std::shared_ptr<MpvCore> m_core;
    mpv_render_context *m_context = nullptr;
    std::function<void()> m_onUpdate;
    bool m_claimed = false;
    bool m_attached = false;
};
