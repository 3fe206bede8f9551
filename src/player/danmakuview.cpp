/*
 * Places danmaku comments in lanes, draws each one into an image once and then moves it as a
 * textured scene-graph node. A comment enters through addItem, which asks the track layout for a
 * lane and starts the ticker; tick advances the clock, drops what has expired and requests a
 * frame, and updatePaintNode turns images into nodes and sets their positions. Every position
 * derives from the one clock, so halting the ticker freezes the screen. Items and layout must
 * agree on which lanes are taken, so removals go through both. Nodes are deleted only in
 * updatePaintNode, and m_doomed carries them there.
 */
#include "player/danmakuview.h"

#include "core/log/applogger.h"
#include "player/videoplayctr.h"
#include "player/videoplayersettingholder.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QGlyphRun>
#include <QQuickWindow>
#include <QSGNode>
#include <QSGSimpleTextureNode>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

DanmakuTicker::DanmakuTicker(DanmakuView *view)
    : m_view(view)
{
}

void DanmakuTicker::updateCurrentTime(int currentTime)
{
    m_view->tick(currentTime);
}

DanmakuView::DanmakuView(QQuickItem *parent)
    : QQuickItem(parent)
{
    // Without this flag the scene graph does not call updatePaintNode for the item.
    setFlag(ItemHasContents, true);
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    setAcceptTouchEvents(false);
    m_layout.setOption(m_option);
}

DanmakuView::~DanmakuView()
{
    // The ticker calls back into the view, so it stops before any member is destroyed.
    m_ticker.stop();
    // The page controller must not keep a controller that is gone.
    if (auto *ctr = qobject_cast<VideoPlayCtr *>(m_playController.data()))
        if (ctr->danmakuController() == this)
            ctr->setDanmakuController(nullptr);
}

void DanmakuView::setPlayController(QObject *controller)
{
    if (m_playController == controller)
        return;
    // The old controller is released only if it still points at this view; another view may have
    // registered with it since.
    if (auto *old = qobject_cast<VideoPlayCtr *>(m_playController.data()))
        if (old->danmakuController() == this)
            old->setDanmakuController(nullptr);
    m_playController = controller;
    // Reset so that handOver runs again for the new controller.
    m_handedOver = false;
    Q_EMIT playControllerChanged();
    handOver();
}

void DanmakuView::componentComplete()
{
    // The base call comes first: it makes isComponentComplete() true, which handOver checks.
    QQuickItem::componentComplete();
    handOver();
}

// Reached from both setPlayController and componentComplete, and whichever comes second does the
// work. When QML sets the property while the item is being built, the first call returns and the
// completion call registers the view. m_handedOver keeps it to one registration per controller.
void DanmakuView::handOver()
{
    auto *ctr = qobject_cast<VideoPlayCtr *>(m_playController.data());
    if (!ctr || !isComponentComplete() || m_handedOver)
        return;
    m_handedOver = true;
    AppLogger::debug(u"弹幕初始化完成 "_s + u"DanmakuView(0x%1)"_s.arg(reinterpret_cast<quintptr>(this), 0, 16));
    ctr->setDanmakuController(this);
    if (VideoPlayerSettingHolder *holder = ctr->settingHolder())
        updateOption(holder->danmakuOption());
}

void DanmakuView::clear()
{
    removeWhere([](const Live &) { return true; });
    m_layout.clear();
}

QFont DanmakuView::commentFont() const
{
    QFont font = QGuiApplication::font();
    // At least one pixel, because QFont refuses a pixel size of zero or less.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(m_option.fontSize))));
    // The option is an index from 0 to 8 onto Qt's weights 100 to 900: 3 gives 400 (normal), and
    // 12 is clamped to 8 and gives 900.
    const int index = std::clamp(m_option.fontWeight, 0, 8);
    font.setWeight(static_cast<QFont::Weight>(100 * (index + 1)));
    return font;
}

QImage DanmakuView::drawComment(const DanmakuContentItem &item, QSizeF size) const
{
    const QFont font = commentFont();
    const QFontMetricsF metrics(font);
    const double dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    QImage image(std::max(1, static_cast<int>(std::ceil(size.width() * dpr))),
                 std::max(1, static_cast<int>(std::ceil(size.height() * dpr))), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // A new QImage has undefined contents, so it is cleared before anything is drawn on it.
    image.fill(Qt::transparent);
    const double stroke = std::max(0.0, m_option.strokeWidth);
    // Centres the line in the lane: with height 40, ascent 24 and descent 6 the baseline is at (40
    // - 30) / 2 + 24 = 29. The glyph runs already include the ascent, so the origin below takes it
    // off again and lands at 5.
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
        // One over the square root of two, so the diagonal copies lie as far from the centre as
        // the straight ones.
        static constexpr double kDiagonal = 0.70710678;
        const QPointF offsets[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {kDiagonal, kDiagonal}, {-kDiagonal, kDiagonal},
                                   {kDiagonal, -kDiagonal}, {-kDiagonal, -kDiagonal}};
        for (const QPointF &offset : offsets)
            for (const QGlyphRun &run : runs)
                painter.drawGlyphRun(origin + offset * stroke, run);
    }
    QColor color = item.color;
    // The alpha of the comment's colour is ignored; transparency comes from the root node's
    // opacity alone.
    color.setAlpha(255);
    painter.setPen(color);
    for (const QGlyphRun &run : runs)
        painter.drawGlyphRun(origin, run);
    return image;
}

void DanmakuView::addItem(const DanmakuContentItem &item)
{
    if ((item.type == DanmakuItemType::Scroll && m_option.hideScroll)
        || (item.type == DanmakuItemType::Top && m_option.hideTop)
        || (item.type == DanmakuItemType::Bottom && m_option.hideBottom) || item.text.isEmpty())
        return;
    // The checks above come first, so a hidden or empty comment takes no lane and costs no
    // drawing.
    m_layout.setViewport(size());
    const QFontMetricsF metrics(commentFont());
    const double stroke = std::max(0.0, m_option.strokeWidth);
    // The margin of stroke + 1 on each side matches the origin in drawComment. An advance of 100.2
    // with stroke 1.5 gives 100.2 + 5 = 105.2, rounded up to 106.
    const QSizeF commentSize(std::ceil(metrics.horizontalAdvance(item.text) + 2 * (stroke + 1)), m_layout.laneHeight());
    const qint64 duration = std::max<qint64>(1, std::llround(m_option.duration * 1000));
    // Taken before the placement, so a dropped comment uses up an id too: ids are unique but may
    // have gaps.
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
    live.image = drawComment(item, commentSize);
    ++m_drawn;
    m_items.push_back(std::move(live));
    startTicker();
    update();
}

// Starts only from Stopped. A ticker in the Paused state is left to resume(), which continues its
// time instead of starting again from zero.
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
    // With no comments the ticker is stopped, and a stopped animation cannot be paused.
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
    // Covers comments added during the pause while the ticker was stopped: the branch above does
    // not apply to them.
    startTicker();
    Q_EMIT pausedChanged();
}

// Also run on a resize, to fit the lanes to the new size. Comments already on screen keep their
// image, size and duration; a new font or stroke shows only in those added later.
void DanmakuView::updateOption(const DanmakuOption &option)
{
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
}

void DanmakuView::removeWhere(const std::function<bool(const Live &)> &doomed)
{
    // The stable partition keeps the survivors in the order they were added.
    const auto from = std::stable_partition(m_items.begin(), m_items.end(), [&](const Live &l) { return !doomed(l); });
    if (from == m_items.end())
        return;
    for (auto it = from; it != m_items.end(); ++it) {
        // Frees the lane in the layout; without it the layout would go on counting a comment that
        // is gone.
        m_layout.remove(it->id, it->type, it->lane);
        // The node belongs to the scene graph, which may be rendering on another thread, so it is
        // only queued here.
        if (it->node)
            m_doomed.push_back(it->node);
    }
    m_items.erase(from, m_items.end());
    update();
}

void DanmakuView::tick(int currentTime)
{
    // The ticker counts from zero after each start, so the base carries the earlier time: base
    // 5000 and 16 give 5016.
    m_clock = m_clockBase + currentTime;
    const qint64 now = m_clock;
    // A comment started at 1000 with a duration of 8000 goes on the first tick at 9000 or later.
    removeWhere([now](const Live &live) { return live.start + live.duration <= now; });
    if (m_items.empty()) {
        // Keeps the clock from jumping back when the ticker next starts at zero.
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
    // Centred: a width of 1000 and a comment of 200 give 400. A comment wider than the view gets a
    // negative x and overhangs both sides equally.
    return (width() - live.size.width()) / 2;
}

QList<DanmakuView::Shown> DanmakuView::shown() const
{
    QList<Shown> out;
    out.reserve(static_cast<qsizetype>(m_items.size()));
    for (const Live &live : m_items)
        out.append(Shown{live.text, live.type, live.lane, QRectF(QPointF(commentX(live), live.y), live.size),
                         live.overlapped});
    return out;
}

void DanmakuView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A mere move changes no lane, so only a new size is acted on.
    if (newGeometry.size() != oldGeometry.size())
        updateOption(m_option);
}

QSGNode *DanmakuView::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    auto *root = static_cast<QSGOpacityNode *>(oldNode);
    if (!root) {
        root = new QSGOpacityNode;
        // A new tree: nodes recorded for the old one are gone with it.
        m_doomed.clear();
        m_pages.clear();
        // Comments not yet uploaded still have their image and get a node below. Those whose image
        // was released after the upload cannot be rebuilt, so they leave the list and the layout.
        std::erase_if(m_items, [this](Live &live) {
            if (!live.node)
                return false;
            live.node = nullptr;
            if (!live.image.isNull())
                return false;
            m_layout.remove(live.id, live.type, live.lane);
            return true;
        });
    }
    for (QSGSimpleTextureNode *node : m_doomed) {
        if (QSGNode *group = node->parent())
            group->removeChildNode(node);
        delete node;
    }
    m_doomed.clear();
    root->setOpacity(std::clamp(m_option.opacity, 0.0, 1.0));
    QQuickWindow *win = window();
    const double dpr = win ? win->effectiveDevicePixelRatio() : 1.0;
    for (Live &live : m_items) {
        if (!live.node) {
            if (!win || live.image.isNull())
                continue;
            QSGTexture *texture = win->createTextureFromImage(
                live.image, QQuickWindow::CreateTextureOptions(QQuickWindow::TextureHasAlphaChannel)
                                | QQuickWindow::TextureCanUseAtlas);
            live.node = new QSGSimpleTextureNode;
            live.node->setTexture(texture);
            // The texture goes with its node, so deleting a doomed node frees both.
            live.node->setOwnsTexture(true);
            live.node->setFiltering(QSGTexture::Nearest);
            // One group per atlas page: comments of one page follow each other in the render
            // order, so the renderer can merge them whatever overlaps them.
            QSGNode *&page = m_pages[texture->comparisonKey()];
            if (!page) {
                page = new QSGNode;
                root->appendChildNode(page);
            }
            page->appendChildNode(live.node);
            // Releases the copy in main memory. The price is that the comment is lost if the scene
            // graph has to be rebuilt.
            live.image = QImage();
        }
        // Only the rectangle moves: the comments share the atlas and one material, so the
        // renderer draws them in a few merged batches. On whole device pixels the texture is
        // copied texel for texel: crisp, and the cheapest sampling.
        const QPointF at(std::round(commentX(live) * dpr) / dpr, std::round(live.y * dpr) / dpr);
        live.node->setRect(QRectF(at, live.size));
    }
    return root;
}
