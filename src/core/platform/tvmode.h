#pragma once

#include <QCoroTask>

class NativeChannel;

// The process-wide TV flag. Written by detectTvMode and then by the settings start (which folds
// in "is_tv_force"); read-only afterwards.
namespace TvMode {
bool isTvMode();
void setTvMode(bool tv);
} // namespace TvMode

// Asks the host's "isTV" method and stores the answer (false on any failure); logs
// "TV检测=> " with the stored value, and "TV检测失败: " when the host reported an error.
QCoro::Task<bool> detectTvMode(NativeChannel &channel);
