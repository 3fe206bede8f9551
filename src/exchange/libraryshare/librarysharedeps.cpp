/*
 * Gives the share key as UTF-8 bytes, which must come to exactly 32 for the cipher to accept them
 * on export and import.
 */
#include "exchange/libraryshare/librarysharedeps.h"

#include "core/settings/settingservice.h"

namespace LibraryShare {

QByteArray shareKey(const LibraryShareDeps &deps)
{
    const QString key = deps.library.settings ? deps.library.settings->getLibraryShareKey()
                                              : SettingService::defaultLibraryShareKey();
    return key.toUtf8();
}

} // namespace LibraryShare
