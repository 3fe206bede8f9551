#pragma once

#include "library/records/librarybean.h"

#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// A driver's change to the stored record of its library: only the columns and extend keys the
// driver owns, so that what others keep in the record (the folder tab's "lastPath") survives.
struct LibraryStatePatch
{
    qint64 id = 0;
    std::optional<QString> account;
    std::optional<QString> password;
    QJsonObject extendSet;    // written over the stored extend's keys of the same names
    QStringList extendRemove; // removed from the stored extend
};

// What a driver serves: its library record. A login stores its state in the record's extend.
struct DriverContext
{
    std::shared_ptr<LibraryBean> library;
    // Stores the record after a driver changed it (a login writes its state); may be empty.
    std::function<void(const LibraryBean &)> saveLibrary;
    // Stores a driver's own fields and extend keys into the stored record; may be empty.
    std::function<void(const LibraryStatePatch &)> saveLibraryState = {};
};
