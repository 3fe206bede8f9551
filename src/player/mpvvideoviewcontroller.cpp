/*
 * Sets the player's hardware decoding once at construction, then switches its video output to the
 * render API or to none as renderers attach and detach; the static methods need only the core and
 * do not wait for mpv's answer.
 */
#include "player/mpvvideoviewcontroller.h"

#include "core/platform/mpvlibrary.h"

#include <mpv/client.h>

MpvVideoViewController::MpvVideoViewController(MpvController *controller, bool hardwareAcceleration, QObject *parent)
    : QObject(parent)
    , m_core(controller->core())
    , m_hardware(hardwareAcceleration)
{
    controller->setPropertyNow("hwdec", hardwareAcceleration ? QStringLiteral("auto-safe") : QStringLiteral("no"));
}

void MpvVideoViewController::attachOutput(MpvCore *core)
{
    const char *value = "libmpv";
    MpvLibrary::api().set_property_async(core->handle(), 0, "vo", MPV_FORMAT_STRING, &value);
    // A paused player does not send its current frame to a new output; decoding it again does.
    const char *redraw[] = {"seek", "0", "relative+exact", nullptr};
    // Comes after the output change, so the frame decoded again goes to the new output.
    MpvLibrary::api().command_async(core->handle(), 0, redraw);
}

void MpvVideoViewController::detachOutput(MpvCore *core)
{
    const char *value = "null";
    MpvLibrary::api().set_property_async(core->handle(), 0, "vo", MPV_FORMAT_STRING, &value);
}
