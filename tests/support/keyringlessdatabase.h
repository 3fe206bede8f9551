#pragma once

#include "core/db/databaseservice.h"

// A test database whose key stays out of the desktop keyring, so that tests need no session bus.
inline DatabaseService::Options keyringlessDatabase()
{
    DatabaseService::Options o;
    o.useCredentialStore = false;
    return o;
}
