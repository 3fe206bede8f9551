#include "player/danmaku/danmakuview.h"

#include "core/log/applogger.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPainter>
#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGImageNode>
#include <QSGRendererInterface>
#include <QSGNode>
#include <QSGTexture>
#include <QSGTextureMaterial>
#include <QTextLayout>
#include <QThreadPool>
#include <QVarLengthArray>
#include <QtConcurrentMap>
#include <QtGui/private/qrhi_p.h>

#include <algorithm>
#include <cmath>
#include <numeric>

using namespace Qt::StringLiterals;

DanmakuTicker::DanmakuTicker(DanmakuView *view)
    : m_view(view)
{
}

void DanmakuTicker::updateCurrentTime(int currentTime)
{
    m_view->tick(currentTime);
}

namespace {

// A comment's image is cut at this width: wider textures are not safe on every GPU.
constexpr int kDanmakuMaxImageWidth = 8192;

// The smallest rectangle holding every pixel of `image` (RGBA8888, premultiplied) that is not
// fully transparent; empty when there is none.
QRect danmakuInkBounds(const QImage &image)
{
    int left = image.width(), right = -1, top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        int first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x)
            if (line[x] != 0) { // premultiplied: transparent is all zero
                if (first < 0)
                    first = x;
                last = x;
            }
        if (first < 0)
            continue;
        if (top < 0)
            top = y;
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    return top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

// One atlas page as a texture: made at its first use, then only the slots of new comments are
// uploaded into it.
class DanmakuPageTexture : public QSGTexture
{
public:
    explicit DanmakuPageTexture(QSize size, QRhiTexture::Format format = QRhiTexture::RGBA8)
        : m_size(size)
        , m_format(format)
    {
    }
    ~DanmakuPageTexture() override { delete m_texture; }

    void queueUpload(QPoint at, QImage image) { m_uploads.push_back({at, std::move(image)}); }
    // A texture that mirrors `canvas`, which it reads when the scene graph next draws it.
    void mirror(const QImage *canvas) { m_canvas = canvas; }
    // The part of the mirrored canvas that changed. Frames that are not drawn (a hidden view)
    // only widen it, so nothing piles up.
    void invalidate(const QRect &rect) { m_dirty |= rect; }

    qint64 comparisonKey() const override { return qint64(reinterpret_cast<quintptr>(this)); }
    QRhiTexture *rhiTexture() const override { return m_texture; }
    QSize textureSize() const override { return m_size; }
    bool hasAlphaChannel() const override { return true; }
    bool hasMipmaps() const override { return false; }

    void commitTextureOperations(QRhi *rhi, QRhiResourceUpdateBatch *resourceUpdates) override
    {
        if (!m_texture) {
            m_texture = rhi->newTexture(m_format, m_size);
            if (!m_texture->create()) {
                AppLogger::error(
                    u"danmaku atlas page %1x%2 could not be made"_s.arg(m_size.width()).arg(m_size.height()));
                m_uploads.clear();
                m_dirty = QRect();
                return;
            }
        }
        if (m_canvas && !m_dirty.isEmpty()) {
            m_uploads.push_back({m_dirty.topLeft(), m_canvas->copy(m_dirty)});
            m_dirty = QRect();
        }
        if (m_uploads.empty())
            return;
        QVarLengthArray<QRhiTextureUploadEntry, 16> entries;
        for (const auto &[at, image] : m_uploads) {
            QRhiTextureSubresourceUploadDescription description(image);
            description.setDestinationTopLeft(at);
            entries.append(QRhiTextureUploadEntry(0, 0, description));
        }
        QRhiTextureUploadDescription upload;
        upload.setEntries(entries.cbegin(), entries.cend());
        resourceUpdates->uploadTexture(m_texture, upload);
        m_uploads.clear();
    }

private:
    QSize m_size;
    QRhiTexture::Format m_format;
    QRhiTexture *m_texture = nullptr;
    std::vector<std::pair<QPoint, QImage>> m_uploads;
    const QImage *m_canvas = nullptr;
    QRect m_dirty;
};

// The quads of every comment of one atlas page, rebuilt each frame: one draw call.
class DanmakuPageNode : public QSGGeometryNode
{
public:
    explicit DanmakuPageNode(QSize size)
        : texture(size)
        , m_geometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 0)
    {
        m_geometry.setDrawingMode(QSGGeometry::DrawTriangles);
        m_geometry.setVertexDataPattern(QSGGeometry::StreamPattern);
        setGeometry(&m_geometry);
        // Quads sit on whole device pixels and are as large as their images: copied texel for
        // texel, crisp and the cheapest sampling.
        m_material.setTexture(&texture);
        m_material.setFiltering(QSGTexture::Nearest);
        setMaterial(&m_material);
    }

    DanmakuPageTexture texture;
    int quads = 0; // counted before the geometry is filled

private:
    QSGGeometry m_geometry;
    QSGTextureMaterial m_material;
};

// Under a software rasteriser: the comments of a frame drawn into one canvas the size of the
// view, which goes to the screen as one texture.
class DanmakuCanvasNode : public QSGGeometryNode
{
public:
    DanmakuCanvasNode(QSize pixels, bool bgra)
        : texture(pixels, bgra ? QRhiTexture::BGRA8 : QRhiTexture::RGBA8)
        , canvas(pixels, bgra ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGBA8888_Premultiplied)
        , m_geometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4)
    {
        canvas.fill(Qt::transparent);
        texture.mirror(&canvas);
        // The first upload fills the whole texture, whose first contents are undefined.
        drawn = canvas.rect();
        m_geometry.setDrawingMode(QSGGeometry::DrawTriangleStrip);
        QSGGeometry::updateTexturedRectGeometry(&m_geometry, QRectF(), QRectF());
        setGeometry(&m_geometry);
        m_material.setTexture(&texture);
        m_material.setFiltering(QSGTexture::Nearest);
        setMaterial(&m_material);
    }

    // `rect` in the view's coordinates shows the part `source` (normalised) of the canvas.
    void place(const QRectF &rect, const QRectF &source)
    {
        if (rect == m_rect)
            return;
        m_rect = rect;
        QSGGeometry::updateTexturedRectGeometry(&m_geometry, rect, source);
        markDirty(QSGNode::DirtyGeometry);
    }

    DanmakuPageTexture texture;
    QImage canvas;
    QRect drawn; // what the last frame drew, in device pixels: cleared before the next

private:
    QSGGeometry m_geometry;
    QSGTextureMaterial m_material;
    QRectF m_rect;
};

namespace {

// The window's scene-graph RHI; null before it has one, or under the software renderer.
QRhi *danmakuRhi(QQuickWindow *window)
{
    return static_cast<QRhi *>(window->rendererInterface()->getResource(window, QSGRendererInterface::RhiResource));
}

// Whether the scene graph draws through a rasteriser that runs on the CPU (Mesa's llvmpipe,
// softpipe or swrast, SwiftShader, lavapipe). Such a rasteriser spends far more per blended pixel
// than QPainter's blending does, so there the view draws its comments into one canvas itself.
bool danmakuRastersOnCpu(QQuickWindow *window)
{
    QRhi *rhi = danmakuRhi(window);
    if (!rhi)
        return false;
    const QRhiDriverInfo info = rhi->driverInfo();
    if (info.deviceType == QRhiDriverInfo::CpuDevice)
        return true;
    const QByteArray name = info.deviceName.toLower();
    for (const char *software : {"llvmpipe", "softpipe", "swrast", "swiftshader", "lavapipe"})
        if (name.contains(software))
            return true;
    return false;
}

DanmakuComposition g_danmakuComposition = DanmakuComposition::Auto;

} // namespace

DanmakuView::DanmakuView(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    setAcceptTouchEvents(false);
    m_layout.setOption(m_option);
}

DanmakuView::~DanmakuView()
{
    m_ticker.stop();
}

DanmakuDueModel *DanmakuView::comments() const
{
    return m_comments;
}

void DanmakuView::setComments(DanmakuDueModel *comments)
{
    if (m_comments == comments)
        return;
    if (m_comments)
        disconnect(m_comments, nullptr, this, nullptr);
    m_comments = comments;
    // Only rows inserted from now on are due: those already there were someone else's to show.
    if (comments) {
        connect(comments, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) { takeRows(first, last); });
        connect(comments, &QAbstractItemModel::modelReset, this, &DanmakuView::clear);
    }
    Q_EMIT commentsChanged();
}

void DanmakuView::takeRows(int first, int last)
{
    for (int row = first; row <= last; ++row)
        addItem(m_comments->at(row));
}

void DanmakuView::componentComplete()
{
    QQuickItem::componentComplete();
    AppLogger::debug(u"弹幕初始化完成 "_s + u"DanmakuView(0x%1)"_s.arg(reinterpret_cast<quintptr>(this), 0, 16));
}

void DanmakuView::clear()
{
    removeWhere([](const Live &) { return true; });
    m_layout.clear();
}

void DanmakuView::setComposition(DanmakuComposition composition)
{
    g_danmakuComposition = composition;
}

void DanmakuView::setAtlasPageSize(QSize size)
{
    m_atlas.setPageSize(size);
}

QFont DanmakuView::commentFont() const
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(m_option.fontSize))));
    const int index = std::clamp(m_option.fontWeight, 0, 8);
    font.setWeight(static_cast<QFont::Weight>(100 * (index + 1)));
    return font;
}

QImage DanmakuView::drawComment(const DanmakuContentItem &item, QSizeF size, QRect &ink) const
{
    const QFont font = commentFont();
    const QFontMetricsF metrics(font);
    const double dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels(std::clamp(static_cast<int>(std::ceil(size.width() * dpr)), 1, kDanmakuMaxImageWidth),
                       std::max(1, static_cast<int>(std::ceil(size.height() * dpr))));
    // The page textures take the bytes as they are: RGBA, premultiplied.
    QImage image(pixels, QImage::Format_RGBA8888_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    const double stroke = std::max(0.0, m_option.strokeWidth);
    const double baseline = (size.height() - metrics.ascent() - metrics.descent()) / 2 + metrics.ascent();
    // Shaped once; the outline is the same glyphs in black around the coloured ones, which the
    // glyph cache draws far faster than stroking the outlines as paths.
    QTextLayout layout(item.text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    const QPointF origin(stroke + 1, baseline - metrics.ascent());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (stroke > 0) {
        painter.setPen(QColor(0, 0, 0, 200));
        static constexpr double kDiagonal = 0.70710678;
        const QPointF offsets[] = {{1, 0},
                                   {-1, 0},
                                   {0, 1},
                                   {0, -1},
                                   {kDiagonal, kDiagonal},
                                   {-kDiagonal, kDiagonal},
                                   {kDiagonal, -kDiagonal},
                                   {-kDiagonal, -kDiagonal}};
        for (const QPointF &offset : offsets)
            for (const QGlyphRun &run : runs)
                painter.drawGlyphRun(origin + offset * stroke, run);
    }
    QColor color = item.color;
    color.setAlpha(255);
    painter.setPen(color);
    for (const QGlyphRun &run : runs)
        painter.drawGlyphRun(origin, run);
    painter.end();
    // Only the inked part goes to the atlas and the screen: every texel of a quad costs a
    // blend each frame, and the glyphs with their outline fill about two thirds of the lane.
    ink = danmakuInkBounds(image);
    if (ink.isEmpty())
        ink = QRect(0, 0, 1, 1);
    // One transparent pixel right of and below the ink keeps it apart from its neighbours in
    // the atlas (copy() fills what lies outside the image with zeros).
    return image.copy(ink.adjusted(0, 0, 1, 1));
}

void DanmakuView::addItem(const DanmakuContentItem &item)
{
    if ((item.type == DanmakuItemType::Scroll && m_option.hideScroll)
        || (item.type == DanmakuItemType::Top && m_option.hideTop)
        || (item.type == DanmakuItemType::Bottom && m_option.hideBottom) || item.text.isEmpty())
        return;
    m_layout.setViewport(size());
    const QFontMetricsF metrics(commentFont());
    const double stroke = std::max(0.0, m_option.strokeWidth);
    const QSizeF commentSize(std::ceil(metrics.horizontalAdvance(item.text) + 2 * (stroke + 1)), m_layout.laneHeight());
    const qint64 duration = std::max<qint64>(1, std::llround(m_option.duration * 1000));
    const quint64 id = m_nextId++;
    const auto placement = m_layout.place(id, item.type, commentSize.width(), m_clock, duration);
    if (!placement)
        return;
    Live live;
    live.id = id;
    live.text = item.text;
    live.type = item.type;
    live.lane = placement->lane;
    live.y = placement->y;
    live.size = commentSize;
    live.start = m_clock;
    live.duration = duration;
    live.overlapped = placement->overlapped;
    live.image = drawComment(item, commentSize, live.ink);
    live.slot = m_atlas.allocate(live.image.size());
    ++m_drawn;
    m_items.push_back(std::move(live));
    startTicker();
    update();
}

void DanmakuView::startTicker()
{
    if (!m_paused && !m_items.empty() && m_ticker.state() == QAbstractAnimation::Stopped)
        m_ticker.start();
}

void DanmakuView::pause()
{
    if (m_paused)
        return;
    m_paused = true;
    if (m_ticker.state() == QAbstractAnimation::Running)
        m_ticker.pause();
    Q_EMIT pausedChanged();
}

void DanmakuView::resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    if (m_ticker.state() == QAbstractAnimation::Paused)
        m_ticker.resume();
    startTicker();
    Q_EMIT pausedChanged();
}

void DanmakuView::updateOption(const DanmakuOption &option)
{
    // Also applied unchanged when the size changes: the lanes follow the height.
    const bool changed = option != m_option;
    m_option = option;
    m_layout.setOption(option);
    m_layout.setViewport(size());
    const int lanes = m_layout.laneCount();
    // Hidden kinds leave the screen at once, and so do comments in lanes the band no longer has.
    removeWhere([&](const Live &live) {
        return (live.type == DanmakuItemType::Scroll && option.hideScroll)
               || (live.type == DanmakuItemType::Top && option.hideTop)
               || (live.type == DanmakuItemType::Bottom && option.hideBottom) || live.lane >= lanes;
    });
    // Bottom lanes count from the band's lower edge, which moves with the area.
    for (Live &live : m_items)
        live.y = m_layout.laneY(live.type, live.lane);
    update();
    if (changed)
        Q_EMIT optionChanged();
}

void DanmakuView::removeWhere(const std::function<bool(const Live &)> &doomed)
{
    const auto from = std::stable_partition(m_items.begin(), m_items.end(), [&](const Live &l) { return !doomed(l); });
    if (from == m_items.end())
        return;
    for (auto it = from; it != m_items.end(); ++it) {
        m_layout.remove(it->id, it->type, it->lane);
        m_atlas.release(it->slot);
        if (it->node)
            m_doomed.push_back(it->node);
    }
    m_items.erase(from, m_items.end());
    update();
}

void DanmakuView::tick(int currentTime)
{
    m_clock = m_clockBase + currentTime;
    const qint64 now = m_clock;
    removeWhere([now](const Live &live) { return live.start + live.duration <= now; });
    if (m_items.empty()) {
        m_clockBase = m_clock;
        m_ticker.stop();
        return;
    }
    update();
}

double DanmakuView::commentX(const Live &live) const
{
    if (live.type == DanmakuItemType::Scroll)
        return DanmakuTrackLayout::scrollX(width(), live.size.width(), live.start, live.duration, m_clock);
    return (width() - live.size.width()) / 2;
}

QList<DanmakuView::Shown> DanmakuView::shown() const
{
    QList<Shown> out;
    out.reserve(static_cast<qsizetype>(m_items.size()));
    for (const Live &live : m_items)
        out.append(Shown{live.text, live.type, live.lane, QRectF(QPointF(commentX(live), live.y), live.size),
                         live.overlapped, live.slot.page, live.ink});
    return out;
}

qint64 DanmakuView::inkPixels() const
{
    qint64 sum = 0;
    for (const Live &live : m_items)
        sum += qint64(live.ink.width()) * live.ink.height();
    return sum;
}

void DanmakuView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        updateOption(m_option);
}

QSGNode *DanmakuView::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    auto *root = static_cast<QSGOpacityNode *>(oldNode);
    if (!root) {
        root = new QSGOpacityNode;
        // A new tree: the pages of the old one are gone with it, and with them the images of the
        // comments already uploaded; those leave the screen.
        m_pageNodes.clear();
        m_canvasNode = nullptr;
        m_doomed.clear();
        for (Live &live : m_items)
            live.node = nullptr;
        removeWhere([](const Live &live) { return live.image.isNull(); });
        m_doomed.clear();
    }
    root->setOpacity(std::clamp(m_option.opacity, 0.0, 1.0));
    QQuickWindow *win = window();
    const double dpr = win ? win->effectiveDevicePixelRatio() : 1.0;
    if (win && win->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        updateSoftwareNodes(root, dpr);
        return root;
    }
    if (!oldNode && win) {
        m_onCanvas = g_danmakuComposition == DanmakuComposition::Canvas
                     || (g_danmakuComposition == DanmakuComposition::Auto && danmakuRastersOnCpu(win));
        if (m_onCanvas)
            AppLogger::debug(u"danmaku: comments composed on the CPU, the scene graph rasterises in software"_s);
    }
    if (m_onCanvas) {
        updateCanvasNode(root, win, dpr);
        return root;
    }

    // Pages the atlas dropped go; pages it opened get their node.
    const std::vector<quint64> pages = m_atlas.pages();
    for (auto it = m_pageNodes.begin(); it != m_pageNodes.end();) {
        if (std::find(pages.begin(), pages.end(), it->first) == pages.end()) {
            root->removeChildNode(it->second);
            delete it->second;
            it = m_pageNodes.erase(it);
        } else {
            it->second->quads = 0;
            ++it;
        }
    }
    for (quint64 page : pages) {
        DanmakuPageNode *&node = m_pageNodes[page];
        if (!node) {
            node = new DanmakuPageNode(m_atlas.sizeOf(page));
            root->appendChildNode(node);
        }
    }

    for (Live &live : m_items) {
        DanmakuPageNode *node = m_pageNodes.at(live.slot.page);
        if (!live.image.isNull()) {
            // The page textures take RGBA; a canvas of an earlier tree may have made it BGRA.
            if (live.image.format() != QImage::Format_RGBA8888_Premultiplied)
                live.image.convertTo(QImage::Format_RGBA8888_Premultiplied);
            node->texture.queueUpload(live.slot.rect.topLeft(), std::move(live.image));
            live.image = QImage();
        }
        ++node->quads;
    }
    for (auto &[page, node] : m_pageNodes) {
        QSGGeometry *geometry = node->geometry();
        if (geometry->vertexCount() != node->quads * 6)
            geometry->allocate(node->quads * 6);
        node->quads = 0; // from here: the quads written
    }

    for (const Live &live : m_items) {
        DanmakuPageNode *node = m_pageNodes.at(live.slot.page);
        QSGGeometry::TexturedPoint2D *v = node->geometry()->vertexDataAsTexturedPoint2D() + 6 * node->quads++;
        const QSizeF page = node->texture.textureSize();
        const float x0 = float((std::round(commentX(live) * dpr) + live.ink.x()) / dpr);
        const float y0 = float((std::round(live.y * dpr) + live.ink.y()) / dpr);
        const float x1 = x0 + float(live.ink.width() / dpr);
        const float y1 = y0 + float(live.ink.height() / dpr);
        const float u0 = float(live.slot.rect.x() / page.width());
        const float v0 = float(live.slot.rect.y() / page.height());
        const float u1 = float((live.slot.rect.x() + live.ink.width()) / page.width());
        const float v1 = float((live.slot.rect.y() + live.ink.height()) / page.height());
        v[0].set(x0, y0, u0, v0);
        v[1].set(x1, y0, u1, v0);
        v[2].set(x0, y1, u0, v1);
        v[3].set(x0, y1, u0, v1);
        v[4].set(x1, y0, u1, v0);
        v[5].set(x1, y1, u1, v1);
    }
    for (auto &[page, node] : m_pageNodes)
        node->markDirty(QSGNode::DirtyGeometry);
    return root;
}

void DanmakuView::updateCanvasNode(QSGNode *root, QQuickWindow *win, double dpr)
{
    const QSize pixels(std::max(1, int(std::ceil(width() * dpr))), std::max(1, int(std::ceil(height() * dpr))));
    if (m_canvasNode && m_canvasNode->canvas.size() != pixels) {
        root->removeChildNode(m_canvasNode);
        delete m_canvasNode;
        m_canvasNode = nullptr;
    }
    if (!m_canvasNode) {
        QRhi *rhi = danmakuRhi(win);
        // ARGB32 in memory is BGRA: QPainter blends it fastest, and it goes up without a conversion.
        m_canvasNode = new DanmakuCanvasNode(pixels, rhi && rhi->isTextureFormatSupported(QRhiTexture::BGRA8));
        root->appendChildNode(m_canvasNode);
    }
    // Nothing of it reaches the screen; the frame after it shows again composes afresh.
    if (!isVisible() || m_option.opacity <= 0)
        return;
    QImage &canvas = m_canvasNode->canvas;

    struct Placed
    {
        const QImage *image;
        QRect rect; // on the canvas
    };
    std::vector<Placed> placed;
    placed.reserve(m_items.size());
    QRect drawn;
    for (Live &live : m_items) {
        if (live.image.format() != canvas.format())
            live.image.convertTo(canvas.format());
        // In device pixels: the image's own ratio would shrink it.
        live.image.setDevicePixelRatio(1.0);
        const QRect rect(QPoint(int(std::round(commentX(live) * dpr)) + live.ink.x(),
                                int(std::round(live.y * dpr)) + live.ink.y()),
                         live.image.size());
        if (!rect.intersects(canvas.rect()))
            continue;
        placed.push_back({&live.image, rect});
        drawn |= rect;
    }
    drawn &= canvas.rect();
    const QRect cleared = m_canvasNode->drawn;

    // Bands of rows, each blended by its own painter: a screen of comments is several megapixels.
    const int bandCount = placed.size() < 64 ? 1 : 4;
    const int bandHeight = (canvas.height() + bandCount - 1) / bandCount;
    // Taken here, once: bits() may detach, which the bands must not do at the same time.
    uchar *const bits = canvas.bits();
    const auto drawBand = [&](int band) {
        const int top = band * bandHeight;
        const int height = std::min(bandHeight, canvas.height() - top);
        if (height <= 0)
            return;
        QImage rows(bits + qsizetype(top) * canvas.bytesPerLine(), canvas.width(), height, canvas.bytesPerLine(),
                    canvas.format());
        const QRect bandRect(0, top, canvas.width(), height);
        QPainter painter(&rows);
        painter.translate(0, -top);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(cleared & bandRect, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        for (const Placed &p : placed)
            if (p.rect.intersects(bandRect))
                painter.drawImage(p.rect.topLeft(), *p.image);
    };
    if (bandCount == 1) {
        drawBand(0);
    } else {
        if (!m_bandPool) {
            m_bandPool = std::make_unique<QThreadPool>();
            m_bandPool->setMaxThreadCount(bandCount - 1);
        }
        std::vector<int> bands(static_cast<size_t>(bandCount));
        std::iota(bands.begin(), bands.end(), 0);
        // The calling thread takes a band too.
        QtConcurrent::blockingMap(m_bandPool.get(), bands, drawBand);
    }

    // What this frame drew, and what the last one drew that is now cleared.
    const QRect changed = (drawn | cleared) & canvas.rect();
    m_canvasNode->drawn = drawn;
    m_canvasNode->texture.invalidate(changed);
    // Only the drawn part is blended onto the screen.
    m_canvasNode->place(QRectF(QPointF(drawn.topLeft()) / dpr, QSizeF(drawn.size()) / dpr),
                        QRectF(double(drawn.x()) / pixels.width(), double(drawn.y()) / pixels.height(),
                               double(drawn.width()) / pixels.width(), double(drawn.height()) / pixels.height()));
}

void DanmakuView::updateSoftwareNodes(QSGNode *root, double dpr)
{
    // The software renderer draws no custom geometry: there each comment is an image node of its
    // own, with the image it was drawn into as its texture.
    for (QSGImageNode *node : m_doomed) {
        root->removeChildNode(node);
        delete node;
    }
    m_doomed.clear();
    QQuickWindow *win = window();
    for (Live &live : m_items) {
        if (!live.node) {
            live.node = win->createImageNode();
            live.node->setTexture(win->createTextureFromImage(live.image, QQuickWindow::TextureHasAlphaChannel));
            live.node->setOwnsTexture(true);
            live.node->setSourceRect(QRectF(QPointF(0, 0), live.ink.size()));
            live.node->setFiltering(QSGTexture::Nearest);
            root->appendChildNode(live.node);
            live.image = QImage();
        }
        const QPointF at((std::round(commentX(live) * dpr) + live.ink.x()) / dpr,
                         (std::round(live.y * dpr) + live.ink.y()) / dpr);
        live.node->setRect(QRectF(at, QSizeF(live.ink.size()) / dpr));
    }
}
