#include "music/musicplayerservice.h"

QCoro::Task<> MusicPlayerService::init()
{
    co_return;
}
