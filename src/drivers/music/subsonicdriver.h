#pragma once

#include "library/driver/httpdriver.h"
#include "library/driver/operationsets.h"

#include <QList>
#include <QPair>

// The driver of Subsonic servers; authentication travels in the query of every request.
class SubsonicDriver : public HttpDriver, public MusicDriver
{
public:
    SubsonicDriver(DriverContext context, DriverServices services);
    QString driverName() const override { return QStringLiteral("SubsonicDriver"); }
    // Only the User-Agent, not stored.
    QCoro::Task<HeaderMap> buildHeaders() override;

    // Six characters of a-z and 1-0.
    static QString makeSalt();
    // u, t (md5 of password + salt), s, v, c, f, _ in this order.
    void initAuthQuery();
    const QueryItems &authQuery() const { return m_authQuery; }

protected:
    QueryItems m_authQuery;
};

// The driver of Navidrome servers: the Subsonic query plus Navidrome's own headers.
class NavidromDriver : public SubsonicDriver
{
public:
    NavidromDriver(DriverContext context, DriverServices services);
    QString driverName() const override { return QStringLiteral("NavidromDriver"); }
    // User-Agent and, with a stored token, x-nd-authorization and x-nd-client-unique-id.
    QCoro::Task<HeaderMap> buildHeaders() override;
};
