#include "ui/focus/spatialnavigator.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMetaProperty>
#include <QPropertyAnimation>
#include <QQuickItem>

#include <algorithm>
#include <cmath>

#include <functional>
#include <limits>
#include <optional>

namespace {

bool isOverlay(const QQuickItem *item)
{
    return item->inherits("QQuickOverlay");
}

bool focusable(const QQuickItem *item)
{
    return item->activeFocusOnTab() && item->isVisible() && item->isEnabled() && item->width() > 0
           && item->height() > 0;
}

void collect(QQuickItem *item, QList<QQuickItem *> &out, bool skipOverlay)
{
    if (!item->isVisible())
        return;
    if (skipOverlay && isOverlay(item))
        return;
    if (focusable(item))
        out.append(item);
    const auto children = item->childItems();
    for (QQuickItem *child : children)
        collect(child, out, skipOverlay);
}

// The popup `item` lies in (a child of the overlay), or nullptr.
QQuickItem *popupOf(QQuickItem *item)
{
    for (QQuickItem *p = item; p && p->parentItem(); p = p->parentItem()) {
        if (isOverlay(p->parentItem()))
            return p;
    }
    return nullptr;
}

// A popup on its way out (its exit transition running) takes no more keys: arrows pressed while
// a dialog fades away already move on the page below.
bool isClosing(const QObject *popup)
{
    const auto *exit = popup->property("exit").value<QObject *>();
    return exit && exit->property("running").toBool();
}

// The topmost visible popup item, or nullptr.
QQuickItem *topPopup(QQuickWindow *window)
{
    QQuickItem *root = window->contentItem();
    QQuickItem *overlay = nullptr;
    std::function<void(QQuickItem *)> find = [&](QQuickItem *i) {
        if (overlay)
            return;
        if (isOverlay(i)) {
            overlay = i;
            return;
        }
        for (QQuickItem *c : i->childItems())
            find(c);
    };
    find(root);
    if (!overlay)
        return nullptr;
    QQuickItem *top = nullptr;
    for (QQuickItem *c : overlay->childItems()) {
        // Only popup items can hold focus; dimmers, plain layers and tool tips cannot.
        if (!c->isVisible() || !c->inherits("QQuickPopupItem"))
            continue;
        const QObject *popup = c->parent();
        const bool takesInput = popup && !isClosing(popup)
                                && (popup->property("modal").toBool() || popup->property("focus").toBool());
        if (takesInput && (!top || c->z() >= top->z()))
            top = c;
    }
    return top;
}

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Distance along the direction and across it; nullopt when `to` does not lie that way.
std::optional<std::pair<double, double>> measure(const QRectF &from, const QRectF &to, SpatialNavigator::Direction d,
                                                 bool strict)
{
    using D = SpatialNavigator::Direction;
    const bool horizontal = d == D::Left || d == D::Right;
    double along = 0;
    if (strict) {
        constexpr double slack = 1.0;
        switch (d) {
        case D::Right:
            along = to.left() - from.right();
            break;
        case D::Left:
            along = from.left() - to.right();
            break;
        case D::Down:
            along = to.top() - from.bottom();
            break;
        case D::Up:
            along = from.top() - to.bottom();
            break;
        }
        if (along < -slack)
            return std::nullopt;
        along = std::max(0.0, along);
    } else {
        switch (d) {
        case D::Right:
            along = to.center().x() - from.center().x();
            break;
        case D::Left:
            along = from.center().x() - to.center().x();
            break;
        case D::Down:
            along = to.center().y() - from.center().y();
            break;
        case D::Up:
            along = from.center().y() - to.center().y();
            break;
        }
        if (along <= 0)
            return std::nullopt;
    }
    double across = 0;
    if (horizontal) {
        if (to.bottom() < from.top())
            across = from.top() - to.bottom();
        else if (to.top() > from.bottom())
            across = to.top() - from.bottom();
    } else {
        if (to.right() < from.left())
            across = from.left() - to.right();
        else if (to.left() > from.right())
            across = to.left() - from.right();
    }
    return std::make_pair(along, across);
}

// Flickable, ListView, GridView and the Flickable inside a ScrollView.
bool isFlickable(const QQuickItem *item)
{
    return item->inherits("QQuickFlickable");
}

// Views that scroll their children; they get no arrow keys from a child, the arrows move focus.
bool isScrollingView(const QQuickItem *item)
{
    return isFlickable(item) || item->inherits("QQuickScrollView");
}

// The flickables around `item`, innermost first.
QList<QQuickItem *> flickablesAround(const QQuickItem *item)
{
    QList<QQuickItem *> out;
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (isFlickable(p))
            out.append(p);
    }
    return out;
}

// A control scrolled out of its view is reached only from inside that view: from outside, a
// view is entered where it shows.
bool scrolledAway(const QQuickItem *candidate, const QQuickItem *from)
{
    const QRectF r = sceneRect(candidate);
    for (const QQuickItem *f : flickablesAround(candidate)) {
        if ((!from || !f->isAncestorOf(from)) && !sceneRect(f).intersects(r))
            return true;
    }
    return false;
}

// Where `candidate` shows to a user whose focus is on `from`: inside a view that `from` lies
// outside of, only the part the view does not clip counts. A cell half scrolled under a bar
// above its view does not lie on that bar's line.
QRectF shownRect(const QQuickItem *candidate, const QQuickItem *from)
{
    QRectF r = sceneRect(candidate);
    for (const QQuickItem *f : flickablesAround(candidate)) {
        if (!from || !f->isAncestorOf(from))
            r = r.intersected(sceneRect(f));
    }
    return r;
}

// The text of an enum property's value ("Horizontal", "FlowTopToBottom").
QByteArray enumKey(const QObject *object, const char *property)
{
    const QMetaObject *mo = object->metaObject();
    const int i = mo->indexOfProperty(property);
    if (i < 0)
        return {};
    const QMetaProperty p = mo->property(i);
    return p.isEnumType() ? QByteArray(p.enumerator().valueToKey(p.read(object).toInt())) : QByteArray();
}

// The list or grid view `item` is a delegate of (or lies in), with the delegate's index.
struct ViewCell
{
    QQuickItem *view = nullptr;
    int index = -1;
};

ViewCell viewCellOf(QQuickItem *item)
{
    for (QQuickItem *p = item; p && p->parentItem(); p = p->parentItem()) {
        QQuickItem *content = p->parentItem();
        QQuickItem *view = content->parentItem();
        if (!view || !view->inherits("QQuickItemView")
            || view->property("contentItem").value<QQuickItem *>() != content)
            continue;
        int index = -1;
        QMetaObject::invokeMethod(view, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, p->x() + p->width() / 2),
                                  Q_ARG(qreal, p->y() + p->height() / 2));
        return {view, index};
    }
    return {};
}

// The index an arrow leads to in a list or grid view, or -1 when the arrow leaves the view.
int steppedIndex(const ViewCell &cell, SpatialNavigator::Direction d)
{
    using D = SpatialNavigator::Direction;
    QQuickItem *view = cell.view;
    const int count = view->property("count").toInt();
    if (cell.index < 0 || count <= 0)
        return -1;
    const bool rtl = enumKey(view, "effectiveLayoutDirection") == "RightToLeft";
    const bool bottomUp = enumKey(view, "verticalLayoutDirection") == "BottomToTop";
    const int forwardH = d == D::Right ? 1 : d == D::Left ? -1 : 0;
    const int forwardV = d == D::Down ? 1 : d == D::Up ? -1 : 0;
    const int h = rtl ? -forwardH : forwardH;
    const int v = bottomUp ? -forwardV : forwardV;
    int step = 0;
    if (view->inherits("QQuickListView")) {
        step = enumKey(view, "orientation") == "Horizontal" ? h : v;
    } else if (view->inherits("QQuickGridView")) {
        const bool columnsFirst = enumKey(view, "flow") == "FlowTopToBottom";
        const double cellW = view->property("cellWidth").toDouble();
        const double cellH = view->property("cellHeight").toDouble();
        // Cells per line across the scrolling direction, as the grid lays them out.
        const int perLine = columnsFirst ? std::max(1, int(std::floor(view->height() / std::max(1.0, cellH))))
                                         : std::max(1, int(std::floor(view->width() / std::max(1.0, cellW))));
        const int along = columnsFirst ? h : v;  // to the next line
        const int within = columnsFirst ? v : h; // along the line
        if (within != 0) {
            const int next = cell.index + within;
            return next / perLine == cell.index / perLine && next >= 0 && next < count ? next : -1;
        }
        const int next = cell.index + along * perLine;
        if (next >= 0 && next < count)
            return next;
        // The last line may be short: go to its last cell.
        const int lastLine = (count - 1) / perLine;
        return along > 0 && cell.index / perLine < lastLine ? count - 1 : -1;
    }
    if (step == 0)
        return -1;
    const int next = cell.index + step;
    return next >= 0 && next < count ? next : -1;
}

// The control to focus in a delegate: itself, or its first focusable child.
QQuickItem *focusTargetIn(QQuickItem *delegate)
{
    if (!delegate)
        return nullptr;
    QList<QQuickItem *> controls;
    collect(delegate, controls, true);
    return controls.isEmpty() ? nullptr : controls.constFirst();
}

} // namespace

SpatialNavigator::~SpatialNavigator()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void SpatialNavigator::setWindow(QQuickWindow *window)
{
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
    Q_EMIT windowChanged();
}

QQuickItem *SpatialNavigator::findNext(QQuickWindow *window, QQuickItem *from, Direction direction,
                                       const QQuickItem *within)
{
    if (!window)
        return nullptr;
    QQuickItem *scope = from ? popupOf(from) : nullptr;
    if (!scope)
        scope = topPopup(window);
    QList<QQuickItem *> candidates;
    if (scope)
        collect(scope, candidates, false);
    else
        collect(window->contentItem(), candidates, true);
    candidates.removeAll(from);
    candidates.removeIf([from, within](const QQuickItem *c) {
        return (within && !within->isAncestorOf(c)) || scrolledAway(c, from);
    });
    if (candidates.isEmpty())
        return nullptr;
    if (from && from->isVisible() && !from->activeFocusOnTab()) {
        // Focus rests on a container (a page, a dialog): start with its first control.
        QList<QQuickItem *> inside;
        for (QQuickItem *c : std::as_const(candidates)) {
            if (from->isAncestorOf(c))
                inside.append(c);
        }
        if (!inside.isEmpty())
            candidates = inside;
        from = nullptr;
    }
    // A control hidden while it had the focus (a load-more button while its page loads) still
    // has its place: the arrows go on from there. A control hidden with its whole page has none.
    const bool hasPlace = from && (from->isVisible() || (from->parentItem() && from->parentItem()->isVisible()));
    if (!hasPlace) {
        // No focus yet: the control nearest the top left corner.
        QQuickItem *best = nullptr;
        double bestScore = std::numeric_limits<double>::max();
        for (QQuickItem *c : std::as_const(candidates)) {
            const QRectF r = sceneRect(c);
            const double score = r.top() * 4 + r.left();
            if (score < bestScore)
                bestScore = score, best = c;
        }
        return best;
    }
    const QRectF origin = sceneRect(from);
    const bool horizontal = direction == Direction::Left || direction == Direction::Right;
    // A scrolling view holding the focus is left only at its edge: a control of that view lying
    // the arrow's way, even one scrolled out of sight, beats a nearer one outside it (a bar drawn
    // over the view's top edge). Innermost view first, then the next one out, then the window.
    const auto nearestIn = [&](const QQuickItem *area, bool strict) -> QQuickItem * {
        QQuickItem *best = nullptr;
        double bestScore = std::numeric_limits<double>::max();
        for (QQuickItem *c : std::as_const(candidates)) {
            if (area && !area->isAncestorOf(c))
                continue;
            // A control that holds the focused one (a card around its button) is not a step away.
            if (from->isAncestorOf(c) || c->isAncestorOf(from))
                continue;
            const QRectF r = shownRect(c, from);
            const auto m = measure(origin, r, direction, strict);
            if (!m)
                continue;
            // Off-axis distance weighs more: a control straight ahead beats a nearer diagonal one.
            // Sideways, a control of the same line beats every other: Left and Right walk a bar
            // of buttons to its end before they drop to the page below it.
            const QPointF dc = r.center() - origin.center();
            const bool offLine = horizontal && m->second > 0;
            const double score = (offLine ? 1e6 : 0) + m->first + 3 * m->second
                                 + 0.001 * (dc.x() * dc.x() + dc.y() * dc.y());
            if (score < bestScore)
                bestScore = score, best = c;
        }
        return best;
    };
    // A pager's page is no such view: from its edge the arrows reach what lies beyond the pager
    // as they would on a page of its own.
    QList<const QQuickItem *> areas;
    for (const QQuickItem *f : flickablesAround(from)) {
        if (!f->property("paged").toBool())
            areas.append(f);
    }
    areas.append(nullptr);
    for (const bool strict : {true, false}) {
        for (const QQuickItem *area : std::as_const(areas)) {
            if (QQuickItem *best = nearestIn(area, strict))
                return best;
        }
    }
    return nullptr;
}

QList<QQuickItem *> SpatialNavigator::controls(QQuickWindow *window)
{
    QList<QQuickItem *> out;
    if (!window)
        return out;
    if (QQuickItem *popup = topPopup(window))
        collect(popup, out, false);
    else
        collect(window->contentItem(), out, true);
    return out;
}

QQuickItem *SpatialNavigator::topInputPopup(QQuickWindow *window)
{
    return window ? topPopup(window) : nullptr;
}

bool SpatialNavigator::closeTopPopup()
{
    if (!m_window)
        return false;
    QQuickItem *item = topPopup(m_window);
    QObject *popup = item ? item->parent() : nullptr;
    if (!popup)
        return false;
    // A dialog of Qt Quick Dialogs (the file and folder choosers) is rejected, so that whoever
    // waits for its answer hears "cancelled"; anything else is closed whatever its close policy:
    // Back always closes what lies on top.
    if (popup->inherits("QQuickDialog"))
        return QMetaObject::invokeMethod(popup, "reject");
    return QMetaObject::invokeMethod(popup, "close");
}

void SpatialNavigator::setAnimated(bool animated)
{
    if (m_animated == animated)
        return;
    m_animated = animated;
    Q_EMIT animatedChanged();
}

bool SpatialNavigator::move(Direction direction)
{
    if (!m_window)
        return false;
    // Measure from where the views will be: a scroll still running ends at once.
    finishScrolling();
    QQuickItem *from = m_window->activeFocusItem();
    QQuickItem *next = findNext(m_window, from, direction);
    if (from) {
        // In a list or grid the next cell may lie outside the view, maybe not even made yet: when
        // the arrow would leave the view although a cell follows, or would jump over cells not
        // made to one the view keeps (its current item), the view goes to the next cell.
        const ViewCell cell = viewCellOf(from);
        const bool leaves = cell.view && (!next || !cell.view->isAncestorOf(next));
        const int index = cell.view ? steppedIndex(cell, direction) : -1;
        const bool skips = !leaves && index >= 0 && [&] {
            const ViewCell reached = viewCellOf(next);
            return reached.view == cell.view && reached.index != index;
        }();
        if (leaves || skips) {
            if (index >= 0) {
                QQuickItem *delegate = nullptr;
                QMetaObject::invokeMethod(cell.view, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, delegate),
                                          Q_ARG(int, index));
                if (!delegate) {
                    constexpr int kContain = 4; // ItemView.Contain: the nearest edge
                    QMetaObject::invokeMethod(cell.view, "positionViewAtIndex", Q_ARG(int, index),
                                              Q_ARG(int, kContain));
                    QMetaObject::invokeMethod(cell.view, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, delegate),
                                              Q_ARG(int, index));
                }
                if (QQuickItem *target = focusTargetIn(delegate))
                    next = target;
            }
        }
    }
    if (!next)
        return false;
    next->forceActiveFocus(Qt::TabFocusReason);
    reveal(next);
    return true;
}

bool SpatialNavigator::moveInside(QQuickItem *scope, Direction direction)
{
    QQuickWindow *window = scope ? scope->window() : nullptr;
    if (!window)
        return false;
    finishScrolling();
    QQuickItem *next = findNext(window, window->activeFocusItem(), direction, scope);
    if (!next)
        return false;
    next->forceActiveFocus(Qt::TabFocusReason);
    reveal(next);
    return true;
}

bool SpatialNavigator::focusFirstControl(QQuickItem *scope)
{
    QQuickWindow *window = scope ? scope->window() : nullptr;
    if (!window || !scope->isVisible() || topPopup(window))
        return false;
    if (focusShowsIn(scope))
        return false;
    QQuickItem *first = findNext(window, scope, Direction::Down, scope);
    if (!first)
        return false;
    finishScrolling();
    first->forceActiveFocus(Qt::OtherFocusReason);
    reveal(first);
    return true;
}

bool SpatialNavigator::focusIsInside(QQuickItem *scope) const
{
    QQuickWindow *window = scope ? scope->window() : nullptr;
    QQuickItem *focused = window ? window->activeFocusItem() : nullptr;
    return focused && (focused == scope || scope->isAncestorOf(focused));
}

bool SpatialNavigator::focusShowsIn(QQuickItem *scope) const
{
    QQuickWindow *window = scope ? scope->window() : nullptr;
    QQuickItem *focused = window ? window->activeFocusItem() : nullptr;
    return focused && scope->isAncestorOf(focused) && focusable(focused);
}

bool SpatialNavigator::staysInside(QQuickItem *scope, Direction direction) const
{
    QQuickWindow *window = scope ? scope->window() : nullptr;
    QQuickItem *from = window ? window->activeFocusItem() : nullptr;
    if (!from || !scope->isAncestorOf(from))
        return false;
    const ViewCell cell = viewCellOf(from);
    if (cell.view && scope->isAncestorOf(cell.view) && steppedIndex(cell, direction) >= 0)
        return true;
    QQuickItem *next = findNext(window, from, direction);
    return next && scope->isAncestorOf(next);
}

void SpatialNavigator::reveal(QQuickItem *item)
{
    if (!item)
        return;
    // Innermost view first; an outer view sees the item where the inner scroll will leave it.
    QPointF innerShift;
    for (QQuickItem *view : flickablesAround(item)) {
        // A pager shows whole pages and is moved by its own controller only.
        if (view->property("paged").toBool())
            continue;
        const QRectF r = item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height())).translated(innerShift);
        const QPointF shift(scrollBy(view, r, Qt::Horizontal), scrollBy(view, r, Qt::Vertical));
        innerShift -= shift;
    }
}

double SpatialNavigator::scrollBy(QQuickItem *view, const QRectF &rect, Qt::Orientation orientation)
{
    const bool vertical = orientation == Qt::Vertical;
    const double size = vertical ? view->height() : view->width();
    const double start = vertical ? rect.top() : rect.left();
    const double end = vertical ? rect.bottom() : rect.right();
    // The nearest edge; a control larger than the view shows its start.
    double delta = 0;
    if (start < 0)
        delta = start;
    else if (end > size)
        delta = std::min(end - size, start);
    if (std::abs(delta) < 0.5)
        return 0;
    const char *property = vertical ? "contentY" : "contentX";
    const double origin = view->property(vertical ? "originY" : "originX").toDouble();
    const double extent = view->property(vertical ? "contentHeight" : "contentWidth").toDouble();
    const double before = view->property(vertical ? "topMargin" : "leftMargin").toDouble();
    const double after = view->property(vertical ? "bottomMargin" : "rightMargin").toDouble();
    const double position = view->property(property).toDouble();
    const double lowest = origin - before;
    const double highest = std::max(lowest, origin + extent + after - size);
    const double target = std::clamp(position + delta, lowest, highest);
    if (std::abs(target - position) < 0.5)
        return 0;
    if (m_animated) {
        auto *animation = new QPropertyAnimation(view, property, view);
        animation->setDuration(200);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setStartValue(position);
        animation->setEndValue(target);
        m_scrolls.append(animation);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        view->setProperty(property, target);
    }
    return target - position;
}

bool SpatialNavigator::scrolling() const
{
    return std::any_of(m_scrolls.begin(), m_scrolls.end(), [](const QPointer<QPropertyAnimation> &a) {
        return a && a->state() == QAbstractAnimation::Running;
    });
}

void SpatialNavigator::finishScrolling()
{
    const auto running = std::exchange(m_scrolls, {});
    for (const QPointer<QPropertyAnimation> &animation : running) {
        if (!animation || animation->state() != QAbstractAnimation::Running)
            continue;
        QObject *view = animation->targetObject();
        const QByteArray property = animation->propertyName();
        const QVariant end = animation->endValue();
        animation->stop(); // deletes it
        if (view)
            view->setProperty(property.constData(), end);
    }
}

bool SpatialNavigator::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    std::optional<Direction> direction;
    switch (key->key()) {
    case Qt::Key_Left:
        direction = Direction::Left;
        break;
    case Qt::Key_Right:
        direction = Direction::Right;
        break;
    case Qt::Key_Up:
        direction = Direction::Up;
        break;
    case Qt::Key_Down:
        direction = Direction::Down;
        break;
    default:
        break;
    }
    if (!direction || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QObject::eventFilter(watched, event);
    // Deliver first, from the focused item up its parents as the window would; only a press that
    // no item took moves focus. A popup takes every key it gets, so delivery stops below it.
    // Scrolling views around the focused item get nothing: they would scroll, or move their
    // current index, and leave focus where it was.
    finishScrolling();
    QQuickItem *focused = m_window->activeFocusItem();
    bool taken = false;
    for (QQuickItem *item = focused; item && !taken; item = item->parentItem()) {
        if (item->inherits("QQuickPopupItem") || isOverlay(item))
            break;
        if (item != focused && isScrollingView(item))
            continue;
        key->setAccepted(true);
        QCoreApplication::sendEvent(item, key);
        taken = key->isAccepted();
    }
    if (!taken)
        move(*direction);
    else if (m_window && m_window->activeFocusItem() != focused)
        reveal(m_window->activeFocusItem()); // a control moved focus itself (a text field's Down)
    return true;
}
