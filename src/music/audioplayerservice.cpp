#include "music/audioplayerservice.h"

#include "core/log/applogger.h"

using namespace Qt::StringLiterals;

QCoro::Task<> AudioPlayerService::init()
{
    AppLogger::debug(u"AudioPlayerService.init: stub, no audio player or media controls built"_s);
    co_return;
}
