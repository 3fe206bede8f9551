/*
 * Ties library type codes to driver classes by registering a factory for each with the driver
 * manager. No driver is built here; a factory makes one when it is called with a context.
 */
#include "drivers/builtin/builtindrivers.h"

#include "drivers/audiobook/audiobookshelfdriver.h"
#include "drivers/files/alistdriver.h"
#include "drivers/files/drive115driver.h"
#include "drivers/files/localdriver.h"
#include "drivers/files/quarkdriver.h"
#include "drivers/files/wedavdriver.h"
#include "drivers/live/livedriver.h"
#include "drivers/media_server/feiniu/feiniumoviedriver.h"
#include "drivers/media_server/mediabrowser/mediabrowserdriver.h"
#include "drivers/media_server/tavolenpro/tavolenprodriver.h"
#include "drivers/music/gdmusicdriver.h"
#include "drivers/music/navidromdriver.h"
#include "drivers/music/subsonicdriver.h"
#include "drivers/vod/applecmsdriver.h"
#include "library/driver/drivermanager.h"
#include "library/records/librarytype.h"

namespace {
// Registers a factory for D, which must be constructible from a context and the services. The
// services are captured by value, because the factory outlives this call and a reference to the
// parameter would dangle.
template<typename D>
void add(DriverManager &m, int type, DriverServices services)
{
    m.registerDriver(type, [services](DriverContext c) { return std::make_shared<D>(std::move(c), services); });
}
} // namespace

void registerBuiltinDrivers(DriverManager &m, DriverServices s)
{
    add<AppleCmsDriver>(m, LibraryType::AppleCms, s);
    add<JellyfinDriver>(m, LibraryType::Jellyfin, s);
    add<EmbyDriver>(m, LibraryType::Emby, s);
    add<LiveDriver>(m, LibraryType::Iptv, s);
    add<WedavDriver>(m, LibraryType::Webdav, s);
    add<AlistDriver>(m, LibraryType::Alist, s);
    add<SubsonicDriver>(m, LibraryType::Subsonic, s);
    add<NavidromDriver>(m, LibraryType::Navidrom, s);
    add<GdMusicDriver>(m, LibraryType::GdMusic, s);
    // Registered by hand because LocalDriver is constructed from the context alone, which the
    // add() template does not fit.
    m.registerDriver(LibraryType::Local, [](DriverContext c) { return std::make_shared<LocalDriver>(std::move(c)); });
    add<AudiobookshelfDriver>(m, LibraryType::Audiobookshelf, s);
    add<FeiNiuMovieDriver>(m, LibraryType::FeiNiuMovie, s);
    add<TavolenProDriver>(m, LibraryType::TavolenPro, s);
    add<QuarkDriver>(m, LibraryType::Quark, s);
    add<Drive115Driver>(m, LibraryType::Drive115, s);
}
