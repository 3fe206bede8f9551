#pragma once

#include "library/driver/httpdriver.h"
#include "library/driver/operationsets.h"

// The driver of the maker's own media server.
class TavolenProDriver : public HttpDriver, public VideoDriver
{
public:
    TavolenProDriver(DriverContext context, DriverServices services);
    QString driverName() const override { return QStringLiteral("TavolenProDriver"); }
    // User-Agent, the library's headers and "authorization" = "Bearer " + the stored token.
    QCoro::Task<HeaderMap> buildHeaders() override;
};
