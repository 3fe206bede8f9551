#pragma once

#include "core/json/orderedjson.h"

#include <QString>

#include <optional>

struct LibraryBean;

// One library as the share text carries it: what another installation needs to add it, never
// its account, password, headers or login state.
struct LibraryShareBean
{
    int type = 0;
    std::optional<QString> name;
    std::optional<QString> url;
    int is_main = 1;
    int is_search = 1;
    int is_adult = 0;
    std::optional<QString> user_agent;
    // Chosen in the export list; not part of the text.
    bool selected = true;

    static LibraryShareBean fromLibrary(const LibraryBean &library);
    // {"type", "name", "url", "is_main", "is_search", "is_adult", "user_agent"}, in that order;
    // a value that is none is written as null.
    OrderedJson toJson() const;
};
