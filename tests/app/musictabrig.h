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

// Stores the music library `type` `name` at `url` with its account, signs it in on its server and
// stores the signed-in record, as the add form leaves it. With `musicTabOnly` the home shows only
// the music tab and the library is a main one. The signed-in record, or nothing on a failure.
inline std::optional<LibraryBean> addSignedInMusicLibrary(ShellRig &rig, LibraryType::Code type, const QString &name,
                                                          const QString &url, const QString &account,
                                                          const QString &password, bool musicTabOnly = true)
{
    LibraryBean l;
    l.type = type;
    if (musicTabOnly)
        l.isMain = 1;
    l.name = name;
    l.url = url;
    l.account = account;
    l.password = password;
    LibraryRepository repository(*rig.registry.lookup<DatabaseService>(), rig.registry.lookup<SettingService>());
    std::optional<LibraryBean> stored;
    if (musicTabOnly) {
        stored = rig.storeLibraryForTab(QStringLiteral("music"), l);
    } else if (const auto added = QCoro::waitFor(repository.insertLibrary(l)); added.ok()) {
        stored = added.value();
    }
    if (!stored)
        return std::nullopt;
    const auto login = QCoro::waitFor(MusicFacade(*rig.registry.lookup<DriverManager>(), *stored).login());
    if (!login.success || !login.data || !QCoro::waitFor(repository.updateLibrary(*login.data)).ok())
        return std::nullopt;
    return *login.data;
}

// Starts the fake Navidrome with the account alice / secret (its sign-in handing out `token`) and
// native lists of 45 albums, `songs` songs and `artists` artists.
inline bool startNavidrome(FakeSubsonicServer &navidrome, const QString &token, int songs, int artists)
{
    if (!navidrome.start())
        return false;
    navidrome.addUser(QStringLiteral("alice"), QStringLiteral("secret"), QStringLiteral("u-alice"), token);
    navidrome.setNativeTotal(QStringLiteral("album"), 45);
    navidrome.setNativeTotal(QStringLiteral("song"), songs);
    navidrome.setNativeTotal(QStringLiteral("artist"), artists);
    return true;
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
        if (!startNavidrome(navidrome, u"nd.jwt.alice.tab"_s, 30, 20) || !startAndShow())
            return false;
        window()->resize(1280, 760);
        const auto signedIn = addSignedInMusicLibrary(*this, LibraryType::Navidrom, u"Navidrome 音乐"_s,
                                                      navidrome.baseUrl(), u"alice"_s, u"secret"_s);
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
