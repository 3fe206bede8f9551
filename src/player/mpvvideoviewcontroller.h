#pragma once

#include "player/mpvcontroller.h"

#include <QObject>

#include <memory>

// Binds one mpv player to the video items that show it. The player decodes without a video output
// of its own until an item attaches a render context; then it switches to mpv's render API.
class MpvVideoViewController : public QObject
{
    Q_OBJECT
public:
    MpvVideoViewController(MpvController *controller, bool hardwareAcceleration, QObject *parent = nullptr);

    std::shared_ptr<MpvCore> core() const { return m_core; }
    bool hardwareAcceleration() const { return m_hardware; }

    // Called by a renderer (on any thread) right after its render context was created or before
    // it is freed; both are asynchronous so a render thread never waits on the core.
    static void attachOutput(MpvCore *core);
    static void detachOutput(MpvCore *core);

private:
    std::shared_ptr<MpvCore> m_core;
    bool m_hardware;
};
