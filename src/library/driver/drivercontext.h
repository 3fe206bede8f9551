#pragma once

#include "library/records/librarybean.h"

#include <memory>

// What a driver serves: its library record. A login stores its state in the record's extend.
struct DriverContext
{
    std::shared_ptr<LibraryBean> library;
};
