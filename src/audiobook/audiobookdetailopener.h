#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

// Opens a route by name with its arguments; answers whether it opened.
using AudiobookNavigate = std::function<bool(const QString &route, const QVariantMap &args)>;

// Opens the detail page "/audiobook_detail" of audiobook `audiobookId` of library `libraryId`.
bool openAudiobookDetail(const AudiobookNavigate &navigate, const QString &audiobookId, qint64 libraryId);
