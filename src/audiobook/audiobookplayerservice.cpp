#include "audiobook/audiobookplayerservice.h"

#include "core/log/applogger.h"

using namespace Qt::StringLiterals;

QCoro::Task<> AudiobookPlayerService::init()
{
    AppLogger::debug(u"AudiobookPlayerService.init: stub, \"audio_player_setting\" not read"_s);
    co_return;
}
