/*
 * Draws one mpv core's video into QImages in main memory. create() claims the core's renderer
 * slot, makes the context and registers the callback; mpv then signals through onUpdate(), and the
 * owner answers by calling frameReady() and render(). The shared core pointer keeps the mpv handle
 * alive until the destructor has freed the context.
 */
#include "player/mpv/mpvsoftwarerenderer.h"

#include "core/platform/mpvlibrary.h"
#include "player/mpv/mpvframeinfo.h"
#include "player/mpv/mpvvideoviewcontroller.h"

#include <mpv/render.h>

MpvSoftwareRenderer::MpvSoftwareRenderer(std::shared_ptr<MpvCore> core)
    : m_core(std::move(core))
{
}

MpvSoftwareRenderer::~MpvSoftwareRenderer()
{
    if (m_context) {
        // Cleared before anything else is torn down, so mpv cannot call into a half-destroyed
        // object.
        MpvLibrary::api().render_context_set_update_callback(m_context, nullptr, nullptr);
        if (m_attached)
            MpvVideoViewController::detachOutput(m_core.get());
        MpvLibrary::api().render_context_free(m_context);
    }
    // Given back only after the context is freed, as the next claimant creates its own at once.
    if (m_claimed)
        m_core->releaseRenderer();
}

bool MpvSoftwareRenderer::create(std::function<void()> onUpdate, bool attachOutput)
{
    // A repeated call keeps the first callback and output choice; its arguments are ignored.
    if (m_context)
        return true;
    if (!m_core->claimRenderer())
        return false;
    m_claimed = true;
    char apiType[] = MPV_RENDER_API_TYPE_SW;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, apiType}, {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (MpvLibrary::api().render_context_create(&m_context, m_core->handle(), params) < 0) {
        m_context = nullptr;
        m_core->releaseRenderer();
        // Otherwise the destructor would release a slot that another renderer may hold by then.
        m_claimed = false;
        return false;
    }
    // Stored before registration, because mpv may call from its own thread immediately.
    m_onUpdate = std::move(onUpdate);
    MpvLibrary::api().render_context_set_update_callback(m_context, &MpvSoftwareRenderer::onUpdate, this);
    if (attachOutput) {
        MpvVideoViewController::attachOutput(m_core.get());
        m_attached = true;
    }
    return true;
}

void MpvSoftwareRenderer::onUpdate(void *self)
{
    auto *r = static_cast<MpvSoftwareRenderer *>(self);
    if (r->m_onUpdate)
        r->m_onUpdate();
}

bool MpvSoftwareRenderer::frameReady()
{
    return m_context && (MpvLibrary::api().render_context_update(m_context) & MPV_RENDER_UPDATE_FRAME);
}

bool MpvSoftwareRenderer::nextIsRedraw() const
{
    return MpvFrameInfo::nextIsRedraw(m_context);
}

QImage MpvSoftwareRenderer::render(QSize size)
{
    if (!m_context || size.isEmpty())
        return {};
    QImage image(size, QImage::Format_RGB32);
    int sz[2] = {size.width(), size.height()};
    size_t stride = static_cast<size_t>(image.bytesPerLine());
    // Byte order in memory: on a little-endian machine 10 20 30 00 reads as 0x00302010, which the
    // loop below turns into 0xff302010.
    char format[] = "bgr0";
    mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, sz},
                                 {MPV_RENDER_PARAM_SW_FORMAT, format},
                                 {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                 {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (MpvLibrary::api().render_context_render(m_context, params) < 0)
        return {};
    // "bgr0" leaves the pad byte at 0; RGB32 wants it opaque.
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] |= 0xff000000u;
    }
    return image;
}
