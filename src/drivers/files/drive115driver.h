#pragma once

#include "library/driver/httpdriver.h"
#include "library/driver/operationsets.h"

#include <QRandomGenerator>

// The driver of 115 cloud drives; the whole cookie text is kept in the library's account.
class Drive115Driver : public HttpDriver, public FileDriver
{
public:
    Drive115Driver(DriverContext context, DriverServices services);
    QString driverName() const override { return QStringLiteral("Drive115Driver"); }
    // "User-Agent" = "Mozilla/5.0 115Browser/" + the drive client version, Cookie = the cookie text.
    QCoro::Task<HeaderMap> buildHeaders() override;

    // Takes the cookies a drive answer set into the stored cookie text; when it changed, the
    // library is saved (without a password or old cookie state) and the headers are rebuilt.
    // Answers whether anything changed.
    bool saveSetCookies(const HttpResponse &response);

    bool versionLookedUp = false;
    QString clientVersion = QStringLiteral("35.6.0.3");
    QRandomGenerator *random = QRandomGenerator::global();
};
