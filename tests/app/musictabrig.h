#pragma once

#include "shellrig.h"
#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "pages/home/music/musichomectr.h"
#include "support/fakesubsonicserver.h"

#include <QQuickItem>

#include <functional>
#include <optional>

// The shell's options for the music tests: libmpv plays with no audio output.
inline AppShell::Options silentMusicOptions()
{
    AppShell::Options o;
    o.playerMpvOptions = {{"ao", "null"}};
    return o;
}

// Signs the stored music library `stored` in on its server and stores the signed-in record, as
// the add form leaves it; that record, or nothing when the sign-in or the store failed.
inline std::optional<LibraryBean> signInMusicLibrary(ServiceRegistry &registry, const LibraryBean &stored)
{
    const auto login = QCoro::waitFor(MusicFacade(*registry.lookup<DriverManager>(), stored).login());
    LibraryRepository repository(*registry.lookup<DatabaseService>(), registry.lookup<SettingService>());
    if (!login.success || !login.data || !QCoro::waitFor(repository.updateLibrary(*login.data)).ok())
        return std::nullopt;
    return *login.data;
}

// The real shell whose home shows only the music tab, on a signed-in Navidrome library of the
// fake, driven by keys.
struct MusicTabRig : WindowRig
{
    FakeSubsonicServer navidrome{FakeSubsonicServer::Flavor::Navidrome};
    LibraryBean library;
    MusicHomeCtr *music = nullptr;

    MusicTabRig()
        : WindowRig(silentMusicOptions())
    {
    }

    // Starts the fake and the shell, stores the library and waits for the tab's rows.
    // `alsoStore` runs after the Navidrome library is stored and before the home reads them.
    bool prepare(const std::function<bool()> &alsoStore = {})
    {
        using namespace Qt::StringLiterals;
        if (!navidrome.start())
            return false;
        navidrome.addUser(u"alice"_s, u"secret"_s, u"u-alice"_s, u"nd.jwt.alice.tab"_s);
        navidrome.setNativeTotal(u"album"_s, 45);
        navidrome.setNativeTotal(u"song"_s, 30);
        navidrome.setNativeTotal(u"artist"_s, 20);
        if (!startAndShow())
            return false;
        window()->resize(1280, 760);
        LibraryBean l;
        l.type = LibraryType::Navidrom;
        l.isMain = 1;
        l.name = u"Navidrome 音乐"_s;
        l.url = navidrome.baseUrl();
        l.account = u"alice"_s;
        l.password = u"secret"_s;
        const auto added = storeLibraryForTab(u"music"_s, l);
        const auto signedIn = added ? signInMusicLibrary(registry, *added) : std::nullopt;
        if (!signedIn)
            return false;
        library = *signedIn;
        if (alsoStore && !alsoStore())
            return false;
        if (!reloadHome())
            return false;
        return QTest::qWaitFor(
            [&] {
                music = registry.lookup<MusicHomeCtr>();
                return music && music->state().status == KStatusType::MAIN && music->songs()->count() > 0
                       && music->latestMusic()->count() > 0 && music->albums()->count() > 0
                       && sceneItem(window(), u"songGridCell"_s);
            },
            20000);
    }

    // The horizontal list or grid around the focused control.
    QQuickItem *focusedRow() const
    {
        using namespace Qt::StringLiterals;
        for (QQuickItem *i = focused(); i; i = i->parentItem())
            if (i->objectName() == u"sectionList"_s || i->objectName() == u"sectionGrid"_s)
                return i;
        return nullptr;
    }
    // The section box around the focused control.
    QString focusedSection() const
    {
        using namespace Qt::StringLiterals;
        for (QQuickItem *i = focused(); i; i = i->parentItem())
            if (i->objectName().endsWith(u"Section"_s))
                return i->objectName();
        return QString();
    }
};
