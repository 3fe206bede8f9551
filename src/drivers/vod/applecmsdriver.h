#pragma once

#include "library/driver/httpdriver.h"
#include "library/driver/operationsets.h"

// The driver of Apple-CMS VOD catalogues.
class AppleCmsDriver : public HttpDriver, public VideoDriver
{
public:
    AppleCmsDriver(DriverContext context, DriverServices services);
    QString driverName() const override { return QStringLiteral("AppleCmsDriver"); }
    QCoro::Task<HeaderMap> buildHeaders() override;

    // Whether CMS-parse sources are configured; refreshed before each detail query.
    bool hasCmsParseSources = false;
};
