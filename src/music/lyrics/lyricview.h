#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QTextLayout>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

class LyricsController;
class LyricStyle;
class LyricView;

// One lyric line on screen, painted by its view.
class LyricLineItem : public QQuickPaintedItem
{
    Q_OBJECT
public:
    explicit LyricLineItem(LyricView *view);
    void paint(QPainter *painter) override;

    int index = -1;
    qreal marginX = 0;
    qreal marginY = 0;

private:
    LyricView *m_view;
};

// The lines of a lyrics controller, laid out as plain text after a style and wrapped at the view's
// width. Only the lines in view have items; a position update repaints the current line alone. The
// current line's middle is kept on the style's anchor; a drag (when the style takes touch) chooses
// a line, glides on with Flickable's deceleration, snaps the chosen line onto the selection anchor
// and returns to the current line after a while.
class LyricView : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(LyricsController *controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(LyricStyle *lyricStyle READ lyricStyle WRITE setLyricStyle NOTIFY lyricStyleChanged)
    Q_PROPERTY(qreal contentY READ contentY NOTIFY contentYChanged)
    Q_PROPERTY(bool scrolling READ scrolling NOTIFY scrollingChanged)
public:
    explicit LyricView(QQuickItem *parent = nullptr);
    ~LyricView() override;

    LyricsController *controller() const { return m_controller; }
    void setController(LyricsController *controller);
    LyricStyle *lyricStyle() const { return m_style; }
    void setLyricStyle(LyricStyle *style);
    // How far the content is scrolled up: 0 puts the first line right under the top padding.
    qreal contentY() const { return m_contentY; }
    bool scrolling() const { return m_scrollAnim.state() == QAbstractAnimation::Running; }

    // A line's box in view coordinates, as laid out (current line at its own size).
    Q_INVOKABLE QRectF lineRect(int index) const;
    // The text size a line is drawn at just now (it changes during a line switch).
    Q_INVOKABLE qreal lineTextSize(int index) const;
    // The colour the line's text is drawn in just now (outside its highlight).
    Q_INVOKABLE QColor lineColor(int index) const;
    // Where the highlight of the current line ends, in view coordinates along its text, and the
    // text length it covers in px (wrapped parts added up); the soft edge not subtracted.
    Q_INVOKABLE qreal highlightLength() const { return m_hlValue; }
    Q_INVOKABLE QPointF highlightEnd() const;
    // Lines that have an item just now.
    Q_INVOKABLE int itemCount() const { return static_cast<int>(m_items.size()); }
    Q_INVOKABLE bool switching() const;
    // The content glides on after a released drag.
    Q_INVOKABLE bool gliding() const { return m_glideAnim.state() == QAbstractAnimation::Running; }
    // The keys' way of choosing: moves the chosen line by `step` lines (starting to choose at the
    // current line), puts it on the selection anchor and restarts the wait before returning.
    Q_INVOKABLE void chooseStep(int step);

    void paintLine(QPainter *painter, const LyricLineItem &item);

Q_SIGNALS:
    void controllerChanged();
    void lyricStyleChanged();
    void contentYChanged();
    void scrollingChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void componentComplete() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;

private:
    struct Heights
    {
        qreal other = 0;
        qreal current = -1; // measured when first needed
    };

    int lineCount() const { return static_cast<int>(m_heights.size()); }
    qreal textWidth() const;
    qreal topOf(int index) const;
    qreal heightOf(int index) const;
    qreal currentHeightOf(int index) const;
    int lineAt(qreal contentPos) const;
    qreal targetFor(int index, qreal anchor) const;
    qreal minDrag() const;
    qreal maxDrag() const;

    std::unique_ptr<QTextLayout> makeLayout(int index, bool current) const;
    QTextLayout *layoutFor(int index, bool current) const;
    qreal emphasis(int index) const;
    qreal highlightAlpha(int index) const;
    qreal charToLength(const QTextLayout &layout, int pos) const;
    qreal highlightTarget() const;

    void relayout();
    // Puts the current line on its anchor at once; the items are made again for the lines laid
    // out afresh, even where the content stays put.
    void jumpToCurrent();
    void scrollTo(qreal target, bool animated);
    // `relaidOut`: the lines changed under the same position, so the items follow all the same.
    void setContentY(qreal y, bool relaidOut = false);
    void updateItems();
    void repaintLine(int index);
    void repaintAll();
    void updateChosen();

    void onLoaded();
    void onCurrentLineChanged();
    void onPositionChanged();
    void onChoosingChanged();
    void onStyleChanged();
    void startGlide(qreal velocity);
    void dragEnded();
    void restartSnap();
    void snapChosen();

    QPointer<LyricsController> m_controller;
    QPointer<LyricStyle> m_style;
    QList<QMetaObject::Connection> m_controllerLinks;
    QMetaObject::Connection m_styleLink;

    std::vector<Heights> m_heights;
    std::vector<qreal> m_prefix; // tops of the lines at the other size, gaps included
    qreal m_laidOutWidth = -1;
    int m_current = 0; // the current line of the layout
    mutable QHash<int, std::shared_ptr<QTextLayout>> m_otherLayouts;
    mutable QHash<int, std::shared_ptr<QTextLayout>> m_currentLayouts;

    std::vector<LyricLineItem *> m_items;
    std::vector<LyricLineItem *> m_spare;

    qreal m_contentY = 0;
    QVariantAnimation m_scrollAnim;

    // Highlight of the current line, as a length along its text in px.
    qreal m_hlValue = 0;
    QVariantAnimation m_hlAnim;

    // Line switch: the new line grows in, the old one shrinks back.
    int m_growLine = -1;
    int m_shrinkLine = -1;
    QVariantAnimation m_growAnim;
    QVariantAnimation m_shrinkAnim;
    bool m_skipShrink = false;

    // Choosing.
    bool m_pressed = false;
    bool m_dragging = false;
    qreal m_pressY = 0;
    qreal m_lastY = 0;
    struct Sample
    {
        qreal y;
        quint64 time;
    };
    std::vector<Sample> m_samples;
    QVariantAnimation m_glideAnim;
    qreal m_glideFrom = 0;
    qreal m_glideVelocity = 0;
    // Timers as animations (a pause animation runs on a wall-clock timer of its own), so that
    // they follow the animation clock like the scrolls they start.
    QVariantAnimation m_snapTimer;
    QVariantAnimation m_returnTimer;
};
