#include "music/audioplayerservice.h"

QCoro::Task<> AudioPlayerService::init()
{
    co_return;
}
