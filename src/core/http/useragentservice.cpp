#include "core/http/useragentservice.h"

using namespace Qt::StringLiterals;

QString UserAgentService::defaultAgent()
{
    return u"Mozilla/5.0 (Linux; Android 6.0; Nexus 5 Build/MRA58N) AppleWebKit/537.36 (KHTML, like Gecko) "
           "Chrome/138.0.0.0 Mobile Safari/537.36 Edg/138.0.0.0"_s;
}
