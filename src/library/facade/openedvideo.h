#pragma once

#include "core/db/videohistoryrow.h"
#include "library/facade/libraryfacade.h"

#include <memory>
#include <optional>

// What one opening of a video hands along its road (the opener, the detail page, the player): the
// one facade over its library's record and the item's local history row, each read once. A part
// left empty is read by the step that needs it.
struct OpenedVideo
{
    // Over the library record as read for this opening; its library() is that record.
    std::shared_ptr<VideoFacade> facade;
    // The item's row (an empty row when it has none); none until read. Good for the first play
    // of the opening only: a later play reads the row stored since.
    std::optional<VideoHistoryRow> history;
};
