/*
 * Ties the awake screen, the brightness and full screen to the life of one object: setUp() takes
 * the wake lock, and the destructor undoes all three. It also passes the gesture layer's lock on
 * as its own property.
 */
#include "player/controls/playercontrolsoverlaystate.h"

#include "core/i18n/translate.h"

using namespace Qt::StringLiterals;

PlayerControlsOverlayState::PlayerControlsOverlayState(QObject *parent)
    : QObject(parent)
{
}

PlayerControlsOverlayState::~PlayerControlsOverlayState()
{
    // Leaving a player ends what its gestures changed: the awake screen, the brightness and
    // full screen.
    m_wakeLock.release();
    // An overlay that was never completed leaves brightness and window alone. The QPointers read
    // null if a service went first.
    if (m_setUp) {
        if (m_brightness)
            m_brightness->resetBrightness();
        if (m_fullScreen)
            m_fullScreen->exitFullScreen();
    }
    disconnect(m_lockWatch);
}

void PlayerControlsOverlayState::setUp()
{
    if (m_setUp)
        return;
    m_setUp = true;
    m_wakeLock.acquire(translate(u"wake_lock_reason"_s));
}

void PlayerControlsOverlayState::setGestureLayer(KPlayerGestureLayerState *layer)
{
    if (m_layer == layer)
        return;
    // Read before m_layer changes, so that swapping an unlocked layer for a locked one, which
    // fires no lockedChanged, is still announced.
    const bool wasLocked = isLocked();
    disconnect(m_lockWatch);
    m_layer = layer;
    if (layer)
        m_lockWatch = connect(layer, &KPlayerGestureLayerState::lockedChanged, this,
                              &PlayerControlsOverlayState::isLockedChanged);
    Q_EMIT gestureLayerChanged();
    if (wasLocked != isLocked())
        Q_EMIT isLockedChanged();
}

void PlayerControlsOverlayState::setFullScreen(FullScreenManager *manager)
{
    if (m_fullScreen == manager)
        return;
    m_fullScreen = manager;
    Q_EMIT servicesChanged();
}

void PlayerControlsOverlayState::setBrightness(ScreenBrightnessService *service)
{
    if (m_brightness == service)
        return;
    m_brightness = service;
    Q_EMIT servicesChanged();
}
