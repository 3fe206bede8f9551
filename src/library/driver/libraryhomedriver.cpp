/*
 * Answers both overview rows with the plain failure unless a driver supplies its own version.
 */
#include "library/driver/libraryhomedriver.h"

QCoro::Task<DriverResult<QList<ResumeItemBean>>> LibraryHomeDriver::getResumeList()
{
    co_return DriverResult<QList<ResumeItemBean>>::fail();
}

QCoro::Task<DriverResult<QList<VideoBean>>> LibraryHomeDriver::getRandomVideos()
{
    co_return DriverResult<QList<VideoBean>>::fail();
}
