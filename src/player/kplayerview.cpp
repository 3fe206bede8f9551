/*
 * Shows a player's video over a black rectangle, through a child item that depends on the driver.
 * For mpv, ensureOutput() makes an item that fills the view before media is ready; for plugin
 * drivers, ensurePicture() makes one after the value is initialized, and layoutPicture() fits it
 * to the aspect ratio. The selector calls build() when readiness or size changes. Child items need
 * a window, so itemChange() makes up for a player that was set before there was one.
 */
#include "player/kplayerview.h"

#include "player/engines/mpvplayerdriver.h"
#include "player/mpv/mpvsoftwarevideoitem.h"
#include "player/mpv/mpvvideoitem.h"
#include "player/engines/pluginplayerdriver.h"
#include "player/engines/pluginvideoitem.h"

#include <QQuickWindow>
#include <QSGRectangleNode>
#include <QSGRendererInterface>

namespace {
// Compares only what decides whether a picture exists and what shape it has, so a position tick
// does not reach build().
bool needsRebuild(const KPlayerValue &a, const KPlayerValue &b)
{
    return a.isInitialized() != b.isInitialized() || a.aspectRatio() != b.aspectRatio() || a.width() != b.width()
           || a.height() != b.height();
}
} // namespace

KPlayerView::KPlayerView(QQuickItem *parent)
    : QQuickItem(parent)
    , m_selector([](const KPlayer &p) { return p.value(); }, [this](const KPlayerValue &v) { build(v); }, needsRebuild)
{
    setFlag(ItemHasContents, true);
    setClip(true);
}

KPlayerView::~KPlayerView()
{
    disconnect(m_controllerConnection);
    disconnect(m_sceneConnection);
}

void KPlayerView::setPlayer(KPlayer *player)
{
    if (player == m_selector.player())
        return;
    // The old items must go before the selector switches: its setPlayer() calls build() at once,
    // and the ensure methods keep an item that already exists.
    dropPicture();
    dropOutput();
    disconnect(m_controllerConnection);
    m_selector.setPlayer(player);
    followController();
    Q_EMIT playerChanged();
}

void KPlayerView::followController()
{
    KPlayer *p = m_selector.player();
    auto *plugin = p ? qobject_cast<PluginPlayerDriver *>(p->driver()) : nullptr;
    if (!plugin)
        return;
    // A new controller replaces the old one's picture without rebuilding the surface.
    m_controllerConnection = connect(plugin, &PluginPlayerDriver::controllerChanged, this, [this, plugin] {
        // Before the first picture the cast gives null and nothing happens; ensurePicture() takes
        // whatever controller is current when it runs.
        if (auto *item = qobject_cast<PluginVideoItem *>(m_picture.data()))
            item->setController(plugin->controller());
    });
}

void KPlayerView::build(const KPlayerValue &value)
{
    ++m_buildCount;
    KPlayer *p = m_selector.player();
    if (p && qobject_cast<MpvPlayerDriver *>(p->driver()))
        ensureOutput();
    else if (value.isInitialized())
        ensurePicture();
    else
        dropPicture();
    layoutPicture();
    Q_EMIT rebuilt();
}

void KPlayerView::ensureOutput()
{
    KPlayer *p = m_selector.player();
    auto *mpv = p ? qobject_cast<MpvPlayerDriver *>(p->driver()) : nullptr;
    if (m_output || !mpv || !mpv->videoController() || !window())
        return;
    QSGRendererInterface::GraphicsApi api = window()->rendererInterface()->graphicsApi();
    if (api == QSGRendererInterface::Unknown && !window()->isSceneGraphInitialized()) {
        // Which output fits is known once the scene graph runs.
        disconnect(m_sceneConnection);
        // The signal can come from the render thread; the queued connection runs the lambda in the
        // view's own thread, where items may be created.
        m_sceneConnection = connect(
            window(), &QQuickWindow::sceneGraphInitialized, this,
            [this] {
                // Makes this a one-time call, as a window can initialize its scene graph again
                // later.
                disconnect(m_sceneConnection);
                ensureOutput();
                layoutPicture();
                Q_EMIT rebuilt();
            },
            Qt::QueuedConnection);
        return;
    }
    // The output fills the view before it has a frame, so its render context exists before the
    // first open; mpv keeps the picture's proportions inside it.
    m_output = nullptr;
    if (api == QSGRendererInterface::OpenGL) {
        auto *item = new MpvVideoItem(this);
        item->setSize(size());
        item->setVideoController(mpv->videoController());
        m_output = item;
    } else {
        auto *item = new MpvSoftwareVideoItem(this);
        item->setSize(size());
        item->setVideoController(mpv->videoController());
        m_output = item;
    }
}

void KPlayerView::ensurePicture()
{
    KPlayer *p = m_selector.player();
    if (m_picture || !p || !window())
        return;
    if (auto *plugin = qobject_cast<PluginPlayerDriver *>(p->driver())) {
        if (!plugin->controller())
            return;
        auto *item = new PluginVideoItem(this);
        item->setController(plugin->controller());
        m_picture = item;
    }
}

void KPlayerView::dropPicture()
{
    if (m_picture) {
        m_picture->setParentItem(nullptr);
        // Deleting the item clears the QPointer, which lets ensurePicture() make a new one.
        delete m_picture.data();
    }
}

void KPlayerView::dropOutput()
{
    disconnect(m_sceneConnection);
    if (m_output) {
        m_output->setParentItem(nullptr);
        delete m_output.data();
    }
}

QQuickItem *KPlayerView::picture() const
{
    if (m_picture)
        return m_picture;
    KPlayer *p = m_selector.player();
    // The mpv item exists before media is ready, so it counts as the picture only once the value
    // is initialized.
    return m_output && p && p->value().isInitialized() ? m_output.data() : nullptr;
}

QRectF KPlayerView::pictureRect() const
{
    const QQuickItem *shown = picture();
    return shown ? QRectF(shown->position(), shown->size()) : QRectF();
}

void KPlayerView::layoutPicture()
{
    if (m_output) {
        // mpv fits the picture inside its own box, keeping proportions.
        m_output->setPosition(QPointF(0, 0));
        m_output->setSize(size());
    }
    if (!m_picture)
        return;
    KPlayer *p = m_selector.player();
    if (p) {
        // A box of the video's aspect ratio, fitted and centred.
        const double ratio = p->value().aspectRatio() > 0 ? p->value().aspectRatio() : 1.0;
        // Width is tried first, height limits it. A 16:9 video in an 800 by 800 view gets 800 by
        // 450 at (0, 175). In a 1000 by 450 view the height would be 562.5, so it becomes 450, the
        // width 800 and x 100.
        double w = width();
        double h = w / ratio;
        if (h > height()) {
            h = height();
            w = h * ratio;
        }
        m_picture->setPosition(QPointF((width() - w) / 2, (height() - h) / 2));
        m_picture->setSize(QSizeF(w, h));
    }
}

void KPlayerView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    layoutPicture();
    update();
}

void KPlayerView::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickItem::itemChange(change, data);
    // Both ensure calls do nothing when their item exists, so moving to another window does not
    // create a second one.
    if (change == ItemSceneChange && data.window && player()) {
        ensureOutput();
        if (player()->value().isInitialized())
            ensurePicture();
        layoutPicture();
    }
}

QSGNode *KPlayerView::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGRectangleNode *>(old);
    // The node is created on the first paint and then reused, so later paints only update its
    // rectangle.
    if (!node) {
        node = window()->createRectangleNode();
        node->setColor(Qt::black);
    }
    node->setRect(boundingRect());
    return node;
}
