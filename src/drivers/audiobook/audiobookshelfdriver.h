#pragma once

#include "library/driver/httpdriver.h"
#include "library/driver/operationsets.h"

#include <QMap>

// The driver of audiobookshelf servers.
class AudiobookshelfDriver : public HttpDriver, public AudiobookDriver
{
public:
    AudiobookshelfDriver(DriverContext context, DriverServices services);
    QString driverName() const override { return QStringLiteral("AudiobookshelfDriver"); }
    // User-Agent and, with a stored token, Authorization "Bearer " + token.
    QCoro::Task<HeaderMap> buildHeaders() override;

private:
    QMap<QString, QString> m_private;
};
