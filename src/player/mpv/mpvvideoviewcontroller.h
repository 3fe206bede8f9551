#pragma once

#include "player/api/kwaiters.h"
#include "player/mpv/mpvcontroller.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>

// Binds one mpv player to the video items that show it. The player decodes without a video output
// of its own until an item attaches a render context; then it switches to mpv's render API.
// Items that are about to show the player say so, and an open waits for their render context, so
// the first frame of a file already goes to the picture.
class MpvVideoViewController : public QObject
{
    Q_OBJECT
public:
    MpvVideoViewController(MpvController *controller, bool hardwareAcceleration, QObject *parent = nullptr);
    ~MpvVideoViewController() override;

    std::shared_ptr<MpvCore> core() const { return m_core; }
    bool hardwareAcceleration() const { return m_hardware; }

    // Called by a renderer (on any thread) right after its render context was created or before
    // it is freed; both are asynchronous so a render thread never waits on the core.
    static void attachOutput(MpvCore *core);
    static void detachOutput(MpvCore *core);

    // A render context is the player's video output now.
    bool hasOutput() const { return m_core->outputs() > 0; }
    // Items on screen that will create a render context (UI thread).
    void addSurface();
    void removeSurface();
    bool isOutputComing() const { return m_surfaces > 0 && !hasOutput(); }
    // Completes once the output is there (true), when no item is coming any more or after
    // `timeout` (false); at once when nothing is coming.
    QCoro::Task<bool> waitForOutput(std::chrono::milliseconds timeout);

    // The player stopped: the pictures show black, and once the next file starts they wait for
    // its first new frame (mpv would redraw the stopped file's last one until then).
    void clearPicture();
    void resumePicture();
    bool isPictureCleared() const { return m_pictureCleared; }

Q_SIGNALS:
    void outputChanged();
    // isPictureCleared() changed.
    void pictureClearedChanged();

private:
    void onOutputChanged();

    std::shared_ptr<MpvCore> m_core;
    bool m_hardware;
    int m_surfaces = 0;
    bool m_pictureCleared = false;
    KWaiters<bool> m_outputWaiters{false};
};
