/*
 * Turns mouse gestures and key presses into player actions, and decides when the control bars are
 * up. Button presses, drags and releases reach the item's own handlers, which sort them into tap,
 * double tap, long press and drag; keys and pointer moves come through an application-wide event
 * filter, ahead of the focused item. Both paths end in the same small steps for seeking, volume
 * and full screen. Delays run on m_clock, and a timer id is zeroed when it fires or is cancelled,
 * so a non-zero id means a pending timer. While m_locked is set, gestures and player keys rest,
 * but taps, the Menu key and pointer moves still work the bars.
 */
#include "player/controls/kplayergesturelayerstate.h"

#include "ui/focus/spatialnavigator.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QJSEngine>
#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Keys that act once per press: their auto-repeat is not a new action.
bool actsOncePerPress(int key)
{
    // A held Space acts on its first press and its repeats are dropped. Keys not listed, such as
    // the arrows, keep acting while held, paced by the time gate in onKeyEvent.
    switch (key) {
    case Qt::Key_Select:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_F:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

bool isActivationKey(int key)
{
    return key == Qt::Key_Select || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

// The smallest move in logical pixels that counts as a step of a drag.
constexpr double kGestureDragStepPx = 0.4;
// How far a second tap may land from the first and still make a double tap.
constexpr double kDoubleTapSlopPx = 100;

} // namespace

KPlayerGestureLayerState::KPlayerGestureLayerState(QQuickItem *parent)
    : QQuickItem(parent)
    , m_speed([](const KPlayer &p) { return p.value().speed(); }, [this](const double &) { Q_EMIT speedChanged(); })
{
    // The fallback clock, a child of this item: m_clock is set from the start, and
    // setClock(nullptr) returns to it.
    m_ownClock = new PlayerClock(this);
    m_clock = m_ownClock;
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptHoverEvents(true);
    // With touch declined here, Qt Quick offers a touch to the item as mouse events, so the mouse
    // handlers serve both.
    setAcceptTouchEvents(false);
    updateCursor();
}

KPlayerGestureLayerState::~KPlayerGestureLayerState()
{
    // Disposal: the key handler, the timers and the full-screen watcher go.
    m_setUp = false;
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    // The connected lambda reads members of this class, so it is cut before they are destroyed;
    // QObject's own destructor would do it only afterwards.
    disconnect(m_fullScreenWatch);
    if (m_clock) {
        for (PlayerClock::TimerId *id :
             {&m_hideTimer, &m_indicatorTimer, &m_positionIndicatorTimer, &m_longPressTimer, &m_tapTimer})
            m_clock->cancel(*id);
    }
}

void KPlayerGestureLayerState::componentComplete()
{
    QQuickItem::componentComplete();
    m_setUp = true;
    // Installed on the application, the filter needs no re-installing when the item changes
    // windows; eventFilter compares with window() each time.
    QCoreApplication::instance()->installEventFilter(this);
}

// The item is checked when it is used: enterBars searches for another control if this one is
// hidden or outside the layer.
void KPlayerGestureLayerState::setFocusEntry(QQuickItem *item)
{
    if (m_focusEntry == item)
        return;
    m_focusEntry = item;
    Q_EMIT focusEntryChanged();
}

void KPlayerGestureLayerState::setPlayer(KPlayer *player)
{
    if (m_player == player)
        return;
    m_player = player;
    // Moved to the new player before the signal, so that listeners find both switched.
    m_speed.setPlayer(player);
    Q_EMIT playerChanged();
}

void KPlayerGestureLayerState::setFullScreen(FullScreenManager *manager)
{
    if (m_fullScreen == manager)
        return;
    // One manager is watched at a time; otherwise a replaced one could still unlock the layer.
    disconnect(m_fullScreenWatch);
    m_fullScreen = manager;
    if (manager) {
        // Leaving full screen by any means (the window's own control included) unlocks.
        m_fullScreenWatch = connect(manager, &FullScreenManager::fullScreenChanged, this, [this](bool on) {
            if (!on && m_setUp && m_locked) {
                m_locked = false;
                Q_EMIT lockedChanged();
            }
        });
    }
    Q_EMIT fullScreenChanged();
}

void KPlayerGestureLayerState::setBrightness(ScreenBrightnessService *service)
{
    if (m_brightness == service)
        return;
    m_brightness = service;
    Q_EMIT brightnessChanged();
}

void KPlayerGestureLayerState::setClock(PlayerClock *clock)
{
    // Null means the own clock, because the code that starts timers uses m_clock without a check.
    if (!clock)
        clock = m_ownClock;
    if (m_clock == clock)
        return;
    // The pending ids belong to the old clock, so they must be cancelled there before m_clock
    // changes.
    for (PlayerClock::TimerId *id :
         {&m_hideTimer, &m_indicatorTimer, &m_positionIndicatorTimer, &m_longPressTimer, &m_tapTimer})
        cancelTimer(*id);
    m_clock = clock;
    // The stored deadlines are times of the old clock. A deadline of 90000 would block its action
    // for 90 seconds on a new clock that starts at 0.
    m_throttleUntil.clear();
    Q_EMIT clockChanged();
}

void KPlayerGestureLayerState::setKeyHook(const QJSValue &hook)
{
    m_keyHook = hook;
    Q_EMIT keyHookChanged();
}

// Can be called with nothing pending. The id is passed by reference so that the caller's member is
// zeroed too.
void KPlayerGestureLayerState::cancelTimer(PlayerClock::TimerId &id)
{
    if (id && m_clock)
        m_clock->cancel(id);
    id = 0;
}

// Also the way to keep bars up: when they are already shown it emits nothing and just starts the
// hide delay anew.
void KPlayerGestureLayerState::showControls()
{
    if (!m_setUp)
        return;
    if (!m_controlsVisible) {
        m_controlsVisible = true;
        updateCursor();
        Q_EMIT controlsVisibleChanged();
    }
    restartHideTimer();
}

void KPlayerGestureLayerState::restartHideTimer()
{
    // Cancelling first keeps a single hide timer, so the delay counts from the latest activity.
    cancelTimer(m_hideTimer);
    m_hideTimer = m_clock->singleShot(kHideDelayMs, this, [this] {
        m_hideTimer = 0;
        // Whether the bars are held is asked when the delay ends, not when it starts, so focus
        // gained in between counts.
        if (barsHeld())
            waitUntilLetGo();
        else
            hideControls();
    });
}

// Uses m_hideTimer for its polling as well, so restartHideTimer and hideControls end the polling
// by cancelling that one id.
void KPlayerGestureLayerState::waitUntilLetGo()
{
    // Held bars stay; the hide delay starts again once the focus or the popup lets them go. A
    // popup still counts while it fades out, so this looks again rather than waits for a signal.
    m_hideTimer = m_clock->singleShot(kHoldCheckMs, this, [this] {
        m_hideTimer = 0;
        if (barsHeld())
            waitUntilLetGo();
        else
            restartHideTimer();
    });
}

void KPlayerGestureLayerState::hideControls()
{
    cancelTimer(m_hideTimer);
    if (!m_setUp || !m_controlsVisible)
        return;
    m_controlsVisible = false;
    updateCursor();
    // A bar button about to go takes the focus with it: the layer keeps it for the keys.
    if (QQuickWindow *w = window()) {
        // Done before controlsVisibleChanged, so the focus has already left a bar when listeners
        // hide it. Focus outside the layer is not touched.
        QQuickItem *focused = w->activeFocusItem();
        if (focused && focused != this && isAncestorOf(focused))
            forceActiveFocus();
    }
    Q_EMIT controlsVisibleChanged();
}

void KPlayerGestureLayerState::toggleControls()
{
    if (m_controlsVisible)
        hideControls();
    else
        showControls();
}

void KPlayerGestureLayerState::toggleLock()
{
    m_locked = !m_locked;
    Q_EMIT lockedChanged();
    restartHideTimer();
}

void KPlayerGestureLayerState::seekBy(qint64 deltaMs)
{
    if (!m_player)
        return;
    const KPlayerValue &v = m_player->value();
    const qint64 duration = v.durationMs();
    // Without a known duration there is no range to clamp to, so nothing is sought.
    if (duration <= 0)
        return;
    // With a duration of 100000, a step of 10000 from 95000 lands on 100000, and a step of -10000
    // from 3000 lands on 0.
    const qint64 target = std::clamp<qint64>(v.positionMs() + deltaMs, 0, duration);
    m_player->seekTo(KDuration(target));
}

void KPlayerGestureLayerState::stepVolume(double step)
{
    if (!m_player)
        return;
    // The scale is 0 to 100. At either end the value stays put but the indicator still appears.
    const double value = std::clamp(m_player->value().volume() + step, 0.0, 100.0);
    m_player->setVolume(value);
    showIndicator(KPlayerGestureType::Volume, value);
}

void KPlayerGestureLayerState::stepBrightness(double step)
{
    if (!m_brightness)
        return;
    const double value = std::clamp(m_brightness->brightness() + step, 0.0, 100.0);
    m_brightness->setBrightness(value);
    showIndicator(KPlayerGestureType::Brightness, value);
}

void KPlayerGestureLayerState::showIndicator(int type, double value)
{
    // Volume and brightness share one indicator and one timer: a new value replaces the shown one
    // and gets the full time again.
    cancelTimer(m_indicatorTimer);
    if (!m_setUp)
        return;
    m_indicatorType = type;
    m_indicatorValue = std::clamp(value, 0.0, 100.0);
    Q_EMIT indicatorChanged();
    m_indicatorTimer = m_clock->singleShot(kIndicatorMs, this, [this] {
        m_indicatorTimer = 0;
        if (!m_setUp)
            return;
        m_indicatorType = KPlayerGestureType::None;
        Q_EMIT indicatorChanged();
    });
}

void KPlayerGestureLayerState::showPositionIndicator()
{
    cancelTimer(m_positionIndicatorTimer);
    if (!m_setUp)
        return;
    // Repeated seeks only extend the time; the signal is sent when the visibility changes.
    if (!m_positionIndicatorVisible) {
        m_positionIndicatorVisible = true;
        Q_EMIT positionIndicatorChanged();
    }
    m_positionIndicatorTimer = m_clock->singleShot(kIndicatorMs, this, [this] {
        m_positionIndicatorTimer = 0;
        if (!m_setUp || !m_positionIndicatorVisible)
            return;
        m_positionIndicatorVisible = false;
        Q_EMIT positionIndicatorChanged();
    });
}

void KPlayerGestureLayerState::toggleFullScreen()
{
    if (!m_fullScreen)
        return;
    if (m_fullScreen->isFullScreen())
        m_fullScreen->exitFullScreen();
    else
        m_fullScreen->enterFullScreen();
}

void KPlayerGestureLayerState::tap()
{
    toggleControls();
}

void KPlayerGestureLayerState::doubleTap()
{
    if (m_locked)
        return;
    toggleFullScreen();
}

void KPlayerGestureLayerState::longPressStart()
{
    // A second start during a long press would store kLongPressSpeed as the speed to go back to.
    if (m_locked || !m_player || m_longPressing)
        return;
    m_longPressing = true;
    // The speed chosen before comes back when the press ends.
    m_speedBeforeLongPress = m_player->value().speed();
    m_player->setSpeed(kLongPressSpeed);
}

void KPlayerGestureLayerState::longPressEnd()
{
    // Callers may end a press that never began. The lock is not checked, so locking during a long
    // press still brings the old speed back.
    if (!m_longPressing)
        return;
    m_longPressing = false;
    if (m_player)
        m_player->setSpeed(m_speedBeforeLongPress);
}

// Runs the first call at once and drops, rather than queues, later ones with the same key inside
// the window. With a window of 100, a call at 1000 runs, one at 1050 is dropped and one at 1100
// runs. Each key has its own window.
void KPlayerGestureLayerState::throttle(const QString &key, qint64 windowMs, const std::function<void()> &action)
{
    const qint64 now = m_clock->now();
    const auto it = m_throttleUntil.constFind(key);
    if (it != m_throttleUntil.cend() && now < *it)
        return;
    m_throttleUntil.insert(key, now + windowMs);
    action();
}

void KPlayerGestureLayerState::horizontalDragUpdate(double dx)
{
    if (m_locked || !m_player || m_player->value().durationMs() <= 0)
        return;
    // dx is the move since the last mouse event, and only its direction counts once it reaches the
    // threshold: 1 px and 12 px both give one kSeekStepMs, 0.3 px gives none.
    throttle(u"k_player_view_horizontal_drag"_s, kHorizontalDragThrottleMs, [this, dx] {
        if (dx >= kGestureDragStepPx)
            seekBy(kSeekStepMs);
        else if (dx <= -kGestureDragStepPx)
            seekBy(-kSeekStepMs);
    });
}

void KPlayerGestureLayerState::verticalDragUpdate(double localX, double dy)
{
    if (m_locked)
        return;
    throttle(u"k_player_view_vertical_drag"_s, kVerticalDragThrottleMs, [this, localX, dy] {
        if (!m_setUp || width() <= 0)
            return;
        // y grows downwards, so a negative dy is an upward move and raises the value.
        double step = 0;
        if (dy <= -kGestureDragStepPx)
            step = 1;
        else if (dy >= kGestureDragStepPx)
            step = -1;
        if (step == 0)
            return;
        // The half is taken from where the pointer is now, not from where the press began. At a
        // width of 800, x = 400 sets the volume and x = 399 the brightness.
        if (localX >= width() / 2)
            stepVolume(step * kVolumeStep);
        else
            stepBrightness(step * kBrightnessStep);
    });
}

void KPlayerGestureLayerState::mouseActivity()
{
    if (!m_setUp)
        return;
    // Hidden bars come up on the first move. Once shown, the frequent moves only need to renew the
    // hide delay now and then.
    if (!m_controlsVisible)
        showControls();
    else
        throttle(u"player_desktop_mouse_activity"_s, kMouseThrottleMs, [this] { showControls(); });
}

void KPlayerGestureLayerState::updateCursor()
{
    // The pointer disappears with the bars, so this has to run after each change of
    // m_controlsVisible.
    setCursor(m_controlsVisible ? QCursor(Qt::ArrowCursor) : QCursor(Qt::BlankCursor));
}

bool KPlayerGestureLayerState::keysBelongElsewhere() const
{
    QQuickWindow *w = window();
    if (!w)
        return true;
    if (SpatialNavigator::topInputPopup(w))
        return true;
    QQuickItem *focused = w->activeFocusItem();
    // Text inputs set this flag: a space or an F typed into one stays text and does not reach the
    // player.
    return focused && (focused->flags() & QQuickItem::ItemAcceptsInputMethod);
}

// Looks at the whole window for a focused tab stop, whereas barHasFocus takes any visible item,
// tab stop or not, but only inside this layer.
bool KPlayerGestureLayerState::controlHasFocus() const
{
    QQuickWindow *w = window();
    QQuickItem *focused = w ? w->activeFocusItem() : nullptr;
    return focused && focused != this && focused->activeFocusOnTab() && focused->isVisible();
}

bool KPlayerGestureLayerState::barHasFocus() const
{
    QQuickWindow *w = window();
    QQuickItem *focused = w ? w->activeFocusItem() : nullptr;
    return focused && focused != this && isAncestorOf(focused) && focused->isVisible();
}

bool KPlayerGestureLayerState::barsHeld() const
{
    QQuickWindow *w = window();
    return barHasFocus() || (w && SpatialNavigator::topInputPopup(w));
}

bool KPlayerGestureLayerState::enterBars()
{
    QQuickWindow *w = window();
    if (!w || !m_controlsVisible)
        return false;
    QQuickItem *target = m_focusEntry;
    if (!target || !target->isVisible() || !isAncestorOf(target))
        target = SpatialNavigator::findNext(w, nullptr, SpatialNavigator::Direction::Down, this);
    if (!target)
        return false;
    target->forceActiveFocus(Qt::TabFocusReason);
    // Taking the focus can fail. The result travels up to eventFilter, so the arrow is swallowed
    // only when the focus arrived.
    return target->hasActiveFocus();
}

// Asked for the ShortcutOverride and again for the key press that follows, so it must stay free of
// side effects.
bool KPlayerGestureLayerState::backHidesBars(const QKeyEvent *event) const
{
    const int key = event->key();
    return (key == Qt::Key_Escape || key == Qt::Key_Back) && event->modifiers() == Qt::NoModifier
           && !event->isAutoRepeat() && !m_locked && m_controlsVisible && barHasFocus() && !keysBelongElsewhere();
}

bool KPlayerGestureLayerState::callKeyHook(const QKeyEvent *event)
{
    if (!m_keyHook.isCallable())
        return false;
    // An item without a QML engine cannot build the argument object; the key then counts as not
    // handled by the hook.
    QJSEngine *engine = qjsEngine(this);
    if (!engine)
        return false;
    QJSValue info = engine->newObject();
    info.setProperty(u"key"_s, event->key());
    info.setProperty(u"modifiers"_s, static_cast<int>(event->modifiers()));
    info.setProperty(u"text"_s, event->text());
    info.setProperty(u"isAutoRepeat"_s, event->isAutoRepeat());
    const QJSValue answer = m_keyHook.call({info, QJSValue(m_controlsVisible)});
    return answer.toBool();
}

// The result is that of the event filter: true swallows the key, false lets it go on to the window
// even if it has already acted here.
bool KPlayerGestureLayerState::onKeyEvent(QKeyEvent *event)
{
    // Keys act on their press; a release is nobody's action.
    if (!m_setUp || event->type() != QEvent::KeyPress)
        return false;
    // Any key keeps shown bars up for another hide delay.
    if (m_controlsVisible)
        restartHideTimer();
    if (keysBelongElsewhere())
        return false;
    // Stands before the time gate and before handlePlayerKey. In full screen with the focus in a
    // bar, the first Escape hides the bars and the next one leaves full screen.
    if (backHidesBars(event)) {
        hideControls();
        return true;
    }
    const int key = event->key();
    // Tab walks the bars' controls: hidden bars come up for it.
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !m_locked && !m_controlsVisible)
        showControls();
    if (event->isAutoRepeat() && actsOncePerPress(key))
        return false;
    const qint64 now = m_clock->now();
    // Only a press that passes updates m_lastKeyTime, so a held arrow steps at the pace of the
    // gate; if dropped repeats counted too, they could keep it shut.
    if (now - m_lastKeyTime < kKeyGateMs)
        return false;
    m_lastKeyTime = now;
    // Comes before the lock check, so Menu brings up the bars of a locked layer too.
    if (key == Qt::Key_Menu) {
        toggleControls();
        return false;
    }
    if (m_locked)
        return false;
    // A true answer skips the player's own handling, but the key still goes on to the window.
    if (callKeyHook(event))
        return false;
    return handlePlayerKey(event);
}

// Returns true in two cases: an arrow moved the focus into the bars, or Escape left full screen.
bool KPlayerGestureLayerState::handlePlayerKey(QKeyEvent *event)
{
    if (!m_player)
        return false;
    const int key = event->key();
    if (isActivationKey(key)) {
        // A focused control gets the key itself; toggling here as well would make one press do two
        // things.
        if (!controlHasFocus()) {
            m_player->togglePlay();
            // The bars show the new state and where the video stands.
            showControls();
        }
        return false;
    }
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    if (arrow && m_controlsVisible) {
        // With the bars shown the arrows move through their controls: the navigator moves the
        // focus among them, and the first arrow takes it into them. They never seek or change
        // the volume then, also when no control could take the focus.
        if (barHasFocus())
            return false;
        // A successful entry uses up the arrow, so the same press does not go on to the control
        // just focused.
        return enterBars();
    }
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        seekBy(key == Qt::Key_Left ? -kSeekStepMs : kSeekStepMs);
        // The same duration check as in seekBy: no position is shown when nothing was sought.
        if (!m_controlsVisible && m_player->value().durationMs() > 0)
            showPositionIndicator();
        break;
    case Qt::Key_Up:
        stepVolume(kVolumeStep);
        break;
    case Qt::Key_Down:
        stepVolume(-kVolumeStep);
        break;
    case Qt::Key_F:
        toggleFullScreen();
        break;
    case Qt::Key_Escape:
        if (m_fullScreen && m_fullScreen->isFullScreen()) {
            m_fullScreen->exitFullScreen();
            // Leaving full screen is all this Escape does: the page stays.
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

// Mirrors the Escape case of handlePlayerKey. The two must agree, or Escape would be taken from
// the Back shortcut without leaving full screen.
bool KPlayerGestureLayerState::wouldLeaveFullScreen(const QKeyEvent *event) const
{
    return event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !event->isAutoRepeat() && !m_locked
           && m_fullScreen && m_fullScreen->isFullScreen() && !keysBelongElsewhere();
}

bool KPlayerGestureLayerState::eventFilter(QObject *watched, QEvent *event)
{
    QQuickWindow *w = window();
    if (!m_setUp || !w)
        return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // The application's Back shortcut also sits on Escape: in full screen, and while the
        // focus is in the bars, the key is ours.
        auto *item = qobject_cast<QQuickItem *>(watched);
        // The override may be sent to the window or to an item in it; those of other windows pass
        // by.
        const bool ours = watched == w || (item && item->window() == w);
        const auto *key = static_cast<QKeyEvent *>(event);
        // Accepting a ShortcutOverride makes Qt deliver the key as a normal press instead of
        // firing the shortcut, and that press then arrives in the case below.
        if (!ours || !(wouldLeaveFullScreen(key) || backHidesBars(key)))
            return false;
        // Taken here: an item without a key handler would ignore it again.
        event->accept();
        return true;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // The window passes a key on to its items and this filter sees both deliveries, so only
        // the window's own counts.
        if (watched != w)
            return false;
        return onKeyEvent(static_cast<QKeyEvent *>(event));
    case QEvent::MouseMove: {
        // Hover over the bars counts as much as hover over the picture.
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Moves with a button down are drags and belong to mouseMoveEvent.
        if (watched != w || mouse->buttons() != Qt::NoButton || !isVisible())
            return false;
        if (contains(mapFromScene(mouse->scenePosition())))
            mouseActivity();
        return false;
    }
    default:
        return false;
    }
}

void KPlayerGestureLayerState::hoverEnterEvent(QHoverEvent *event)
{
    // The pointer's own moves are followed in eventFilter, over the bars too. Hover that the
    // scene makes up when the layer appears under a resting pointer is no movement.
    event->accept();
}

void KPlayerGestureLayerState::hoverMoveEvent(QHoverEvent *event)
{
    event->accept();
}

// Leaves m_longPressing alone: callers must follow with longPressEnd, which also restores the
// speed.
void KPlayerGestureLayerState::resetPointer()
{
    m_pressed = false;
    m_drag = DragAxis::None;
    cancelTimer(m_longPressTimer);
}

void KPlayerGestureLayerState::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPointF pos = event->position();
    // Must come before the next lines, which clear the waiting tap and overwrite the first tap's
    // position. A second press 60 px across and 80 px down is exactly 100 px away and still
    // counts.
    m_secondTap = m_tapTimer != 0 && QLineF(pos, m_pressPos).length() <= kDoubleTapSlopPx;
    // Otherwise the waiting first tap would toggle the bars in the middle of a double tap.
    cancelTimer(m_tapTimer);
    m_pressed = true;
    m_pressPos = pos;
    m_lastPos = pos;
    m_drag = DragAxis::None;
    if (!m_locked) {
        m_longPressTimer = m_clock->singleShot(kLongPressMs, this, [this] {
            m_longPressTimer = 0;
            if (m_pressed && m_drag == DragAxis::None)
                longPressStart();
        });
    }
    event->accept();
}

void KPlayerGestureLayerState::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    const QPointF pos = event->position();
    // During a long press no axis is chosen, so a moving pointer neither seeks nor changes the
    // volume.
    if (m_drag == DragAxis::None && !m_longPressing) {
        const QPointF moved = pos - m_pressPos;
        const int slop = QGuiApplication::styleHints()->startDragDistance();
        if (std::abs(moved.x()) > slop || std::abs(moved.y()) > slop) {
            // The axis is fixed for the rest of the press. With a slop of 10, a move of (6, 11) is
            // vertical, and a tie such as (12, 12) is horizontal.
            m_drag = std::abs(moved.x()) >= std::abs(moved.y()) ? DragAxis::Horizontal : DragAxis::Vertical;
            cancelTimer(m_longPressTimer);
            m_secondTap = false;
        }
    }
    const QPointF delta = pos - m_lastPos;
    // Kept up to date before an axis is chosen too, so the first drag step covers one event's move
    // and not the whole way from the press.
    m_lastPos = pos;
    if (m_drag == DragAxis::Horizontal)
        horizontalDragUpdate(delta.x());
    else if (m_drag == DragAxis::Vertical)
        verticalDragUpdate(pos.x(), delta.y());
}

void KPlayerGestureLayerState::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    // Saved because resetPointer clears the axis that is still needed to tell a drag from a tap.
    const DragAxis drag = m_drag;
    resetPointer();
    event->accept();
    // The release of a long press ends here and never counts as a tap.
    if (m_longPressing) {
        longPressEnd();
        return;
    }
    if (drag != DragAxis::None)
        return;
    if (m_locked) {
        // Only the tap is there while locked: no double tap to wait for.
        tap();
        return;
    }
    if (m_secondTap) {
        m_secondTap = false;
        doubleTap();
        return;
    }
    // A tap waits to see whether a second one makes it a double tap.
    m_tapTimer = m_clock->singleShot(kDoubleTapMs, this, [this] {
        m_tapTimer = 0;
        tap();
    });
}

// When the mouse grab is lost no release follows, so the press ends here; otherwise the long-press
// speed would stay on. A tap already waiting is kept.
void KPlayerGestureLayerState::mouseUngrabEvent()
{
    resetPointer();
    longPressEnd();
}
