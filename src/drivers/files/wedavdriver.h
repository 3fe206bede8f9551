#pragma once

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

private:
    void initClient();
    DriverServices m_services;
};
