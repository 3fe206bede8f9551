#pragma once

#include "library/driver/httpdriver.h"
#include "library/driver/operationsets.h"

// The driver of GD music search APIs.
class GdMusicDriver : public HttpDriver, public MusicDriver
{
public:
    GdMusicDriver(DriverContext context, DriverServices services);
    QString driverName() const override { return QStringLiteral("GdMusicDriver"); }
    QCoro::Task<HeaderMap> buildHeaders() override;
};
