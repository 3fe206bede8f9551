#pragma once

class HttpClientFactory;
class MediaBrowserUserAgentService;
class SettingService;
class ThrottleUtil;
class UserAgentService;

// The services drivers are built with; the built-in driver table hands them to every driver.
struct DriverServices
{
    HttpClientFactory *http = nullptr;
    SettingService *settings = nullptr;
    UserAgentService *userAgent = nullptr;
    MediaBrowserUserAgentService *mediaBrowserUserAgent = nullptr;
};
