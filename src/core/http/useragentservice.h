#pragma once

#include <QString>

// The user agent sent with library requests. Emby and Jellyfin have their own service so that
// it can be changed apart from the others.
class UserAgentService
{
public:
    static QString defaultAgent();

    QString agent() const { return m_agent; }
    void setAgent(const QString &agent) { m_agent = agent; }
    QString secondAgent() const { return m_secondAgent; } // unset until chosen

private:
    QString m_agent = defaultAgent();
    QString m_secondAgent;
};

class MediaBrowserUserAgentService : public UserAgentService
{
};
