#pragma once

#include "library/records/librarybean.h"

#include <functional>
#include <memory>

// What a driver serves: its library record. A login stores its state in the record's extend.
struct DriverContext
{
    std::shared_ptr<LibraryBean> library;
    // Stores the record after a driver changed it (a login writes its state); may be empty.
    std::function<void(const LibraryBean &)> saveLibrary;
};
