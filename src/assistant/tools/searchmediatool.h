#pragma once

#include "assistant/agent/aitool.h"
#include "assistant/tools/aitooldeps.h"
#include "core/http/canceltoken.h"
#include "library/records/librarybean.h"

#include <QList>

// The answer of one library to a search.
struct LibrarySearchOutcome
{
    bool success = false;
    QList<MediaSearchItem> items;
};

// "search_media": searches every searchable library of one kind at once and answers the merged
// hits, library after library, with a one-sentence summary. Only reads.
class SearchMediaTool : public AiTool
{
public:
    explicit SearchMediaTool(AiToolDeps deps);

    QString name() const override;
    QCoro::Task<AiToolResult> call(QJsonObject args, bool approved) override;

    // "vod", "music", "audiobook", or empty for a value outside the kind table.
    static QString normalizeMediaType(const QString &value);
    // By type rank, then sort_index, then name.
    static QList<LibraryBean> orderLibraries(QList<LibraryBean> libraries);
    // Narrows the hits to those that hold the keyword, unless none does or the keyword is shorter
    // than two characters.
    static QList<MediaSearchItem> filterByKeyword(const QList<MediaSearchItem> &items, const QString &keyword);
    // Lower case, without blanks and punctuation.
    static QString normalizeSearchText(const QString &text);
    static QString summary(const MediaSearchResult &result, int failed);

    // Rows of the records a facade answered; records without an id are dropped.
    static MediaSearchItem videoItem(const VideoBean &video, const LibraryBean &library);
    static QList<MediaSearchItem> musicItems(const MusicSearchResultBean &found, const LibraryBean &library);
    static MediaSearchItem audiobookItem(const AudiobookBean &book, const LibraryBean &library);

private:
    QCoro::Task<LibrarySearchOutcome> searchLibrary(QString kind, LibraryBean library, CancelTokenPtr cancel,
                                                    QString keyword);

    AiToolDeps m_deps;
};
