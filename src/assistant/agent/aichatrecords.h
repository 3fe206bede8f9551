#pragma once

#include "core/json/orderedjson.h"
#include "library/records/audiobookbean.h"
#include "library/records/librarybean.h"
#include "library/records/musicbean.h"
#include "library/records/videobean.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

// One row of a media search: a video, song, album, artist or audiobook of one library.
struct MediaSearchItem
{
    using Source = std::variant<std::monostate, VideoBean, MusicBean, AlbumBean, ArtistBean, AudiobookBean>;

    QString mediaType; // "vod", "music", "audiobook"
    QString itemType;  // "video", "song", "album", "artist", "audiobook"
    int libraryId = 0;
    QString libraryName;
    QString id;
    QString title;
    QString subtitle;
    std::optional<QString> cover;
    std::optional<QString> overview;
    // The record the row was made from; not part of the JSON form.
    Source source;

    OrderedJson toJson() const;
};

// What a media search found across the libraries of one kind.
struct MediaSearchResult
{
    QString keyword;
    QString type; // "vod", "music" or "audiobook"
    int libraryCount = 0;
    QList<MediaSearchItem> items;

    OrderedJson toJson() const;
};

// One library row of a library query.
struct LibraryQueryItem
{
    int id = 0;
    int type = 0; // the library type code
    QString typeName;
    QString name;
    QString url;
    QString account;
    bool isMain = false;
    bool isSearch = false;
    bool isAdult = false;

    // A row of a stored library: no password, and the drive cookie of types 15 and 16 as "***".
    static LibraryQueryItem fromLibrary(const LibraryBean &library);
    OrderedJson toJson() const;
};

// The libraries a library query matched; `limit` rows are shown of `totalCount`.
struct LibraryQueryResult
{
    QString action; // "query" or "delete_candidates"
    int totalCount = 0;
    int limit = 0;
    QList<LibraryQueryItem> items;

    OrderedJson toJson() const;
};

// A choice offered to the user: choosing it runs `tool` with `args` directly.
struct AiConfirmOption
{
    QString label;
    QString description;
    QString tool;
    QJsonObject args;
    // Set only on the confirmation a tool builds itself: tapping it lets a change to the library
    // store go ahead. Never read from a model reply and in no JSON form.
    bool approved = false;

    bool operator==(const AiConfirmOption &) const = default;
};

struct AiConfirmOptions
{
    QList<AiConfirmOption> options;
};

// What a tool leaves for the screen: a result, or the one confirmation a change waits for.
using AiToolData = std::variant<std::monostate, MediaSearchResult, LibraryQueryResult, AiConfirmOptions>;
// What a message or an answer carries besides its text.
using AiChatResult = std::variant<std::monostate, MediaSearchResult, LibraryQueryResult, AiConfirmOptions>;

// What one tool run answers. `error` marks a run that could not finish (a failed database access,
// say): the chat shows its failure text instead of `message`.
struct AiToolResult
{
    bool success = false;
    QString message;
    AiToolData data;
    bool error = false;

    // {"success", "message"} and "data" only when there is a search or query result.
    OrderedJson toJson() const;
};

// One entry of the conversation.
struct AiChatMessage
{
    QString text;
    bool isUser = false;
    AiChatResult result;
    bool isLoading = false;

    bool hasResult() const { return !std::holds_alternative<std::monostate>(result); }
};

// The assistant's answer to one turn.
struct AiAgentReply
{
    QString message;
    AiChatResult result;
    // The tool could not finish: the chat shows its failure text.
    bool error = false;
};

// The reading of one model reply.
struct AssistantReply
{
    QString type; // "chat", "tool_call" or "confirm_options"
    QString message;
    QString tool;
    QJsonObject args;
    std::optional<AiConfirmOptions> options;
};

// A tool's data as a conversation result.
AiChatResult toChatResult(const AiToolData &data);
