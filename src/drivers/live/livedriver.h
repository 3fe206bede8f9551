#pragma once

#include "library/driver/httpdriver.h"
#include "library/driver/operationsets.h"
#include "library/records/livelistbean.h"

// The driver of IPTV lists (M3U or text).
class LiveDriver : public HttpDriver, public LiveChannelDriver
{
public:
    LiveDriver(DriverContext context, DriverServices services);
    QString driverName() const override { return QStringLiteral("LiveDriver"); }

    // The channel list kept after loading.
    LiveListBean channels;
};
