#pragma once

#include "library/driver/httpdriver.h"
#include "library/driver/operationsets.h"

// The driver of FeiNiu video libraries.
class FeiNiuMovieDriver : public HttpDriver, public VideoDriver
{
public:
    FeiNiuMovieDriver(DriverContext context, DriverServices services);
    QString driverName() const override { return QStringLiteral("FeiNiuMovieDriver"); }
    // User-Agent, the library's headers and, with a stored token, Authorization and its cookie.
    QCoro::Task<HeaderMap> buildHeaders() override;
};
