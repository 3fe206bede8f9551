#pragma once

#include "player/danmaku/danmakuatlas.h"
#include "player/danmaku/danmakuoption.h"
#include "player/danmaku/danmakutracklayout.h"

#include <QAbstractAnimation>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <memory>
#include <vector>

class VideoPlayCtr;

class DanmakuCanvasNode;
class DanmakuPageNode;
class DanmakuView;
class QSGImageNode;
class QSGNode;
class QThreadPool;

// How views draw their comments under a GPU renderer: moved quads of atlas pages, or composed on
// the CPU into one canvas per frame. Auto composes on the CPU only where the scene graph itself
// rasterises on the CPU.
enum class DanmakuComposition { Auto, Quads, Canvas };

// Drives the view's clock from the window's animation timing (vsync where the render loop has
// it); runs only while comments are on screen and playback is not paused.
class DanmakuTicker : public QAbstractAnimation
{
    Q_OBJECT
public:
    explicit DanmakuTicker(DanmakuView *view);
    int duration() const override { return -1; }

protected:
    void updateCurrentTime(int currentTime) override;

private:
    DanmakuView *m_view;
};

// The danmaku renderer: a scene-graph item that is its own controller. Each comment is drawn
// once, with its outline, into an image that goes into a slot of the view's own atlas (large
// textures packed in rows of lane height, the slots of comments that left taken again); from
// then on only its quad moves. All comments of one atlas page are one geometry node, so a screen
// of a thousand comments is a draw call or two. Comments that a hide flag covers, or that find no
// lane while massive mode is off, are dropped. Fills its parent and takes no pointer input.
//
// Set `playController` to the page's VideoPlayCtr: once the item is complete it hands itself to
// the controller (and so to the page's setting holder) and takes the holder's option.
class DanmakuView : public QQuickItem, public DanmakuController
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("player/videoplay/videoplayctr.h")
    Q_PROPERTY(VideoPlayCtr *playController READ playController WRITE setPlayController NOTIFY playControllerChanged)
    Q_PROPERTY(bool paused READ isPaused NOTIFY pausedChanged)
public:
    // One comment on screen, for the tests and the benchmark.
    struct Shown
    {
        QString text;
        DanmakuItemType type = DanmakuItemType::Scroll;
        int lane = 0;
        QRectF rect; // at the view's current clock, in the view's coordinates
        bool overlapped = false;
        quint64 page = 0; // the atlas page its image is in
        QRect ink;        // the drawn part, in device pixels from the top left of `rect`
    };

    explicit DanmakuView(QQuickItem *parent = nullptr);
    ~DanmakuView() override;

    VideoPlayCtr *playController() const;
    void setPlayController(VideoPlayCtr *controller);
    bool isPaused() const { return m_paused; }
    const DanmakuOption &option() const { return m_option; }

    void clear() override;
    void addItem(const DanmakuContentItem &item) override;
    void pause() override;
    void resume() override;
    void updateOption(const DanmakuOption &option) override;

    QList<Shown> shown() const;
    int shownCount() const { return static_cast<int>(m_items.size()); }
    // How many comments have been drawn into images since the view was made.
    qint64 drawnCount() const { return m_drawn; }
    // The device pixels the comments on screen cover, as drawn (each frame blends this many).
    qint64 inkPixels() const;
    // The view's clock in milliseconds: it stands still while paused.
    qint64 clockMs() const { return m_clock; }
    // The atlas pages that hold the comments on screen.
    int atlasPageCount() const { return m_atlas.pageCount(); }
    // New atlas pages of `size` pixels from now on (for the tests).
    void setAtlasPageSize(QSize size);
    // How views whose scene graph is made from now on draw (for the tests and the benchmark).
    static void setComposition(DanmakuComposition composition);
    // Whether this view composes its comments on the CPU; known once it was first drawn.
    bool composesOnCanvas() const { return m_onCanvas; }

Q_SIGNALS:
    void playControllerChanged();
    void pausedChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void componentComplete() override;

private:
    friend class DanmakuTicker;
    struct Live
    {
        quint64 id = 0;
        QString text;
        DanmakuItemType type = DanmakuItemType::Scroll;
        int lane = 0;
        double y = 0;
        QSizeF size;
        qint64 start = 0;
        qint64 duration = 1;
        bool overlapped = false;
        DanmakuAtlas::Slot slot;
        QRect ink;    // the drawn part of the comment, in device pixels from its top left; its slot holds it
        QImage image; // until it is uploaded into its page; kept when composed on the canvas
        QSGImageNode *node = nullptr; // under the software renderer only
    };

    void tick(int currentTime);
    void removeWhere(const std::function<bool(const Live &)> &doomed);
    void startTicker();
    void handOver();
    void updateSoftwareNodes(QSGNode *root, double dpr);
    void updateCanvasNode(QSGNode *root, QQuickWindow *win, double dpr);
    QImage drawComment(const DanmakuContentItem &item, QSizeF size, QRect &ink) const;
    QFont commentFont() const;
    double commentX(const Live &live) const;

    DanmakuOption m_option;
    DanmakuTrackLayout m_layout;
    std::vector<Live> m_items;
    DanmakuAtlas m_atlas;
    // The node of each atlas page, by page id; touched only while the scene graph syncs.
    std::map<quint64, DanmakuPageNode *> m_pageNodes;
    // Under a software rasteriser: the one node every comment is composed into.
    DanmakuCanvasNode *m_canvasNode = nullptr;
    // Blends the canvas's bands beside the render thread.
    std::unique_ptr<QThreadPool> m_bandPool;
    // Under the software renderer: nodes of removed comments, deleted at the next sync.
    std::vector<QSGImageNode *> m_doomed;
    DanmakuTicker m_ticker{this};
    QPointer<VideoPlayCtr> m_playController;
    quint64 m_nextId = 1;
    qint64 m_drawn = 0;
    qint64 m_clock = 0;
    qint64 m_clockBase = 0;
    bool m_paused = false;
    bool m_handedOver = false;
    bool m_onCanvas = false;
};
