#pragma once

#include <QString>

// The user agent sent with library requests. Both services start with the mobile browser text;
// their start hook replaces it: the media-server service with the application's own agent, the
// other with a desktop browser agent.
class UserAgentService
{
public:
    virtual ~UserAgentService() = default;
    static QString defaultAgent();
    static QString buildAppUserAgent();
    static QString buildDesktopBrowserUserAgent();

    QString agent() const { return m_agent; }
    void setAgent(const QString &agent) { m_agent = agent; }

    // Run once when registered.
    virtual void onStart();

private:
    QString m_agent = defaultAgent();
};

// The agent of Emby and Jellyfin requests.
class MediaBrowserUserAgentService : public UserAgentService
{
public:
    void onStart() override;
};
