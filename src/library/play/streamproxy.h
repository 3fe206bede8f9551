#pragma once

#include "library/driver/basedriver.h"

#include <QCoroTask>
#include <QString>

// The local stream cache as the play road sees it: an address of its own that the player opens
// in place of a remote one, and the headers the player then sends.
class StreamProxy
{
public:
    virtual ~StreamProxy() = default;
    // The address the player opens for `url`, which the cache fetches with `headers`; `url`
    // itself when the cache is off or does not take such an address.
    virtual QCoro::Task<QString> proxyAddress(HeaderMap headers, QString url) = 0;
    // The headers the player sends with `address`, an answer of proxyAddress other than the link.
    virtual HeaderMap playerHeaders(const QString &address, const HeaderMap &headers) const = 0;
};
