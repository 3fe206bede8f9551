#pragma once

#include "core/http/httpclientfactory.h"
#include "library/driver/basedriver.h"
#include "library/driver/driverservices.h"
#include "library/driver/operationsets.h"

// The driver of WebDAV shares. It holds a WebDAV client of its own instead of a cached HTTP client.
class WedavDriver : public BaseDriver, public FileDriver
{
public:
    WedavDriver(DriverContext context, DriverServices services);
    QString driverName() const override { return QStringLiteral("WedavDriver"); }
    // "authorization" = "Basic " + base64 of "account:password", and User-Agent.
    QCoro::Task<HeaderMap> buildHeaders() override;

    // The share's own client; none when it could not be built.
    const HttpClientPtr &webDavClient() const { return m_client; }
    static constexpr int kTimeoutMs = 10000;

private:
    void initClient();
    DriverServices m_services;
    HttpClientPtr m_client;
};
