#pragma once

#include "shellrig.h"

#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "support/fakesubsonicserver.h"

#include <QCoroTask>

// A Navidrome server on its fake with user "alice", and a library of it stored in a started shell
// and signed in, as the add-library page leaves one: 45 albums, 12 songs and 8 artists in the
// native lists; the Subsonic lists, the playlist "pl1", album "al1" and artist "1" as the fake
// answers them.
struct NavidromeLibrary
{
    FakeSubsonicServer navidrome{FakeSubsonicServer::Flavor::Navidrome};
    LibraryBean library;

    bool startServer()
    {
        if (!navidrome.start())
            return false;
        navidrome.addUser(QStringLiteral("alice"), QStringLiteral("secret"), QStringLiteral("u-alice"),
                          QStringLiteral("nd.jwt.alice.ui"));
        navidrome.setNativeTotal(QStringLiteral("album"), 45);
        navidrome.setNativeTotal(QStringLiteral("song"), 12);
        navidrome.setNativeTotal(QStringLiteral("artist"), 8);
        return true;
    }

    // Stores the library in `rig` (started) and signs it in.
    bool addTo(ShellRig &rig)
    {
        LibraryBean l;
        l.type = LibraryType::Navidrom;
        l.name = QStringLiteral("Navidrome 音乐");
        l.url = navidrome.baseUrl();
        l.account = QStringLiteral("alice");
        l.password = QStringLiteral("secret");
        LibraryRepository repository(*rig.registry.lookup<DatabaseService>(), rig.registry.lookup<SettingService>());
        const auto added = QCoro::waitFor(repository.insertLibrary(l));
        if (!added.ok())
            return false;
        const auto login = QCoro::waitFor(MusicFacade(*rig.registry.lookup<DriverManager>(), added.value()).login());
        if (!login.success || !QCoro::waitFor(repository.updateLibrary(*login.data)).ok())
            return false;
        library = *login.data;
        return true;
    }

    // The arguments of the song, album and artist lists over the library's `classifyId`.
    QVariantMap listArgs(const QString &classifyId) const
    {
        return {{QStringLiteral("libraryId"), int(library.idValue())}, {QStringLiteral("classifyId"), classifyId}};
    }
};
