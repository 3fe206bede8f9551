#include "audiobook/audiobookdetailopener.h"

using namespace Qt::StringLiterals;

bool openAudiobookDetail(const AudiobookNavigate &navigate, const QString &audiobookId, qint64 libraryId)
{
    if (!navigate)
        return false;
    return navigate(u"/audiobook_detail"_s, {{u"libraryId"_s, libraryId}, {u"audiobookId"_s, audiobookId}});
}
