#pragma once

struct mpv_render_context;

namespace MpvFrameInfo {
// Whether the frame waiting in `context` is mpv redrawing the frame it showed last (after a stop,
// that is the stopped file's picture). False when there is none or libmpv cannot say.
bool nextIsRedraw(mpv_render_context *context);
} // namespace MpvFrameInfo
