/*
 * Builds the user agent texts and stores the chosen one when a service's start hook runs; until
 * then agent() returns the mobile default.
 */
#include "core/http/useragentservice.h"

#include "core/log/applogger.h"

#include <QCoreApplication>
#include <QSysInfo>

using namespace Qt::StringLiterals;

QString UserAgentService::defaultAgent()
{
    return u"Mozilla/5.0 (Linux; Android 6.0; Nexus 5 Build/MRA58N) AppleWebKit/537.36 (KHTML, like Gecko) "
           "Chrome/138.0.0.0 Mobile Safari/537.36 Edg/138.0.0.0"_s;
}

QString UserAgentService::buildAppUserAgent()
{
    // The version is read at the time of the call, so setting it later does not change an agent
    // already stored.
    const QString agent = u"Tavolen/"_s + QCoreApplication::applicationVersion() + u" (macOS "_s
                          + QSysInfo::productVersion() + u"; Desktop; x86_64)"_s;
    AppLogger::debug(u"UA："_s + agent);
    return agent;
}

QString UserAgentService::buildDesktopBrowserUserAgent()
{
    return u"Mozilla/5.0 (Macintosh; Intel Mac OS X "_s + QSysInfo::productVersion()
           + u") AppleWebKit/537.36 (KHTML, like Gecko) Chrome/123.0.0.0 Safari/537.36"_s;
}

void UserAgentService::onStart()
{
    m_agent = buildDesktopBrowserUserAgent();
    AppLogger::debug(u"web userAgent : "_s + m_agent);
}

void MediaBrowserUserAgentService::onStart()
{
    // The base hook is not called, so the desktop browser text is never stored here.
    setAgent(buildAppUserAgent());
    AppLogger::debug(u"userAgent : "_s + agent());
}
