#pragma once

#include "player/kplayer.h"
#include "player/kplayerselector.h"
#include "player/api/playerclock.h"
#include "ui/shell/fullscreenmanager.h"
#include "ui/theme/screenbrightnessservice.h"

#include <QHash>
#include <QJSValue>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QKeyEvent;

// Which level the player's indicator shows.
namespace KPlayerGestureType {
Q_NAMESPACE
QML_ELEMENT
enum Type { None, Volume, Brightness };
Q_ENUM_NS(Type)
} // namespace KPlayerGestureType

// The gesture area of the player controls and their state: whether the bars show (and their
// 3 s auto-hide), the lock, the level indicator, pointer gestures (tap, double tap, long press,
// horizontal and vertical drags), the desktop mouse and the keyboard and remote keys of the whole
// application while it exists. The bars the page supplies are its children. Times come from
// `clock` (the system clock unless a test sets a manual one).
//
// Keys: with the bars hidden, Left and Right seek (showing the position), Up and Down step the
// volume, Space, Enter and Select play or pause and bring up the bars. With the bars shown the
// arrows are theirs: the first takes the focus into them, the next move it through them. The
// bars stay while one of their controls has the focus or a popup is open, and go 3 s after the
// last key otherwise; Back with the focus in them hides them.
class KPlayerGestureLayerState : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KPlayer *player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(FullScreenManager *fullScreen READ fullScreen WRITE setFullScreen NOTIFY fullScreenChanged)
    Q_PROPERTY(ScreenBrightnessService *brightness READ brightness WRITE setBrightness NOTIFY brightnessChanged)
    Q_PROPERTY(PlayerClock *clock READ clock WRITE setClock NOTIFY clockChanged)
    // (key event {key, modifiers, text, isAutoRepeat}, controls visible) → true when it took the key.
    Q_PROPERTY(QJSValue keyHook READ keyHook WRITE setKeyHook NOTIFY keyHookChanged)
    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY controlsVisibleChanged)
    Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)
    Q_PROPERTY(int indicatorType READ indicatorType NOTIFY indicatorChanged)
    Q_PROPERTY(double indicatorValue READ indicatorValue NOTIFY indicatorChanged)
    // The player's speed, changed only when the speed itself changes.
    Q_PROPERTY(double speed READ speed NOTIFY speedChanged)
    // The control an arrow key reaches first while the bars show and none of them has the focus
    // (the play button); the top-left control of the bars when unset.
    Q_PROPERTY(QQuickItem *focusEntry READ focusEntry WRITE setFocusEntry NOTIFY focusEntryChanged)
    // The position shown for 2 s after a seek by key while the bars are hidden.
    Q_PROPERTY(bool positionIndicatorVisible READ positionIndicatorVisible NOTIFY positionIndicatorChanged)
public:
    static constexpr qint64 kHideDelayMs = 3000;
    static constexpr qint64 kIndicatorMs = 2000;
    static constexpr qint64 kSeekStepMs = 10000;
    static constexpr double kVolumeStep = 1;
    static constexpr double kBrightnessStep = 1;
    static constexpr double kLongPressSpeed = 3.0;
    static constexpr qint64 kKeyGateMs = 500;
    static constexpr qint64 kLongPressMs = 500;
    static constexpr qint64 kDoubleTapMs = 300;
    static constexpr qint64 kHorizontalDragThrottleMs = 100;
    static constexpr qint64 kVerticalDragThrottleMs = 50;
    static constexpr qint64 kMouseThrottleMs = 200;
    static constexpr qint64 kHoldCheckMs = 250;

    explicit KPlayerGestureLayerState(QQuickItem *parent = nullptr);
    ~KPlayerGestureLayerState() override;

    KPlayer *player() const { return m_player; }
    void setPlayer(KPlayer *player);
    FullScreenManager *fullScreen() const { return m_fullScreen; }
    void setFullScreen(FullScreenManager *manager);
    ScreenBrightnessService *brightness() const { return m_brightness; }
    void setBrightness(ScreenBrightnessService *service);
    PlayerClock *clock() const { return m_clock; }
    void setClock(PlayerClock *clock);
    QJSValue keyHook() const { return m_keyHook; }
    void setKeyHook(const QJSValue &hook);
    QQuickItem *focusEntry() const { return m_focusEntry; }
    void setFocusEntry(QQuickItem *item);

    bool controlsVisible() const { return m_controlsVisible; }
    bool locked() const { return m_locked; }
    int indicatorType() const { return m_indicatorType; }
    double indicatorValue() const { return m_indicatorValue; }
    double speed() const { return m_speed.selected(); }
    bool positionIndicatorVisible() const { return m_positionIndicatorVisible; }
    qint64 lastKeyTime() const { return m_lastKeyTime; }
    bool isMounted() const { return m_setUp; }

    Q_INVOKABLE void showControls();
    Q_INVOKABLE void hideControls();
    Q_INVOKABLE void restartHideTimer();
    // What a tap does: shows hidden controls, hides shown ones.
    Q_INVOKABLE void toggleControls();
    Q_INVOKABLE void toggleLock();

    // Seeks by `deltaMs` within 0..duration; nothing while the duration is 0.
    Q_INVOKABLE void seekBy(qint64 deltaMs);
    Q_INVOKABLE void stepVolume(double step);
    Q_INVOKABLE void stepBrightness(double step);
    Q_INVOKABLE void showIndicator(int type, double value);
    Q_INVOKABLE void showPositionIndicator();
    Q_INVOKABLE void toggleFullScreen();

    // The recognised pointer gestures; mouse and touch input end here too.
    Q_INVOKABLE void tap();
    Q_INVOKABLE void doubleTap();
    Q_INVOKABLE void longPressStart();
    Q_INVOKABLE void longPressEnd();
    Q_INVOKABLE void horizontalDragUpdate(double dx);
    // `localX` in the layer's coordinates; `dy` positive downwards.
    Q_INVOKABLE void verticalDragUpdate(double localX, double dy);
    // Pointer entry or hover movement over the layer.
    Q_INVOKABLE void mouseActivity();

    // Every key event of the application reaches this while the layer exists. Answers true when
    // the event must go no further (Escape that left full screen).
    bool onKeyEvent(QKeyEvent *event);
    // The key table; answers true for a consumed key (Escape that left full screen, an arrow
    // that took the focus into the shown bars).
    bool handlePlayerKey(QKeyEvent *event);

Q_SIGNALS:
    void playerChanged();
    void fullScreenChanged();
    void brightnessChanged();
    void clockChanged();
    void keyHookChanged();
    void controlsVisibleChanged();
    void lockedChanged();
    void indicatorChanged();
    void speedChanged();
    void focusEntryChanged();
    void positionIndicatorChanged();

protected:
    void componentComplete() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;
    void hoverEnterEvent(QHoverEvent *event) override;
    void hoverMoveEvent(QHoverEvent *event) override;

private:
    enum class DragAxis { None, Horizontal, Vertical };

    // Player keys are left alone while a text field has focus or a popup takes input.
    bool keysBelongElsewhere() const;
    // A focused control (a bar button) takes Select, Enter and Space itself.
    bool controlHasFocus() const;
    // The keyboard focus is on a control of the bars (or the lock button).
    bool barHasFocus() const;
    // The bars stay while one of their controls has the focus or a popup (a track popover, a
    // drawer, a dialog) is open; the hide timer counts from when neither holds.
    bool barsHeld() const;
    // Focus goes to the first control of the shown bars; answers whether there was one.
    bool enterBars();
    // Back with the focus in the bars hides them (the page stays).
    bool backHidesBars(const QKeyEvent *event) const;
    // Looks every kHoldCheckMs whether the held bars are let go.
    void waitUntilLetGo();
    bool wouldLeaveFullScreen(const QKeyEvent *event) const;
    bool callKeyHook(const QKeyEvent *event);
    // Runs `action` unless `key` ran one less than `windowMs` ago.
    void throttle(const QString &key, qint64 windowMs, const std::function<void()> &action);
    void updateCursor();
    void cancelTimer(PlayerClock::TimerId &id);
    void resetPointer();

    QPointer<KPlayer> m_player;
    QPointer<FullScreenManager> m_fullScreen;
    QPointer<ScreenBrightnessService> m_brightness;
    QPointer<PlayerClock> m_clock;
    PlayerClock *m_ownClock = nullptr;
    QJSValue m_keyHook;
    QMetaObject::Connection m_fullScreenWatch;
    KPlayerSelector<double> m_speed;

    bool m_setUp = false;
    bool m_controlsVisible = false;
    bool m_locked = false;
    qint64 m_lastKeyTime = 0;
    int m_indicatorType = KPlayerGestureType::None;
    double m_indicatorValue = 0;
    PlayerClock::TimerId m_hideTimer = 0;
    PlayerClock::TimerId m_indicatorTimer = 0;
    bool m_positionIndicatorVisible = false;
    PlayerClock::TimerId m_positionIndicatorTimer = 0;
    QPointer<QQuickItem> m_focusEntry;
    QHash<QString, qint64> m_throttleUntil;

    // The pointer between press and release.
    bool m_pressed = false;
    QPointF m_pressPos;
    QPointF m_lastPos;
    DragAxis m_drag = DragAxis::None;
    bool m_longPressing = false;
    double m_speedBeforeLongPress = 1.0;
    bool m_secondTap = false;
    PlayerClock::TimerId m_longPressTimer = 0;
    PlayerClock::TimerId m_tapTimer = 0;
};
