#pragma once

#include "library/driver/driverservices.h"

class DriverManager;

// Fills the driver manager's table: one constructor per library type code.
void registerBuiltinDrivers(DriverManager &manager, DriverServices services);
