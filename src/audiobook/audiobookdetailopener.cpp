/*
 * Turns book and list ids into route requests for a navigation function passed in by the caller,
 * and builds the text tag that tells one list page from another. Without a navigation function the
 * openers do nothing and answer false.
 */
#include "audiobook/audiobookdetailopener.h"

using namespace Qt::StringLiterals;

bool openAudiobookDetail(const AudiobookNavigate &navigate, const QString &audiobookId, qint64 libraryId)
{
    if (!navigate)
        return false;
    return navigate(u"/audiobook_detail"_s, {{u"libraryId"_s, libraryId}, {u"audiobookId"_s, audiobookId}});
}

bool openAudiobookList(const AudiobookNavigate &navigate, const QString &librariesId, qint64 libraryId, int filterType,
                       const std::optional<QString> &filter)
{
    if (!navigate)
        return false;
    // An absent filter travels as an invalid QVariant, which differs from an empty string.
    return navigate(u"/audiobook_list"_s, {{u"libraryId"_s, libraryId},
                                           {u"librariesId"_s, librariesId},
                                           {u"filterType"_s, filterType},
                                           {u"filter"_s, filter ? QVariant(*filter) : QVariant()}});
}

// Library 3, server library "lib1", type 1 and filter "Smith" give "3&lib1&1&Smith".
QString buildAudiobookListTag(qint64 libraryId, const QString &librariesId, int filterType,
                              const std::optional<QString> &filter)
{
    return QString::number(libraryId) + u'&' + librariesId + u'&' + QString::number(filterType) + u'&'
           + filter.value_or(u"null"_s);
}
