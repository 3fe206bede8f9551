#include "audiobook/audiobookplayerservice.h"

QCoro::Task<> AudiobookPlayerService::init()
{
    co_return;
}
