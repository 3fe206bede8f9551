#pragma once

#include "library/driver/httpdriver.h"
#include "library/driver/operationsets.h"

// The driver of Quark cloud drives; the whole cookie text is kept in the library's account.
class QuarkDriver : public HttpDriver, public FileDriver
{
public:
    // The drive's API base address, also the key of its shared HTTP client.
    static QString apiBase();

    QuarkDriver(DriverContext context, DriverServices services);
    QString driverName() const override { return QStringLiteral("QuarkDriver"); }
    // Accept, Referer, the drive client's User-Agent and Cookie = the cookie text.
    QCoro::Task<HeaderMap> buildHeaders() override;
};
