/*
 * Wraps the groups that LiveListParser reads from a file's text in a list bean, or answers the
 * default failure when it gives none.
 */
#include "drivers/files/common/filelivelist.h"

#include "library/live/livelistparser.h"

namespace FileLiveList {

DriverResult<LiveListBean> fromText(qint64 libraryId, QStringView text)
{
    std::optional<QList<LiveGroupBean>> groups = LiveListParser::parse(text);
    if (!groups)
        return DriverResult<LiveListBean>::fail();
    LiveListBean list;
    list.libraryId = libraryId;
    list.groups = std::move(groups);
    return DriverResult<LiveListBean>::ok(std::move(list));
}

} // namespace FileLiveList
