/*
 * Copies chosen fields of a library into a smaller record and writes that as JSON. A field added
 * to LibraryBean stays out of the text until both functions here name it.
 */
#include "library/records/librarysharebean.h"

#include "library/records/librarybean.h"

using namespace Qt::StringLiterals;

LibraryShareBean LibraryShareBean::fromLibrary(const LibraryBean &library)
{
    LibraryShareBean b;
    // An unset type becomes 0 here, while name, url and user_agent stay unset.
    b.type = library.typeCode();
    b.name = library.name;
    b.url = library.url;
    b.is_main = library.isMain;
    b.is_search = library.isSearch;
    b.is_adult = library.isAdult;
    b.user_agent = library.userAgent;
    return b;
}

OrderedJson LibraryShareBean::toJson() const
{
    OrderedJson out = OrderedJson::object();
    out.insert(u"type"_s, type)
        .insert(u"name"_s, name)
        .insert(u"url"_s, url)
        .insert(u"is_main"_s, is_main)
        .insert(u"is_search"_s, is_search)
        .insert(u"is_adult"_s, is_adult)
        .insert(u"user_agent"_s, user_agent);
    return out;
}
