#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// Opens a route by name with its arguments; answers whether it opened.
using AudiobookNavigate = std::function<bool(const QString &route, const QVariantMap &args)>;

// Opens the detail page "/audiobook_detail" of audiobook `audiobookId` of library `libraryId`.
bool openAudiobookDetail(const AudiobookNavigate &navigate, const QString &audiobookId, qint64 libraryId);

// Opens the book list "/audiobook_list" of server library `librariesId` of library `libraryId`,
// filtered by `filterType` (0 none, 1 author, 2 narrator, 3 genre, 4 tag, 5 series) and `filter`.
bool openAudiobookList(const AudiobookNavigate &navigate, const QString &librariesId, qint64 libraryId,
                       int filterType = 0, const std::optional<QString> &filter = std::nullopt);

// The registry tag of a book list page: "<library id>&<server library id>&<filter type>&<filter>",
// the filter "null" when absent. The filter type is part of it: a narrator and a genre of the same
// name are two lists.
QString buildAudiobookListTag(qint64 libraryId, const QString &librariesId, int filterType,
                              const std::optional<QString> &filter);
