#pragma once

#include "shellrig.h"

#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "support/fakeaudiobookshelfserver.h"

// Shows the shell with only the audiobook tab, on a new audiobookshelf library of `fake` (user
// "alice" with `password`), signed in and chosen in the tab; answers it in `library`. The tab then
// loads its server libraries.
inline bool showAudiobookTab(WindowRig &rig, const FakeAudiobookshelfServer &fake, const QString &password,
                             LibraryBean *library, QString *error)
{
    if (!rig.startAndShow()) {
        *error = QStringLiteral("no active window");
        return false;
    }
    rig.window()->resize(1280, 760);
    LibraryBean l;
    l.type = LibraryType::Audiobookshelf;
    l.isMain = 1;
    l.name = QStringLiteral("听书");
    l.url = fake.baseUrl();
    l.account = QStringLiteral("alice");
    l.password = password;
    const auto added = rig.storeLibraryForTab(QStringLiteral("audiobook"), l);
    if (!added) {
        *error = QStringLiteral("library not stored");
        return false;
    }
    // Signed in, as a library is once it was added (the driver stores its token).
    const auto signedIn = QCoro::waitFor(AudiobookFacade(*rig.registry.lookup<DriverManager>(), *added).login());
    if (!signedIn.success || !signedIn.data) {
        *error = QStringLiteral("no sign-in");
        return false;
    }
    *library = *signedIn.data;
    rig.registry.lookup<SettingService>()->saveLibraryAudiobookChoose(static_cast<int>(library->idValue()));
    if (!rig.reloadHome()) {
        *error = QStringLiteral("no home page");
        return false;
    }
    return true;
}
