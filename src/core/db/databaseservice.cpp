#include "core/db/databaseservice.h"

QCoro::Task<> DatabaseService::init()
{
    co_return;
}
