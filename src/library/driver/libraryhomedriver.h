#pragma once

#include "library/driver/driverresult.h"
#include "library/records/resumeitembean.h"
#include "library/records/videobean.h"

#include <QCoroTask>
#include <QList>

// The rows of a library's overview that only some servers answer: the items to continue watching
// and a handful of random picks. A driver without them answers the plain failure, which the
// overview reads as "nothing asked".
class LibraryHomeDriver
{
public:
    virtual ~LibraryHomeDriver() = default;
    // The user's partly watched videos, most recently played first.
    virtual QCoro::Task<DriverResult<QList<ResumeItemBean>>> getResumeList();
    // Up to 10 random movies and series of the whole server.
    virtual QCoro::Task<DriverResult<QList<VideoBean>>> getRandomVideos();
};
