/*
 * Draws an mpv player's picture into a Qt Quick framebuffer object. The item lives on the UI
 * thread and hands its core and a shared link to a renderer on the render thread, which creates
 * mpv's render context in render() and frees it in its destructor. mpv's update callback goes back
 * through the link to the item, which then asks for another frame. The item also tells the
 * controller whether it is about to draw, and the controller's cleared state reaches the renderer
 * through the link's atomics.
 */
#include "player/mpv/mpvvideoitem.h"

#include "core/platform/mpvlibrary.h"
#include "player/mpv/mpvframeinfo.h"
#include "player/mpv/mpvvideoviewcontroller.h"

#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickOpenGLUtils>
#include <QQuickWindow>

#include <mpv/render.h>
#include <mpv/render_gl.h>

namespace {
// mpv looks up its OpenGL functions through this, so a context must be current on the calling
// thread; without one each lookup gives null.
void *procAddress(void *, const char *name)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(name)) : nullptr;
}
} // namespace

class MpvVideoRenderer : public QQuickFramebufferObject::Renderer
{
public:
    MpvVideoRenderer(std::shared_ptr<MpvCore> core, std::shared_ptr<MpvItemLink> link)
        : m_core(std::move(core))
        , m_link(std::move(link))
    {
    }

    ~MpvVideoRenderer() override
    {
        // The order matters: first the callback goes, so mpv no longer uses the link pointer, then
        // the output is switched away, then the context is freed. The claim is given back last, so
        // another renderer can only take the core once this context is gone.
        if (m_context) {
            MpvLibrary::api().render_context_set_update_callback(m_context, nullptr, nullptr);
            MpvVideoViewController::detachOutput(m_core.get());
            MpvLibrary::api().render_context_free(m_context);
        }
        if (m_claimed)
            m_core->releaseRenderer();
    }

    QOpenGLFramebufferObject *createFramebufferObject(const QSize &size) override
    {
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        return new QOpenGLFramebufferObject(size, format);
    }

    void synchronize(QQuickFramebufferObject *item) override
    {
        // The UI thread is blocked while this runs, so the item may be read here but not in
        // render().
        m_window = item->window();
        if (!m_core)
            m_core = static_cast<MpvVideoItem *>(item)->core();
    }

    void render() override
    {
        if (!m_core)
            return;
        if (!m_context && !create()) {
            update(); // another renderer still holds the core; try again next frame
            return;
        }
        QOpenGLFramebufferObject *fbo = framebufferObject();
        if (m_link->cleared || m_link->awaitingFrame) {
            // For example, a stop sets cleared and gives black; the next file turns cleared off
            // and awaitingFrame on, still black; the first fresh frame that is no redraw ends the
            // wait and is drawn below.
            const bool fresh = MpvLibrary::api().render_context_update(m_context) & MPV_RENDER_UPDATE_FRAME;
            // After a stop mpv redraws the stopped file's last frame until the next one's comes.
            if (m_link->cleared || !fresh || MpvFrameInfo::nextIsRedraw(m_context)) {
                // Stopped: black, not the last file's last frame. Frames of the stopped file still
                // queued are taken (drawn, then covered).
                if (fresh)
                    renderMpv(fbo);
                // Drawing the queued frame may leave another framebuffer bound, so bind ours again
                // before clearing.
                fbo->bind();
                QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
                gl->glClearColor(0, 0, 0, 1);
                gl->glClear(GL_COLOR_BUFFER_BIT);
                return;
            }
            m_link->awaitingFrame = false;
        }
        renderMpv(fbo);
        ++m_link->frames;
    }

private:
    void renderMpv(QOpenGLFramebufferObject *fbo)
    {
        mpv_opengl_fbo target{static_cast<int>(fbo->handle()), fbo->width(), fbo->height(), 0};
        int flipY = 0;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                     {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        MpvLibrary::api().render_context_render(m_context, params);
        // mpv changes OpenGL state that the scene graph relies on, so it is reset after each draw.
        if (m_window)
            QQuickOpenGLUtils::resetOpenGLState();
    }

    bool create()
    {
        if (!m_core->claimRenderer())
            return false;
        // Remembers that the claim must be given back once, either on the failure path below or in
        // the destructor.
        m_claimed = true;
        mpv_opengl_init_params gl{&procAddress, nullptr};
        char apiType[] = MPV_RENDER_API_TYPE_OPENGL;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, apiType},
                                     {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (MpvLibrary::api().render_context_create(&m_context, m_core->handle(), params) < 0) {
            // A null context makes the destructor skip its cleanup and render() try again on the
            // next frame.
            m_context = nullptr;
            m_core->releaseRenderer();
            m_claimed = false;
            return false;
        }
        // mpv gets a bare pointer to the link; m_link keeps it alive until the destructor has
        // removed the callback.
        MpvLibrary::api().render_context_set_update_callback(m_context, &MpvVideoRenderer::onUpdate, m_link.get());
        // Only now, because the render API output needs an existing render context.
        MpvVideoViewController::attachOutput(m_core.get());
        return true;
    }

    // mpv's thread: ask the item (if it still exists) for a new frame.
    static void onUpdate(void *data)
    {
        auto *link = static_cast<MpvItemLink *>(data);
        // The item's destructor takes the same lock to clear the pointer, so the item cannot go
        // away between the check and the queued call.
        QMutexLocker lock(&link->mutex);
        if (link->item)
            QMetaObject::invokeMethod(link->item, &QQuickItem::update, Qt::QueuedConnection);
    }

    std::shared_ptr<MpvCore> m_core;
    std::shared_ptr<MpvItemLink> m_link;
    mpv_render_context *m_context = nullptr;
    QQuickWindow *m_window = nullptr;
    bool m_claimed = false;
};

MpvVideoItem::MpvVideoItem(QQuickItem *parent)
    : QQuickFramebufferObject(parent)
    , m_link(std::make_shared<MpvItemLink>())
{
    m_link->item = this;
    // mpv's picture is upright in the framebuffer object with FLIP_Y 0.
    setMirrorVertically(false);
}

MpvVideoItem::~MpvVideoItem()
{
    // Gives back this item's count; the controller may already be gone, in which case the QPointer
    // is null.
    if (m_surface && m_controller)
        m_controller->removeSurface();
    QMutexLocker lock(&m_link->mutex);
    m_link->item = nullptr;
}

void MpvVideoItem::setVideoController(MpvVideoViewController *controller)
{
    // The old controller loses this item's count before the switch. With m_surface false,
    // updateSurface() below then counts the item afresh with the new controller.
    if (m_surface && m_controller)
        m_controller->removeSurface();
    m_surface = false;
    disconnect(m_clearConnection);
    m_controller = controller;
    m_core = controller ? controller->core() : nullptr;
    if (controller) {
        // The signal only reports changes, so the present state is copied once here.
        m_link->cleared = controller->isPictureCleared();
        m_clearConnection = connect(controller, &MpvVideoViewController::pictureClearedChanged, this, [this] {
            m_link->cleared = m_controller && m_controller->isPictureCleared();
            m_link->awaitingFrame = !m_link->cleared;
            update();
        });
    }
    updateSurface();
    update();
}

void MpvVideoItem::updateSurface()
{
    // Only a change of this condition reaches the controller, so adds and removes stay paired. A
    // visible item of height 360 going from width 0 to 640 adds one surface; going on to 800 does
    // nothing.
    const bool drawing = m_controller && window() && isVisible() && width() > 0 && height() > 0;
    if (drawing == m_surface)
        return;
    m_surface = drawing;
    if (drawing)
        m_controller->addSurface();
    else if (m_controller)
        m_controller->removeSurface();
}

void MpvVideoItem::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickFramebufferObject::itemChange(change, data);
    if (change == ItemSceneChange || change == ItemVisibleHasChanged)
        updateSurface();
}

void MpvVideoItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickFramebufferObject::geometryChange(newGeometry, oldGeometry);
    updateSurface();
}

QQuickFramebufferObject::Renderer *MpvVideoItem::createRenderer() const
{
    // The core may still be null here; render() then draws nothing until synchronize() has picked
    // one up.
    return new MpvVideoRenderer(m_core, m_link);
}
