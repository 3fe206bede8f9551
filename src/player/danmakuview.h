#pragma once

#include "player/danmakuoption.h"
#include "player/danmakutracklayout.h"

#include <QAbstractAnimation>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <memory>
#include <vector>

class DanmakuView;
class QSGNode;
class QSGSimpleTextureNode;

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
// once, with its outline, into an image that becomes a texture in the scene graph's atlas; from
// then on only its node's rectangle changes from frame to frame. Comments that a hide flag covers, or that find no
// lane while massive mode is off, are dropped. Fills its parent and takes no pointer input.
//
// Set `playController` to the page's VideoPlayCtr: once the item is complete it hands itself to
// the controller (and so to the page's setting holder) and takes the holder's option.
class DanmakuView : public QQuickItem, public DanmakuController
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *playController READ playController WRITE setPlayController NOTIFY playControllerChanged)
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
    };

    explicit DanmakuView(QQuickItem *parent = nullptr);
    ~DanmakuView() override;

    QObject *playController() const { return m_playController; }
    void setPlayController(QObject *controller);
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
    // The view's clock in milliseconds: it stands still while paused.
    qint64 clockMs() const { return m_clock; }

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
        QImage image; // until its texture is made
        QSGSimpleTextureNode *node = nullptr;
    };

    void tick(int currentTime);
    void removeWhere(const std::function<bool(const Live &)> &doomed);
    void startTicker();
    void handOver();
    QImage drawComment(const DanmakuContentItem &item, QSizeF size) const;
    QFont commentFont() const;
    double commentX(const Live &live) const;

    DanmakuOption m_option;
    DanmakuTrackLayout m_layout;
    std::vector<Live> m_items;
    // Nodes of removed comments, deleted at the next scene-graph sync.
    std::vector<QSGSimpleTextureNode *> m_doomed;
    // The group node of each atlas page (by texture comparison key), for the render thread.
    std::map<qint64, QSGNode *> m_pages;
    DanmakuTicker m_ticker{this};
    QPointer<QObject> m_playController;
    quint64 m_nextId = 1;
    qint64 m_drawn = 0;
    qint64 m_clock = 0;
    qint64 m_clockBase = 0;
    bool m_paused = false;
    bool m_handedOver = false;
};
