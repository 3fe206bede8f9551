#include "player/epgservice.h"

QCoro::Task<> EpgService::loadApiSources()
{
    m_sourceUrls.clear();
    co_return;
}
