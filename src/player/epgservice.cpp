/*
 * Clears the source URLs and logs a debug line, reading no source.
 */
#include "player/epgservice.h"

#include "core/log/applogger.h"

using namespace Qt::StringLiterals;

QCoro::Task<> EpgService::loadApiSources()
{
    m_sourceUrls.clear();
    AppLogger::debug(u"EpgService.loadApiSources: stub, no EPG sources read"_s);
    co_return;
}
