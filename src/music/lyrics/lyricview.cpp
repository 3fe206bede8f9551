/*
 * Shows lyrics as a scrolling column whose current line is emphasised and filled with a highlight
 * as it is sung. relayout() measures the lines of the controller's text and stacks their tops;
 * updateItems() then puts child items on the lines in view, and paintLine() draws them. Scroll
 * positions go through setContentY(), whether they come from playback, a drag, a glide or a snap.
 * Heights and tops depend on the style, the width and m_current, so a new text, style or width
 * needs relayout() first and jumpToCurrent() after it. While the user is choosing a line, playback
 * still moves the highlight but does not scroll.
 */
#include "lyricview.h"

#include "music/lyrics/lyricscontroller.h"
#include "music/lyrics/lyricstyle.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

namespace {

// Flickable's defaults: the glide after a release slows down by this many px/s², starts no
// faster than the maximum and not at all below the minimum.
constexpr qreal kGlideDeceleration = 1500;
constexpr qreal kGlideMaxVelocity = 2500;
constexpr qreal kGlideMinVelocity = 50;
constexpr int kHighlightGrowMs = 200;
constexpr int kGrowMs = 300;
constexpr int kShrinkMs = 500;

// An easing curve from (0, 0) to (1, 1) with the two given control points, as in CSS. A control
// point with y above 1, such as the grow curve's 1.275, lets the value overshoot its end before it
// settles.
QEasingCurve cubic(qreal x1, qreal y1, qreal x2, qreal y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

// Font size in pixels. pixelSize() is -1 for a font set in points, whose size is then converted at
// 96 dpi: 12 pt gives 12 * 4 / 3 = 16 px.
qreal textSize(const QFont &font)
{
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 4 / 3;
}

// Linear blend per channel, `a` at 0 and `b` at 1. The clamp matters because emphasis() can pass 1
// while the grow curve overshoots: text may be briefly larger than its final size, but a colour
// channel has to stay in range.
QColor mix(const QColor &a, const QColor &b, qreal t)
{
    t = std::clamp<qreal>(t, 0, 1);
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                            static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// Scales the colour's own alpha rather than replacing it: a colour of alpha 0.5 faded by 0.5 ends
// at 0.25.
QColor faded(QColor c, qreal alpha)
{
    c.setAlphaF(static_cast<float>(c.alphaF() * alpha));
    return c;
}

} // namespace

// The paint surface of one visible line. The view is its parent, so it owns the item;
// updateItems() sets which line it shows, and the drawing goes back to the view, which holds the
// layouts and animations.
LyricLineItem::LyricLineItem(LyricView *view)
    : QQuickPaintedItem(view)
    , m_view(view)
{
    setAntialiasing(true);
    setFillColor(Qt::transparent);
}

void LyricLineItem::paint(QPainter *painter)
{
    m_view->paintLine(painter, *this);
}

// Wires the animations to the view. An animation that reaches its end emits finished() while one
// stopped early does not, and the handlers connected here rely on that difference.
LyricView::LyricView(QQuickItem *parent)
    : QQuickItem(parent)
{
    // The view draws nothing itself, only its child items do. They need clipping because lines at
    // the top and bottom edges, with their margins, reach past the view.
    setFlag(ItemHasContents, false);
    setClip(true);
    const QEasingCurve scrollCurve = cubic(0.215, 0.61, 0.355, 1.0);
    m_scrollAnim.setEasingCurve(scrollCurve);
    connect(&m_scrollAnim, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { setContentY(v.toReal()); });
    connect(&m_scrollAnim, &QAbstractAnimation::stateChanged, this, &LyricView::scrollingChanged);

    m_hlAnim.setDuration(kHighlightGrowMs);
    connect(&m_hlAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_hlValue = v.toReal();
        repaintLine(m_current);
    });

    m_growAnim.setDuration(kGrowMs);
    m_growAnim.setEasingCurve(cubic(0.175, 0.885, 0.32, 1.275));
    m_growAnim.setStartValue(0.0);
    m_growAnim.setEndValue(1.0);
    connect(&m_growAnim, &QVariantAnimation::valueChanged, this, [this] { repaintLine(m_growLine); });
    m_shrinkAnim.setDuration(kShrinkMs);
    m_shrinkAnim.setEasingCurve(cubic(0.23, 1.0, 0.32, 1.0));
    m_shrinkAnim.setEndValue(0.0);
    connect(&m_shrinkAnim, &QVariantAnimation::valueChanged, this, [this] { repaintLine(m_shrinkLine); });
    // The line is forgotten before its repaint, so paintLine() draws it as a plain line in the
    // other font and updateItems() is free to drop its layouts.
    connect(&m_shrinkAnim, &QAbstractAnimation::finished, this, [this] {
        const int was = m_shrinkLine;
        m_shrinkLine = -1;
        repaintLine(was);
    });

    m_glideAnim.setStartValue(0.0);
    m_glideAnim.setEndValue(1.0);
    // Only the animation's clock is used, not its 0-to-1 value. The position is start + v*t -
    // a*t²/2: released at 1500 px/s, the content has moved 750 - 187.5 = 562.5 px after half a
    // second and 750 px when it comes to rest after one.
    connect(&m_glideAnim, &QVariantAnimation::valueChanged, this, [this] {
        const qreal t = m_glideAnim.currentTime() / 1000.0;
        const qreal dir = m_glideVelocity < 0 ? -1 : 1;
        const qreal y = m_glideFrom + m_glideVelocity * t - dir * kGlideDeceleration * t * t / 2;
        const qreal clamped = std::clamp(y, minDrag(), maxDrag());
        setContentY(clamped);
        updateChosen();
        restartSnap();
        if (clamped != y)
            m_glideAnim.stop();
    });
    connect(&m_glideAnim, &QAbstractAnimation::finished, this, &LyricView::dragEnded);

    // Animations serving as single-shot timers: nothing listens to their values, only to
    // finished(), so stopping one early cancels its action.
    for (QVariantAnimation *timer : {&m_snapTimer, &m_returnTimer}) {
        timer->setStartValue(0);
        timer->setEndValue(1);
    }
    connect(&m_snapTimer, &QAbstractAnimation::finished, this, &LyricView::snapChosen);
    connect(&m_returnTimer, &QAbstractAnimation::finished, this, [this] {
        if (m_controller)
            m_controller->endChoosing();
    });
}

// QObject drops connections only in its own destructor, after this class's members are gone.
// Cutting them here keeps a late signal from reaching a slot that uses destroyed members.
LyricView::~LyricView()
{
    for (const auto &link : std::as_const(m_controllerLinks))
        disconnect(link);
    disconnect(m_styleLink);
}

// Passing null detaches the view. The old links are cut first so that the previous controller no
// longer drives it, and onLoaded() then rebuilds everything for the new one, since it may already
// hold lyrics and will not necessarily emit loaded().
void LyricView::setController(LyricsController *controller)
{
    if (controller == m_controller)
        return;
    for (const auto &link : std::as_const(m_controllerLinks))
        disconnect(link);
    m_controllerLinks.clear();
    m_controller = controller;
    if (controller) {
        m_controllerLinks
            << connect(controller, &LyricsController::loaded, this, &LyricView::onLoaded)
            << connect(controller, &LyricsController::currentLineChanged, this, &LyricView::onCurrentLineChanged)
            << connect(controller, &LyricsController::positionChanged, this, &LyricView::onPositionChanged)
            << connect(controller, &LyricsController::choosingChanged, this, &LyricView::onChoosingChanged)
            << connect(controller, &LyricsController::chosenLineChanged, this, [this] { repaintAll(); });
    }
    Q_EMIT controllerChanged();
    onLoaded();
}

void LyricView::setLyricStyle(LyricStyle *style)
{
    if (style == m_style)
        return;
    disconnect(m_styleLink);
    m_style = style;
    if (style)
        m_styleLink = connect(style, &LyricStyle::changed, this, &LyricView::onStyleChanged);
    Q_EMIT lyricStyleChanged();
    onStyleChanged();
}

// The base call comes first: relayout() lays nothing out until isComponentComplete() is true.
void LyricView::componentComplete()
{
    QQuickItem::componentComplete();
    relayout();
    jumpToCurrent();
}

// The width lines wrap at. It is kept at 1 or more, so paddings wider than the view cannot give a
// zero or negative line width.
qreal LyricView::textWidth() const
{
    if (!m_style)
        return std::max<qreal>(width(), 1);
    return std::max<qreal>(width() - m_style->paddingLeft() - m_style->paddingRight(), 1);
}

// Wraps one line of lyrics at textWidth() in the current or the other font and stacks the
// resulting visual lines from y = 0. A word longer than the width is broken anywhere. The caller
// needs a style, a controller and a valid index.
std::unique_ptr<QTextLayout> LyricView::makeLayout(int index, bool current) const
{
    const QString text = m_controller->lyrics().lines().at(index).text;
    auto layout = std::make_unique<QTextLayout>(text, current ? m_style->currentFont() : m_style->otherFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(m_style->centred() ? Qt::AlignHCenter : Qt::AlignLeft);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    const qreal w = textWidth();
    qreal y = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(w);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    return layout;
}

// Fetches a layout, building it on first use. The two caches hold the same line in the two fonts.
// The cache keeps ownership: the pointer lasts only until relayout() or the trimming in
// updateItems(), so don't store it.
QTextLayout *LyricView::layoutFor(int index, bool current) const
{
    auto &cache = current ? m_currentLayouts : m_otherLayouts;
    auto found = cache.find(index);
    if (found == cache.end())
        found = cache.insert(index, std::shared_ptr<QTextLayout>(makeLayout(index, current)));
    return found->get();
}

// Rebuilds heights and tops from nothing and takes m_current from the controller. After a full
// layout it does not touch the items, so callers follow it with jumpToCurrent(), which forces them
// to be placed again.
void LyricView::relayout()
{
    m_otherLayouts.clear();
    m_currentLayouts.clear();
    m_heights.clear();
    m_prefix.clear();
    m_laidOutWidth = width();
    // A view of no size (a strip without lyrics) lays nothing out until it has room again.
    if (!m_controller || !m_style || !isComponentComplete() || width() <= 0 || height() <= 0) {
        updateItems();
        return;
    }
    const int n = m_controller->lineCount();
    m_heights.resize(static_cast<size_t>(n));
    m_prefix.resize(static_cast<size_t>(n));
    const qreal gap = m_style->lineGap();
    // A line that the font draws alone and that fits the width takes one line's height: only the
    // others are laid out to learn theirs (a long text loads in a fraction of the time).
    const QFont font = m_style->otherFont();
    const QFontMetricsF metrics(font);
    QTextLayout probe(QStringLiteral("x"), font);
    probe.beginLayout();
    probe.createLine().setLineWidth(textWidth());
    probe.endLayout();
    const qreal single = probe.boundingRect().height();
    const qreal w = textWidth();
    // The glyphs' advances added up, from a table per character: no shaping. Kerning may make the
    // real width differ by a little, so a line close to the width is laid out all the same.
    QHash<char16_t, qreal> advances;
    // Tells whether a text surely takes one line of the plain height. Surrogates, control
    // characters, separators and characters the font lacks return false, because a break or a
    // substitute font could change the height; those lines get a real layout.
    const auto fitsOneLine = [&](const QString &text) {
        qreal width = 0;
        for (const QChar c : text) {
            auto found = advances.constFind(c.unicode());
            if (found == advances.constEnd()) {
                if (c.isSurrogate() || c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator
                    || (c.unicode() >= 0x80 && !metrics.inFont(c)))
                    return false;
                found = advances.insert(c.unicode(), metrics.horizontalAdvance(c));
            }
            width += *found;
        }
        // The allowance for kerning: at a text width of 400 px, only sums up to 400 * 0.95 - 4 =
        // 376 px count as fitting.
        return width <= w * 0.95 - 4;
    };
    const auto &lines = m_controller->lyrics().lines();
    qreal top = 0;
    for (int i = 0; i < n; ++i) {
        const QString &text = lines.at(i).text;
        const qreal h = fitsOneLine(text) ? single : makeLayout(i, false)->boundingRect().height();
        m_heights[static_cast<size_t>(i)].other = h;
        // Tops as if every line had its plain height. With heights 20, 20, 40 and a gap of 10 they
        // are 0, 30 and 60; topOf() adds the padding and the current line's extra height.
        m_prefix[static_cast<size_t>(i)] = top;
        top += h + gap;
    }
    // The inner max keeps the clamp's upper bound at 0 for a text without lines, as std::clamp
    // needs bounds in order.
    m_current = std::clamp(m_controller->currentLine(), 0, std::max(0, n - 1));
}

// Height of a line in the current font, measured on first request; a negative value marks it as
// not measured yet. The cast lets this const method fill in the cached number.
qreal LyricView::currentHeightOf(int index) const
{
    auto &h = const_cast<Heights &>(m_heights[static_cast<size_t>(index)]);
    if (h.current < 0)
        h.current = layoutFor(index, true)->boundingRect().height();
    return h.current;
}

qreal LyricView::heightOf(int index) const
{
    return index == m_current ? currentHeightOf(index) : m_heights[static_cast<size_t>(index)].other;
}

// Top of a line in content coordinates. Only lines below the current one move when it is taller:
// if it needs 32 px instead of 20, they all sit 12 px lower. The stored tops therefore stay valid
// when m_current changes.
qreal LyricView::topOf(int index) const
{
    qreal top = m_style->paddingTop() + m_prefix[static_cast<size_t>(index)];
    if (index > m_current && m_current < lineCount())
        top += currentHeightOf(m_current) - m_heights[static_cast<size_t>(m_current)].other;
    return top;
}

// Binary search, which relies on tops rising with the index. A position above the first line gives
// 0, and so does an empty text.
int LyricView::lineAt(qreal contentPos) const
{
    // The last line whose top is at or above the position.
    int lo = 0;
    int hi = lineCount() - 1;
    if (hi < 0)
        return 0;
    while (lo < hi) {
        // Rounded up so the range shrinks each time: with lo 3 and hi 4, rounding down would give
        // 3 again and `lo = mid` would loop forever.
        const int mid = (lo + hi + 1) / 2;
        if (topOf(mid) <= contentPos)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// The scroll position that puts a line's middle at the share `anchor` of the view's height. A line
// at 300, 40 px high, in a 400 px view with anchor 0.5 gives 300 + 20 - 200 = 120. The result can
// be negative for early lines; callers that follow playback cut it at 0.
qreal LyricView::targetFor(int index, qreal anchor) const
{
    if (index < 0 || index >= lineCount())
        return 0;
    return topOf(index) + heightOf(index) / 2 - anchor * height();
}

// Dragging may go below 0, unlike playback: the first line has to be able to reach the selection
// anchor to be chosen. maxDrag() does the same for the last line.
qreal LyricView::minDrag() const
{
    return lineCount() ? targetFor(0, m_style->selectionAnchor()) : 0;
}

qreal LyricView::maxDrag() const
{
    return lineCount() ? targetFor(lineCount() - 1, m_style->selectionAnchor()) : 0;
}

// Passes true for `relaidOut` because heights or the view's size may have changed while the
// position is the same.
void LyricView::jumpToCurrent()
{
    m_scrollAnim.stop();
    if (!m_style || !lineCount()) {
        setContentY(0, true);
        return;
    }
    setContentY(std::max<qreal>(0, targetFor(m_current, m_style->anchor())), true);
}

// Moves to a target, with an animation unless the style forbids it or the way is under 0.1 px.
void LyricView::scrollTo(qreal target, bool animated)
{
    const qreal distance = target - m_contentY;
    if (!animated || m_style->scrollImmediate() || std::abs(distance) < 0.1) {
        m_scrollAnim.stop();
        setContentY(target);
        return;
    }
    // A scroll already heading to this target goes on: starting it again would begin the easing
    // anew and make the motion stutter.
    if (m_scrollAnim.state() == QAbstractAnimation::Running && qFuzzyCompare(m_scrollAnim.endValue().toReal(), target))
        return;
    m_scrollAnim.stop();
    m_scrollAnim.setDuration(LyricStyle::scrollDurationMs(distance));
    m_scrollAnim.setStartValue(m_contentY);
    m_scrollAnim.setEndValue(target);
    m_scrollAnim.start();
}

// The one place where m_contentY changes. It returns early when the position is unchanged and
// items exist, so a caller that altered heights or the view's size must pass `relaidOut`.
void LyricView::setContentY(qreal y, bool relaidOut)
{
    if (y == m_contentY && !m_items.empty() && !relaidOut)
        return;
    m_contentY = y;
    updateItems();
    if (m_controller && m_controller->choosing() && lineCount()) {
        // Tells the controller where the chosen line is seen, in view coordinates: as wide as its
        // widest run of text, not the full column, and as high as its box. This follows
        // updateItems(), whose trimming could otherwise drop the layout in use.
        const int chosen = m_controller->chosenLine();
        const QTextLayout *layout = layoutFor(chosen, chosen == m_current);
        QRectF text;
        for (int i = 0; i < layout->lineCount(); ++i)
            text |= layout->lineAt(i).naturalTextRect();
        const QRectF box = lineRect(chosen);
        m_controller->setChosenRect(QRectF(box.x() + text.x(), box.y(), text.width(), box.height()));
    }
    Q_EMIT contentYChanged();
}

// Matches the items to the lines in view and moves them. Without anything to show, `last` stays
// -1, the range is empty and all items go to the spares.
void LyricView::updateItems()
{
    const bool ready = m_controller && m_style && isComponentComplete() && lineCount() > 0;
    int first = 0;
    int last = -1;
    if (ready) {
        if (m_style->onlyCurrent()) {
            first = last = m_current;
        } else {
            first = lineAt(m_contentY);
            last = lineAt(m_contentY + height());
            // lineAt() also returns a line when the view's top lies in the gap beneath it; such a
            // line is out of sight and is skipped.
            if (first > 0 && topOf(first) + heightOf(first) < m_contentY)
                ++first;
        }
    }
    // Items that left the view go to the spares.
    std::vector<LyricLineItem *> kept;
    for (LyricLineItem *item : m_items) {
        if (item->index >= first && item->index <= last) {
            kept.push_back(item);
        } else {
            item->setVisible(false);
            // An index of -1 makes paintLine() return at once should a spare still be asked to
            // paint.
            item->index = -1;
            m_spare.push_back(item);
        }
    }
    m_items.swap(kept);
    for (int i = first; i <= last; ++i) {
        auto found = std::find_if(m_items.begin(), m_items.end(), [i](LyricLineItem *it) { return it->index == i; });
        LyricLineItem *item = nullptr;
        bool fresh = false;
        if (found == m_items.end()) {
            if (!m_spare.empty()) {
                item = m_spare.back();
                m_spare.pop_back();
            } else {
                item = new LyricLineItem(this);
            }
            item->index = i;
            item->setVisible(true);
            m_items.push_back(item);
            fresh = true;
        } else {
            item = *found;
        }
        const qreal h = heightOf(i);
        // During a line switch the text is drawn scaled and can reach past its box, so the margins
        // grow with the height difference: from 20 to 36 px gives 12 + 16 / 2 = 20 px on each
        // side.
        const qreal grownBy = m_style->lineSwitch() ? currentHeightOf(i) - m_heights[static_cast<size_t>(i)].other : 0;
        const qreal mx = 12 + std::abs(grownBy) / 2;
        const qreal my = 12 + std::abs(grownBy) / 2;
        const QRectF geometry(m_style->paddingLeft() - mx, topOf(i) - m_contentY - my, textWidth() + 2 * mx,
                              h + 2 * my);
        // Compared before the new margins are stored. An item that only moved keeps its painted
        // contents, which makes scrolling cheap; a reused item or one of another size has to be
        // painted again.
        const bool resized = !qFuzzyCompare(item->width(), geometry.width())
                             || !qFuzzyCompare(item->height(), geometry.height()) || item->marginY != my;
        item->marginX = mx;
        item->marginY = my;
        item->setPosition(geometry.topLeft());
        item->setSize(geometry.size());
        if (fresh || resized)
            item->update();
    }
    // Layouts of lines far from view are dropped; the line-switch pair is kept.
    const auto trim = [&](QHash<int, std::shared_ptr<QTextLayout>> &cache) {
        for (auto it = cache.begin(); it != cache.end();) {
            const int i = it.key();
            if ((i < first - 8 || i > last + 8) && i != m_current && i != m_shrinkLine)
                it = cache.erase(it);
            else
                ++it;
        }
    };
    if (m_otherLayouts.size() > 64)
        trim(m_otherLayouts);
    if (m_currentLayouts.size() > 64)
        trim(m_currentLayouts);
}

void LyricView::repaintLine(int index)
{
    for (LyricLineItem *item : m_items) {
        if (item->index == index)
            item->update();
    }
}

void LyricView::repaintAll()
{
    for (LyricLineItem *item : m_items)
        item->update();
}

// How far a line is towards the current font and colour, 0 being plain and 1 current. While
// growing it follows the animation and may briefly exceed 1; without line switching it jumps.
qreal LyricView::emphasis(int index) const
{
    if (!m_style->lineSwitch())
        return index == m_current ? 1 : 0;
    if (index == m_growLine && m_growAnim.state() == QAbstractAnimation::Running)
        return m_growAnim.currentValue().toReal();
    if (index == m_shrinkLine && m_shrinkAnim.state() == QAbstractAnimation::Running)
        return m_shrinkAnim.currentValue().toReal();
    return index == m_current ? 1 : 0;
}

// Opacity of the highlight over a line. The current line has it in full even while it grows; the
// line just left fades out along with its shrinking.
qreal LyricView::highlightAlpha(int index) const
{
    if (index == m_current)
        return 1;
    if (index == m_shrinkLine && m_shrinkAnim.state() == QAbstractAnimation::Running)
        return std::clamp(m_shrinkAnim.currentValue().toReal(), 0.0, 1.0);
    return 0;
}

bool LyricView::switching() const
{
    return m_growAnim.state() == QAbstractAnimation::Running || m_shrinkAnim.state() == QAbstractAnimation::Running;
}

qreal LyricView::charToLength(const QTextLayout &layout, int pos) const
{
    qreal before = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const bool last = i == layout.lineCount() - 1;
        if (pos < line.textStart() + line.textLength() || last) {
            int cursor = std::clamp(pos, line.textStart(), line.textStart() + line.textLength());
            // cursorToX() may move the cursor to a valid position, hence the copy. The left edge
            // is subtracted because a centred line does not begin at x = 0.
            return before + line.cursorToX(&cursor) - line.naturalTextRect().left();
        }
        before += line.naturalTextWidth();
    }
    return before;
}

// How much of the current line should be highlighted now, in pixels along its visual lines. A line
// without words is highlighted whole from its start; before the first word the result is 0, and
// between two words it rests at the end of the earlier one.
qreal LyricView::highlightTarget() const
{
    if (!m_controller || !lineCount())
        return 0;
    const LyricTextLine &line = m_controller->lyrics().lines().at(m_current);
    const QTextLayout &layout = *layoutFor(m_current, true);
    qreal total = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        total += layout.lineAt(i).naturalTextWidth();
    // The soft edge is added so that the fade runs out past the last glyph and leaves the text
    // solid.
    const qreal whole = total + m_style->softEdge();
    if (line.words.isEmpty())
        return whole;
    const qint64 at = m_controller->positionMs() + m_controller->lyrics().offsetMs();
    if (at >= line.words.constLast().endMs)
        return whole;
    qreal length = 0;
    int from = 0;
    for (const LyricTextWord &word : line.words) {
        const int to = from + static_cast<int>(word.length);
        if (word.startMs > at)
            break;
        const qreal a = charToLength(layout, from);
        const qreal b = charToLength(layout, to);
        if (at >= word.endMs) {
            length = b;
        } else {
            // Reached only when startMs <= at < endMs, so the duration is above zero. A word from
            // 1000 to 1400 ms lying between 80 and 120 px gives 80 + 40 * 100 / 400 = 90 px at
            // 1100 ms.
            const qint64 elapsed = at - word.startMs;
            const qint64 duration = word.endMs - word.startMs;
            length = a + (b - a) * static_cast<qreal>(elapsed) / static_cast<qreal>(duration);
        }
        from = to;
    }
    return length;
}

// Starts over for another text. Animations and timers stop first because the line indexes they
// refer to belong to the old one; the highlight is computed after relayout(), which sets
// m_current. With m_skipShrink the first line change that follows has no shrinking line.
void LyricView::onLoaded()
{
    m_growAnim.stop();
    m_shrinkAnim.stop();
    m_growLine = m_shrinkLine = -1;
    m_skipShrink = true;
    m_snapTimer.stop();
    m_returnTimer.stop();
    m_glideAnim.stop();
    relayout();
    m_hlAnim.stop();
    m_hlValue = highlightTarget();
    jumpToCurrent();
    repaintAll();
}

void LyricView::onCurrentLineChanged()
{
    if (!m_controller || !m_style || !lineCount())
        return;
    const int now = std::clamp(m_controller->currentLine(), 0, lineCount() - 1);
    if (now == m_current)
        return;
    const int was = m_current;
    if (m_style->lineSwitch()) {
        // Read before the animation stops, since it depends on the running state. A line left
        // while only 0.6 grown shrinks from 0.6 instead of jumping to full size first.
        const qreal fromGrow = m_growAnim.state() == QAbstractAnimation::Running && m_growLine == was
                                   ? m_growAnim.currentValue().toReal()
                                   : 1.0;
        m_growAnim.stop();
        m_shrinkAnim.stop();
        const int repaintWas = m_shrinkLine;
        m_shrinkLine = -1;
        repaintLine(repaintWas);
        if (!m_skipShrink) {
            m_shrinkLine = was;
            m_shrinkAnim.setStartValue(fromGrow);
            m_shrinkAnim.start();
        }
        m_growLine = now;
        m_growAnim.start();
    }
    m_skipShrink = false;
    // Set before the highlight and the items are computed, as both read m_current. The highlight
    // is assigned, not animated, so the new line does not start from the old one's length.
    m_current = now;
    m_hlAnim.stop();
    m_hlValue = highlightTarget();
    updateItems();
    repaintLine(was);
    repaintLine(now);
    if (!m_controller->choosing())
        scrollTo(std::max<qreal>(0, targetFor(m_current, m_style->anchor())), true);
}

// Forward steps are animated from the length now shown, so the highlight moves smoothly between
// position reports. A step back, as after a seek, is shown at once.
void LyricView::onPositionChanged()
{
    if (!m_controller || !m_style || !lineCount())
        return;
    const qreal target = highlightTarget();
    if (target < m_hlValue) {
        m_hlAnim.stop();
        m_hlValue = target;
        repaintLine(m_current);
    } else if (target > m_hlValue) {
        m_hlAnim.stop();
        m_hlAnim.setStartValue(m_hlValue);
        m_hlAnim.setEndValue(target);
        m_hlAnim.start();
    }
}

// Acts only when choosing ends: pending snaps, returns and glides are dropped, the view goes back
// to the current line and the chosen colour disappears.
void LyricView::onChoosingChanged()
{
    if (m_controller && !m_controller->choosing()) {
        m_snapTimer.stop();
        m_returnTimer.stop();
        m_glideAnim.stop();
        if (m_style && lineCount())
            scrollTo(std::max<qreal>(0, targetFor(m_current, m_style->anchor())), true);
        repaintAll();
    }
}

void LyricView::onStyleChanged()
{
    if (m_style) {
        m_snapTimer.setDuration(m_style->snapDelayMs());
        m_returnTimer.setDuration(m_style->returnDelayMs());
        // Without touch the view accepts no mouse buttons, so presses reach what lies beneath it.
        setAcceptedMouseButtons(m_style->touch() ? Qt::LeftButton : Qt::NoButton);
    }
    relayout();
    jumpToCurrent();
    repaintAll();
}

void LyricView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() == oldGeometry.size() || !isComponentComplete())
        return;
    // Wrapping depends on the width alone, so a change of height needs no relayout, unless the
    // view gains or loses its room: relayout() keeps no lines for an empty size. The scroll
    // position is renewed either way, as it depends on the height.
    if (newGeometry.width() != m_laidOutWidth || oldGeometry.isEmpty() || newGeometry.isEmpty())
        relayout();
    jumpToCurrent();
    repaintAll();
}

// The line's box in view coordinates, or an empty rectangle for an invalid index.
QRectF LyricView::lineRect(int index) const
{
    if (!m_style || index < 0 || index >= lineCount())
        return {};
    return QRectF(m_style->paddingLeft(), topOf(index) - m_contentY, textWidth(), heightOf(index));
}

// With fonts of 20 and 30 px, an emphasis of 0.5 gives 25 px; paintLine() derives its scale from
// this.
qreal LyricView::lineTextSize(int index) const
{
    if (!m_style)
        return 0;
    const qreal so = textSize(m_style->otherFont());
    const qreal sc = textSize(m_style->currentFont());
    return so + (sc - so) * emphasis(index);
}

QColor LyricView::lineColor(int index) const
{
    if (!m_style)
        return {};
    if (m_controller && m_controller->choosing() && index == m_controller->chosenLine())
        return m_style->chosenColor();
    return mix(m_style->otherColor(), m_style->currentColor(), emphasis(index));
}

QPointF LyricView::highlightEnd() const
{
    if (!m_style || !lineCount())
        return {};
    const QTextLayout &layout = *layoutFor(m_current, true);
    const QRectF box = lineRect(m_current);
    const qreal dy = (box.height() - layout.boundingRect().height()) / 2;
    qreal before = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const qreal w = line.naturalTextWidth();
        if (m_hlValue <= before + w || i == layout.lineCount() - 1)
            return QPointF(box.x() + line.naturalTextRect().left() + (m_hlValue - before),
                           box.y() + dy + line.y() + line.height() / 2);
        before += w;
    }
    return {};
}

// Draws one line in up to two passes: the unsung text in the line's colour, then the sung part
// through a clip with the highlight brush.
void LyricView::paintLine(QPainter *painter, const LyricLineItem &item)
{
    const int i = item.index;
    if (!m_controller || !m_style || i < 0 || i >= lineCount())
        return;
    const bool atRest = !(i == m_growLine && m_growAnim.state() == QAbstractAnimation::Running)
                        && !(i == m_shrinkLine && m_shrinkAnim.state() == QAbstractAnimation::Running);
    // A growing or shrinking line uses the current font's layout, scaled, so its wrapping stays
    // put during the switch. With fonts of 20 and 30 px, an emphasis of 0 draws it at 20 / 30 of
    // its size.
    const bool useCurrent = !(atRest && i != m_current);
    const QTextLayout &layout = *layoutFor(i, useCurrent);
    qreal scale = 1;
    if (useCurrent && !atRest) {
        const qreal sc = textSize(m_style->currentFont());
        scale = sc > 0 ? lineTextSize(i) / sc : 1;
    }
    const qreal boxH = heightOf(i);
    const qreal w = textWidth();
    const qreal layoutH = layout.boundingRect().height();

    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->translate(item.marginX, item.marginY);
    // Grow and shrink about the middle of the box and the lines' horizontal placement.
    const qreal px = m_style->centred() ? w / 2 : 0;
    painter->translate(px, boxH / 2);
    painter->scale(scale, scale);
    painter->translate(-px, -layoutH / 2);

    const qreal alpha = useCurrent ? highlightAlpha(i) : 0;
    // The line being left counts as sung to its end, whatever was reached; the huge length covers
    // all its visual lines while the alpha fades.
    const qreal length = i == m_current ? m_hlValue : (i == m_shrinkLine ? 1e9 : 0);
    const bool highlighted = alpha > 0 && length > 0;
    const qreal soft = m_style->softEdge();
    const QColor base = lineColor(i);
    // Beneath a fading highlight the whole text is drawn in its base colour; at full alpha the
    // loop draws only the part not solidly covered.
    if (!highlighted || alpha < 1) {
        painter->setPen(base);
        layout.draw(painter, QPointF(0, 0));
        if (!highlighted)
            return;
    }
    qreal before = 0;
    for (int k = 0; k < layout.lineCount(); ++k) {
        const QTextLine line = layout.lineAt(k);
        const QRectF natural = line.naturalTextRect();
        const qreal x0 = natural.left();
        // Where the sung part of this visual line ends, and where its solid part ends.
        const qreal end = x0 + std::max<qreal>(0, length - before);
        const qreal solidEnd = std::max(x0, end - soft);
        // The 4 px around the text leave room for glyphs that hang over their measured width.
        const QRectF band(x0 - 4, line.y() - 4, natural.width() + 8, line.height() + 8);
        if (alpha >= 1) {
            // The unsung rest (under the soft edge too) in the line's own colour; drawing it
            // under the solid highlight as well would thicken the glyphs' edges.
            painter->save();
            painter->setClipRect(QRectF(QPointF(solidEnd <= x0 ? band.left() : solidEnd, band.top()),
                                        band.bottomRight()));
            painter->setPen(base);
            line.draw(painter, QPointF(0, 0));
            painter->restore();
        }
        if (end > x0) {
            QBrush brush;
            if (soft > 0) {
                // A gradient keeps its end colours outside its range, so everything left of the
                // soft edge is solid and everything right of it is transparent.
                QLinearGradient g(end - soft, 0, end, 0);
                g.setColorAt(0, faded(m_style->highlightTo(), alpha));
                g.setColorAt(1, Qt::transparent);
                brush = QBrush(g);
            } else if (m_style->highlightFrom() != m_style->highlightTo()) {
                QLinearGradient g(x0, 0, x0 + natural.width(), 0);
                g.setColorAt(0, faded(m_style->highlightFrom(), alpha));
                g.setColorAt(1, faded(m_style->highlightTo(), alpha));
                brush = QBrush(g);
            } else {
                brush = QBrush(faded(m_style->highlightFrom(), alpha));
            }
            painter->save();
            // The clip opens to the band's edge only once the soft edge has passed the text, so
            // overhanging glyph parts are coloured last.
            const qreal right = end >= x0 + natural.width() + soft ? band.right() : end;
            painter->setClipRect(QRectF(band.topLeft(), QPointF(right, band.bottom())));
            painter->setPen(QPen(brush, 0));
            line.draw(painter, QPointF(0, 0));
            painter->restore();
        }
        before += natural.width();
    }
}

// Makes the line at the selection anchor the chosen one.
void LyricView::updateChosen()
{
    if (!m_controller || !m_style || !lineCount())
        return;
    const qreal at = m_contentY + m_style->selectionAnchor() * height();
    int line = lineAt(at);
    // Between two lines the nearer middle wins.
    if (line + 1 < lineCount()) {
        // The switch happens halfway through the gap: with this line ending at 120 and the next
        // starting at 140, positions past 130 take the next one.
        const qreal gapMid = (topOf(line) + heightOf(line) + topOf(line + 1)) / 2;
        if (at > gapMid)
            ++line;
    }
    m_controller->setChosenLine(line);
}

void LyricView::mousePressEvent(QMouseEvent *event)
{
    if (!m_style || !m_style->touch() || !lineCount()) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_dragging = false;
    m_pressY = m_lastY = event->position().y();
    m_samples.clear();
    m_samples.push_back({m_pressY, event->timestamp()});
    // Catching a glide stops it early, which emits no finished(), so dragEnded() is called by hand
    // to start the wait for the return.
    const bool gliding = m_glideAnim.state() == QAbstractAnimation::Running;
    m_glideAnim.stop();
    if (gliding)
        dragEnded();
    event->accept();
}

void LyricView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    const qreal y = event->position().y();
    if (!m_dragging) {
        if (std::abs(y - m_pressY) < QGuiApplication::styleHints()->startDragDistance())
            return;
        m_dragging = true;
        // Dragging counts from here, not from the press, so the content does not jump by the
        // distance needed to start it.
        m_lastY = y;
        m_scrollAnim.stop();
        m_returnTimer.stop();
        updateChosen();
        m_controller->beginChoosing(m_controller->chosenLine());
        updateChosen();
        // Keeps a surrounding item, such as a Flickable, from taking over the drag.
        setKeepMouseGrab(true);
    }
    // Content moves with the pointer: moving down lowers the scroll position and shows earlier
    // lines.
    const qreal next = std::clamp(m_contentY - (y - m_lastY), minDrag(), maxDrag());
    m_lastY = y;
    setContentY(next);
    updateChosen();
    restartSnap();
    m_samples.push_back({y, event->timestamp()});
    if (m_samples.size() > 5)
        m_samples.erase(m_samples.begin());
    event->accept();
}

void LyricView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    m_pressed = false;
    setKeepMouseGrab(false);
    if (!m_dragging) {
        event->accept();
        return;
    }
    m_dragging = false;
    // The speed is taken over the last few samples, not the whole drag, so only the final motion
    // counts. From y 300 to 240 within 40 ms gives 60 * 1000 / 40 = 1500 px/s towards later lines;
    // samples without a time span give 0.
    m_samples.push_back({event->position().y(), event->timestamp()});
    qreal velocity = 0;
    if (m_samples.size() >= 2) {
        const Sample &a = m_samples.front();
        const Sample &b = m_samples.back();
        if (b.time > a.time)
            velocity = -(b.y - a.y) * 1000.0 / static_cast<qreal>(b.time - a.time);
    }
    startGlide(std::clamp(velocity, -kGlideMaxVelocity, kGlideMaxVelocity));
    event->accept();
}

// The grab can be lost in the middle of a drag; the return timer then starts without a glide.
// After a normal release m_dragging is already false and nothing more happens.
void LyricView::mouseUngrabEvent()
{
    if (m_dragging) {
        m_dragging = false;
        dragEnded();
    }
    m_pressed = false;
}

// Starts the glide, or ends the drag at once when the release was too slow. Start and velocity are
// stored before the animation starts because its handler reads them; the duration v / a is when
// the speed reaches zero, for example 1 s at 1500 px/s.
void LyricView::startGlide(qreal velocity)
{
    if (std::abs(velocity) < kGlideMinVelocity) {
        dragEnded();
        return;
    }
    m_glideFrom = m_contentY;
    m_glideVelocity = velocity;
    m_glideAnim.setDuration(static_cast<int>(std::abs(velocity) / kGlideDeceleration * 1000));
    m_glideAnim.start();
}

// Counts the return delay from now. The stop is needed because start() does nothing on a running
// animation.
void LyricView::dragEnded()
{
    if (m_controller && m_controller->choosing()) {
        m_returnTimer.stop();
        m_returnTimer.start();
    }
}

// Called on each move of a drag or glide, so the snap waits until the content has been still for
// the whole delay.
void LyricView::restartSnap()
{
    m_snapTimer.stop();
    m_snapTimer.start();
}

// Brings the chosen line exactly to the selection anchor and marks the choice as settled. A
// pointer still holding the content suppresses it.
void LyricView::snapChosen()
{
    if (!m_controller || !m_controller->choosing() || m_dragging)
        return;
    scrollTo(targetFor(m_controller->chosenLine(), m_style->selectionAnchor()), true);
    m_controller->setSettled(true);
}

// Chooses by steps instead of dragging. The first call only enters choosing at the current line
// and ignores the step; later calls move by it and stop at the first and last line. Each call
// starts the return delay again.
void LyricView::chooseStep(int step)
{
    if (!m_controller || !m_style || !m_style->touch() || !lineCount())
        return;
    m_glideAnim.stop();
    m_snapTimer.stop();
    const int from = m_controller->choosing() ? m_controller->chosenLine() : m_current;
    const int line = std::clamp(from + (m_controller->choosing() ? step : 0), 0, lineCount() - 1);
    m_controller->beginChoosing(line);
    scrollTo(targetFor(line, m_style->selectionAnchor()), true);
    m_controller->setSettled(true);
    setContentY(m_contentY); // the background follows the chosen line
    dragEnded();
}
