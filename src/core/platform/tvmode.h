#pragma once

#include <QCoroTask>

class NativeChannel;

// Asks the host's "isTV" method and answers it (false on any failure); logs "TV检测=> " with the
// answer, and "TV检测失败: " when the host reported an error. The start-up hands the answer to
// SettingService, the one holder of the TV flag.
QCoro::Task<bool> detectTvMode(NativeChannel &channel);
