#pragma once

#include "library/driver/httpdriver.h"
#include "library/driver/operationsets.h"

// The common base of the Emby and Jellyfin drivers: both serve videos and music.
class MediaBrowserDriver : public HttpDriver, public VideoDriver, public MusicDriver
{
public:
    MediaBrowserDriver(DriverContext context, DriverServices services);

    // Image queries: posters and covers, wide images, people, small squares.
    const QString posterQuery = QStringLiteral("maxWidth=840&maxHeight=1260&quality=90");
    const QString wideQuery = QStringLiteral("maxWidth=854&maxHeight=480&quality=90");
    const QString peopleQuery = QStringLiteral("maxWidth=400&maxHeight=600&quality=90");
    const QString squareQuery = QStringLiteral("maxHeight=200&maxWidth=200&quality=90");
};

class EmbyDriver : public MediaBrowserDriver
{
public:
    EmbyDriver(DriverContext context, DriverServices services);
    QString driverName() const override { return QStringLiteral("EmbyDriver"); }
};

class JellyfinDriver : public MediaBrowserDriver
{
public:
    JellyfinDriver(DriverContext context, DriverServices services);
    QString driverName() const override { return QStringLiteral("JellyfinDriver"); }
};
