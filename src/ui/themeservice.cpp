/*
 * The coroutine completes without awaiting anything and leaves mode() as it was.
 */
#include "ui/themeservice.h"

QCoro::Task<> ThemeService::init()
{
    co_return;
}
