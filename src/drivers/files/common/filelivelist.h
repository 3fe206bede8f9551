#pragma once

#include "library/driver/driverresult.h"
#include "library/records/livelistbean.h"

#include <QStringView>

// Channel lists kept as files in a file library (".m3u", ".txt").
namespace FileLiveList {

// The list of `libraryId` parsed from a file's text: "#EXTINF" anywhere reads it as M3U, else
// "#genre#" as a text list; a text with neither is the plain failure (code -1, the translated
// "query_library_fail").
DriverResult<LiveListBean> fromText(qint64 libraryId, QStringView text);

} // namespace FileLiveList
