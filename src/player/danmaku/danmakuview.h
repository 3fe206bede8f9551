#pragma once

#include "player/danmaku/danmakuatlas.h"
#include "player/danmaku/danmakuduemodel.h"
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

// The danmaku renderer: a scene-graph item. Each comment is drawn once, with its outline, into an
// image that goes into a slot of the view's own atlas (large textures packed in rows of lane
// height, the slots of comments that left taken again); from then on only its quad moves. All
// comments of one atlas page are one geometry node, so a screen of a thousand comments is a draw
// call or two. Comments that a hide flag covers, or that find no lane while massive mode is off,
// are dropped. Fills its parent and takes no pointer input.
//
// The page binds what it shows: `comments` (each row inserted is put on screen once; a reset
// clears the screen), `paused` and `option`.
class DanmakuView : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(DanmakuDueModel *comments READ comments WRITE setComments NOTIFY commentsChanged)
    // The clock and the comments stand still while set.
    Q_PROPERTY(bool paused READ isPaused WRITE setPaused NOTIFY pausedChanged)
    Q_PROPERTY(DanmakuOption option READ option WRITE updateOption NOTIFY optionChanged)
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

    DanmakuDueModel *comments() const;
    void setComments(DanmakuDueModel *comments);
    bool isPaused() const { return m_paused; }
    void setPaused(bool paused) { paused ? pause() : resume(); }
    const DanmakuOption &option() const { return m_option; }

    // Removes every comment on screen.
    void clear();
    // Puts one comment on screen now (it is dropped when the hide flags or the full lanes say so).
    void addItem(const DanmakuContentItem &item);
    void pause();
    void resume();
    void updateOption(const DanmakuOption &option);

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
    void commentsChanged();
    void pausedChanged();
    void optionChanged();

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
    void takeRows(int first, int last);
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
    QPointer<DanmakuDueModel> m_comments;
    quint64 m_nextId = 1;
    qint64 m_drawn = 0;
    qint64 m_clock = 0;
    qint64 m_clockBase = 0;
    bool m_paused = false;
    bool m_onCanvas = false;
};
