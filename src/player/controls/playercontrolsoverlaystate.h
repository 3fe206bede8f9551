#pragma once

#include "core/platform/screenwakelock.h"
#include "player/controls/kplayergesturelayerstate.h"
#include "ui/shell/fullscreenmanager.h"
#include "ui/theme/screenbrightnessservice.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

// The state of the controls overlay the video and live player pages lay over their player: the
// lock its page's back guard reads. While it exists the screen stays awake; when it goes, the
// screen brightness returns to the system's and the window leaves full screen.
class PlayerControlsOverlayState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(
        KPlayerGestureLayerState *gestureLayer READ gestureLayer WRITE setGestureLayer NOTIFY gestureLayerChanged)
    Q_PROPERTY(FullScreenManager *fullScreen READ fullScreen WRITE setFullScreen NOTIFY servicesChanged)
    Q_PROPERTY(ScreenBrightnessService *brightness READ brightness WRITE setBrightness NOTIFY servicesChanged)
    // The gesture layer's lock; false while there is no layer.
    Q_PROPERTY(bool isLocked READ isLocked NOTIFY isLockedChanged)
public:
    explicit PlayerControlsOverlayState(QObject *parent = nullptr);
    ~PlayerControlsOverlayState() override;

    KPlayerGestureLayerState *gestureLayer() const { return m_layer; }
    void setGestureLayer(KPlayerGestureLayerState *layer);
    FullScreenManager *fullScreen() const { return m_fullScreen; }
    void setFullScreen(FullScreenManager *manager);
    ScreenBrightnessService *brightness() const { return m_brightness; }
    void setBrightness(ScreenBrightnessService *service);

    bool isLocked() const { return m_layer && m_layer->locked(); }
    bool holdsWakeLock() const { return m_wakeLock.isHeld(); }

    // Set-up: the screen wake lock. QML runs it when the overlay is complete.
    void setUp();

    void classBegin() override {}
    void componentComplete() override { setUp(); }

Q_SIGNALS:
    void gestureLayerChanged();
    void servicesChanged();
    void isLockedChanged();

private:
    QPointer<KPlayerGestureLayerState> m_layer;
    QPointer<FullScreenManager> m_fullScreen;
    QPointer<ScreenBrightnessService> m_brightness;
    QMetaObject::Connection m_lockWatch;
    ScreenWakeLock m_wakeLock;
    bool m_setUp = false;
};
