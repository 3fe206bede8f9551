#pragma once

#include "library/driver/httpdriver.h"
#include "library/driver/operationsets.h"

// The driver of AList / OpenList servers.
class AlistDriver : public HttpDriver, public FileDriver
{
public:
    AlistDriver(DriverContext context, DriverServices services);
    QString driverName() const override { return QStringLiteral("AlistDriver"); }
    // "authorization" = the stored token, and User-Agent.
    QCoro::Task<HeaderMap> buildHeaders() override;
};
