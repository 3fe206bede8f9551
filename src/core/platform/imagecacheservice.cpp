/*
 * Creates the image cache directory in a coroutine, so a failure reaches whoever awaits it.
 */
#include "core/platform/imagecacheservice.h"

#include "core/platform/appdirs.h"

#include <stdexcept>

QCoro::Task<> ImageCacheService::init()
{
    if (getImageCacheDir().isEmpty())
        throw std::runtime_error("cannot create the image cache directory");
    co_return;
}
