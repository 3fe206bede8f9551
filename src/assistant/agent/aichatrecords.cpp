/*
 * Converts assistant records into ordered JSON and tool data into conversation results. The JSON
 * is nested: a tool result embeds its search or query result, which in turn embeds its rows.
 * Library rows are made by fromLibrary(), which masks drive cookies before the row can reach the
 * JSON or the screen.
 */
#include "assistant/agent/aichatrecords.h"

#include "library/pages/librarytypetexts.h"
#include "library/records/librarytype.h"

using namespace Qt::StringLiterals;

OrderedJson MediaSearchItem::toJson() const
{
    return OrderedJson::object()
        .insert(u"mediaType"_s, mediaType)
        .insert(u"itemType"_s, itemType)
        .insert(u"libraryId"_s, libraryId)
        .insert(u"libraryName"_s, libraryName)
        .insert(u"id"_s, id)
        .insert(u"title"_s, title)
        .insert(u"subtitle"_s, subtitle)
        .insert(u"cover"_s, cover)
        .insert(u"overview"_s, overview);
}

OrderedJson MediaSearchResult::toJson() const
{
    return OrderedJson::object()
        .insert(u"keyword"_s, keyword)
        .insert(u"type"_s, type)
        .insert(u"libraryCount"_s, libraryCount)
        .insert(u"items"_s, toJsonArray(items));
}

LibraryQueryItem LibraryQueryItem::fromLibrary(const LibraryBean &library)
{
    LibraryQueryItem item;
    item.id = int(library.idValue());
    item.type = library.typeCode();
    item.typeName = getLibraryTypeName(item.type);
    item.name = library.nameText();
    item.url = library.urlText();
    // For these two types the account field holds the drive cookie. It is masked only when filled,
    // so an empty account still shows that none is stored.
    const bool cookieDrive = item.type == LibraryType::Quark || item.type == LibraryType::Drive115;
    item.account = cookieDrive && !library.accountText().isEmpty() ? u"***"_s : library.accountText();
    // Only a stored 1 counts as set; other values read as false.
    item.isMain = library.isMain == 1;
    item.isSearch = library.isSearch == 1;
    item.isAdult = library.isAdult == 1;
    return item;
}

OrderedJson LibraryQueryItem::toJson() const
{
    return OrderedJson::object()
        .insert(u"id"_s, id)
        .insert(u"type"_s, type)
        .insert(u"typeName"_s, typeName)
        .insert(u"name"_s, name)
        .insert(u"url"_s, url)
        .insert(u"account"_s, account)
        .insert(u"isMain"_s, isMain)
        .insert(u"isSearch"_s, isSearch)
        .insert(u"isAdult"_s, isAdult);
}

OrderedJson LibraryQueryResult::toJson() const
{
    return OrderedJson::object()
        .insert(u"action"_s, action)
        .insert(u"totalCount"_s, totalCount)
        .insert(u"limit"_s, limit)
        .insert(u"items"_s, toJsonArray(items));
}

OrderedJson AiToolResult::toJson() const
{
    OrderedJson out = OrderedJson::object().insert(u"success"_s, success).insert(u"message"_s, message);
    // Confirmation options match neither branch, so they are left out of the JSON and reach the
    // chat through toChatResult() alone.
    if (const auto *search = std::get_if<MediaSearchResult>(&data))
        out.insert(u"data"_s, search->toJson());
    else if (const auto *query = std::get_if<LibraryQueryResult>(&data))
        out.insert(u"data"_s, query->toJson());
    return out;
}

// Copies the held alternative and leaves `data` as it is. A new kind of data needs its own branch
// here: without one it becomes the empty state, hasResult() answers false, and the message would
// count as plain text in the history sent to the model.
AiChatResult toChatResult(const AiToolData &data)
{
    if (const auto *search = std::get_if<MediaSearchResult>(&data))
        return *search;
    if (const auto *query = std::get_if<LibraryQueryResult>(&data))
        return *query;
    if (const auto *confirm = std::get_if<AiConfirmOptions>(&data))
        return *confirm;
    return std::monostate{};
}
