/*
 * Switches an mpv player's video output to the render API and back as renderers come and go, and
 * lets an open wait for that output. Items count themselves as surfaces on the UI thread, while
 * renderers report through the core, whose listener queues onOutputChanged(). Waiters are answered
 * when the output is there, when no surface is left, on timeout or on destruction.
 */
#include "player/mpv/mpvvideoviewcontroller.h"

#include "core/platform/mpvlibrary.h"

#include <QMetaObject>
#include <QTimer>

#include <mpv/client.h>

MpvVideoViewController::MpvVideoViewController(MpvController *controller, bool hardwareAcceleration, QObject *parent)
    : QObject(parent)
    , m_core(controller->core())
    , m_hardware(hardwareAcceleration)
{
    controller->setPropertyNow("hwdec", hardwareAcceleration ? QStringLiteral("auto-safe") : QStringLiteral("no"));
    // Renderers report from their own thread; the controller hears of it on its own.
    m_core->setOutputListener([this] {
        QMetaObject::invokeMethod(this, &MpvVideoViewController::onOutputChanged, Qt::QueuedConnection);
    });
}

MpvVideoViewController::~MpvVideoViewController()
{
    // The listener captures this object and the shared core may outlive it, so it is removed
    // before the waiters are released.
    m_core->setOutputListener({});
    m_outputWaiters.resolve(false);
}

void MpvVideoViewController::attachOutput(MpvCore *core)
{
    const char *value = "libmpv";
    MpvLibrary::api().set_property_async(core->handle(), 0, "vo", MPV_FORMAT_STRING, &value);
    // A paused player does not send its current frame to a new output; decoding it again does.
    const char *redraw[] = {"seek", "0", "relative+exact", nullptr};
    // Sent after the output change, so that the frame decoded again goes to the new output.
    MpvLibrary::api().command_async(core->handle(), 0, redraw);
    core->outputAttached();
}

void MpvVideoViewController::detachOutput(MpvCore *core)
{
    const char *value = "null";
    MpvLibrary::api().set_property_async(core->handle(), 0, "vo", MPV_FORMAT_STRING, &value);
    core->outputDetached();
}

void MpvVideoViewController::clearPicture()
{
    if (m_pictureCleared)
        return;
    m_pictureCleared = true;
    Q_EMIT pictureClearedChanged();
}

void MpvVideoViewController::resumePicture()
{
    if (!m_pictureCleared)
        return;
    m_pictureCleared = false;
    Q_EMIT pictureClearedChanged();
}

void MpvVideoViewController::addSurface()
{
    ++m_surfaces;
}

void MpvVideoViewController::removeSurface()
{
    m_surfaces = std::max(0, m_surfaces - 1);
    // With no output yet, going from 2 surfaces to 1 keeps the waiters waiting; going from 1 to 0
    // answers them with false.
    if (!isOutputComing())
        m_outputWaiters.resolve(hasOutput());
}

void MpvVideoViewController::onOutputChanged()
{
    // Also runs after a detach: if a surface is still counted, an output is coming again and the
    // waiters stay.
    if (!isOutputComing())
        m_outputWaiters.resolve(hasOutput());
    Q_EMIT outputChanged();
}

QCoro::Task<bool> MpvVideoViewController::waitForOutput(std::chrono::milliseconds timeout)
{
    if (!isOutputComing())
        co_return hasOutput();
    // A window that never draws (hidden, minimised) must not hold the open forever.
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, [this] { m_outputWaiters.resolve(hasOutput()); });
    timer.start(timeout);
    const bool attached = co_await m_outputWaiters.wait();
    co_return attached;
}
