#include "player/mpv/mpvframeinfo.h"

#include "core/platform/mpvlibrary.h"

#include <QLibrary>

#include <mpv/render.h>

namespace {
using GetInfo = decltype(&mpv_render_context_get_info);

// Not among the entry points the program loads at start; looked up once in the same library.
GetInfo getInfo()
{
    static const GetInfo fn = [] {
        QLibrary library(MpvLibrary::libraryPath());
        return reinterpret_cast<GetInfo>(library.resolve("mpv_render_context_get_info"));
    }();
    return fn;
}
} // namespace

bool MpvFrameInfo::nextIsRedraw(mpv_render_context *context)
{
    const GetInfo fn = getInfo();
    if (!fn || !context)
        return false;
    mpv_render_frame_info info{};
    mpv_render_param param{MPV_RENDER_PARAM_NEXT_FRAME_INFO, &info};
    if (fn(context, param) < 0)
        return false;
    return (info.flags & MPV_RENDER_FRAME_INFO_PRESENT) && (info.flags & MPV_RENDER_FRAME_INFO_REDRAW);
}
