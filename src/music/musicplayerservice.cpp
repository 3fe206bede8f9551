#include "music/musicplayerservice.h"

#include "core/log/applogger.h"

using namespace Qt::StringLiterals;

QCoro::Task<> MusicPlayerService::init()
{
    AppLogger::debug(u"MusicPlayerService.init: stub, no queue restored, no settings applied"_s);
    co_return;
}
