/*
 * Watches a window's key presses and turns plain arrow presses that no item wants into focus
 * moves. eventFilter() offers the press to the focused item and its parents, then move() asks
 * findNext() for a target and focuses it. findNext() gathers candidates from one scope, a popup or
 * the window's content, and scores their scene rectangles with measure(). The item tree is read
 * afresh on each search, so no cached list can go stale.
 */
#include "ui/spatialnavigator.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>

#include <functional>
#include <limits>
#include <optional>

namespace {

// Matched by class name, since the overlay's C++ class is not part of Qt's public API.
bool isOverlay(const QQuickItem *item)
{
    return item->inherits("QQuickOverlay");
}

bool focusable(const QQuickItem *item)
{
    return item->activeFocusOnTab() && item->isVisible() && item->isEnabled() && item->width() > 0
        && item->height() > 0;
}

// Adds an item before its descendants, so a focusable card and the button inside it both become
// candidates. An invisible item ends its whole branch.
void collect(QQuickItem *item, QList<QQuickItem *> &out, bool skipOverlay)
{
    if (!item->isVisible())
        return;
    // Keeps the contents of the overlay out of a search through the window's own content.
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

// The topmost visible popup item, or nullptr.
QQuickItem *topPopup(QQuickWindow *window)
{
    QQuickItem *root = window->contentItem();
    QQuickItem *overlay = nullptr;
    // Depth first; once an overlay is found, the remaining calls return at once.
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
        // The QObject parent, not the visual one: the visual parent is the overlay, while this is
        // the popup that has the `modal` and `focus` properties.
        const QObject *popup = c->parent();
        const bool takesInput = popup && (popup->property("modal").toBool() || popup->property("focus").toBool());
        // With equal z the later sibling wins, as it is painted on top.
        if (takesInput && (!top || c->z() >= top->z()))
            top = c;
    }
    return top;
}

// Scene coordinates make items with different parents comparable.
QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Distance along the direction and across it; nullopt when `to` does not lie that way.
std::optional<std::pair<double, double>> measure(const QRectF &from, const QRectF &to,
                                                 SpatialNavigator::Direction d, bool strict)
{
    using D = SpatialNavigator::Direction;
    const bool horizontal = d == D::Left || d == D::Right;
    double along = 0;
    // The strict test measures from edge to edge and forgives an overlap of up to 1. Going right
    // from an edge at 100, a control starting at 99.5 counts as distance 0, while one starting at
    // 98 is rejected.
    if (strict) {
        constexpr double slack = 1.0;
        switch (d) {
        case D::Right: along = to.left() - from.right(); break;
        case D::Left: along = from.left() - to.right(); break;
        case D::Down: along = to.top() - from.bottom(); break;
        case D::Up: along = from.top() - to.bottom(); break;
        }
        if (along < -slack)
            return std::nullopt;
        along = std::max(0.0, along);
    } else {
        // The loose test compares centres only, so it also accepts controls that overlap the
        // origin.
        switch (d) {
        case D::Right: along = to.center().x() - from.center().x(); break;
        case D::Left: along = from.center().x() - to.center().x(); break;
        case D::Down: along = to.center().y() - from.center().y(); break;
        case D::Up: along = from.center().y() - to.center().y(); break;
        }
        if (along <= 0)
            return std::nullopt;
    }
    // Stays 0 while the two spans overlap on the other axis. Going right from a control spanning 0
    // to 40 vertically, one spanning 60 to 100 is 20 across.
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

QQuickItem *SpatialNavigator::findNext(QQuickWindow *window, QQuickItem *from, Direction direction)
{
    if (!window)
        return nullptr;
    // The popup that holds the focus comes first, even if another lies above it; without one, the
    // topmost popup that takes input is searched.
    QQuickItem *scope = from ? popupOf(from) : nullptr;
    if (!scope)
        scope = topPopup(window);
    QList<QQuickItem *> candidates;
    if (scope)
        collect(scope, candidates, false);
    else
        collect(window->contentItem(), candidates, true);
    candidates.removeAll(from);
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
        // Clearing `from` leads into the top-left choice below, where the direction plays no part.
        // If the container has no candidates inside, the whole scope is used.
        from = nullptr;
    }
    if (!from || !from->isVisible()) {
        // No focus yet: the control nearest the top left corner.
        QQuickItem *best = nullptr;
        double bestScore = std::numeric_limits<double>::max();
        for (QQuickItem *c : std::as_const(candidates)) {
            const QRectF r = sceneRect(c);
            // Height in the window counts four times as much as the left position: top 10, left
            // 200 scores 240 and beats top 70, left 0 with 280.
            const double score = r.top() * 4 + r.left();
            if (score < bestScore)
                bestScore = score, best = c;
        }
        return best;
    }
    const QRectF origin = sceneRect(from);
    // The loose pass runs only when the strict one finds nothing, so a cleanly separated control
    // is preferred.
    for (const bool strict : {true, false}) {
        QQuickItem *best = nullptr;
        double bestScore = std::numeric_limits<double>::max();
        for (QQuickItem *c : std::as_const(candidates)) {
            // A control that holds the focused one (a card around its button) is not a step away.
            if (from->isAncestorOf(c) || c->isAncestorOf(from))
                continue;
            const QRectF r = sceneRect(c);
            const auto m = measure(origin, r, direction, strict);
            if (!m)
                continue;
            // Off-axis distance weighs more: a control straight ahead beats a nearer diagonal one.
            const QPointF dc = r.center() - origin.center();
            // A control 100 ahead, with centres 140 apart, scores 119.6. One 40 ahead and 30
            // across, with centres 80 and 70 apart, scores 40 + 90 + 11.3 = 141.3 and loses. The
            // squared term is small nearby but adds 1000 at a centre distance of 1000.
            const double score = m->first + 3 * m->second + 0.001 * (dc.x() * dc.x() + dc.y() * dc.y());
            if (score < bestScore)
                bestScore = score, best = c;
        }
        if (best)
            return best;
    }
    return nullptr;
}

bool SpatialNavigator::closeTopPopup()
{
    if (!m_window)
        return false;
    QQuickItem *item = topPopup(m_window);
    QObject *popup = item ? item->parent() : nullptr;
    if (!popup)
        return false;
    // close() whatever the popup's close policy: Back always closes what lies on top.
    return QMetaObject::invokeMethod(popup, "close");
}

bool SpatialNavigator::move(Direction direction)
{
    if (!m_window)
        return false;
    QQuickItem *next = findNext(m_window, m_window->activeFocusItem(), direction);
    if (!next)
        return false;
    // The Tab reason makes Qt Quick Controls treat this as keyboard focus, which sets their
    // visualFocus.
    next->forceActiveFocus(Qt::TabFocusReason);
    return true;
}

bool SpatialNavigator::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    std::optional<Direction> direction;
    switch (key->key()) {
    case Qt::Key_Left: direction = Direction::Left; break;
    case Qt::Key_Right: direction = Direction::Right; break;
    case Qt::Key_Up: direction = Direction::Up; break;
    case Qt::Key_Down: direction = Direction::Down; break;
    default: break;
    }
    // Arrows on the numeric keypad carry KeypadModifier and still count; with Shift, Ctrl or
    // another modifier the press takes its normal way.
    if (!direction || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QObject::eventFilter(watched, event);
    // Deliver first, from the focused item up its parents as the window would; only a press that
    // no item took moves focus. A popup takes every key it gets, so delivery stops below it.
    bool taken = false;
    for (QQuickItem *item = m_window->activeFocusItem(); item && !taken; item = item->parentItem()) {
        if (item->inherits("QQuickPopupItem") || isOverlay(item))
            break;
        // The event is reused for each item, so a refusal by the previous one must be reset before
        // the next delivery.
        key->setAccepted(true);
        QCoreApplication::sendEvent(item, key);
        taken = key->isAccepted();
    }
    if (!taken)
        move(*direction);
    // The items have already had the press, so the window must not deliver it again, even when
    // focus did not move.
    return true;
}
