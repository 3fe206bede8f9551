#pragma once

#include "core/http/httpclientfactory.h"
#include "library/pages/librarypagedeps.h"

class FilePickers;

// The services the library export and import dialogs use; all live for the run.
struct LibraryShareDeps
{
    // The store, settings (the share key), drivers and toasts.
    LibraryPageDeps library;
    // The link import's keyless client.
    HttpClientFactory *http = nullptr;
    // The file pickers; without them each dialog asks the chooser in its own window.
    FilePickers *pickers = nullptr;
    // Inactivity limit of the link import.
    int fetchTimeoutMs = HttpClientFactory::kTimeoutMs;
};

namespace LibraryShare {
// Files read and links fetched by the import stop at this size.
inline constexpr qint64 kMaxTextBytes = 4 * 1024 * 1024;
// The share key from the settings (the built-in default without settings).
QByteArray shareKey(const LibraryShareDeps &deps);
} // namespace LibraryShare
