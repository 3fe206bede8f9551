#pragma once

#include "shellrig.h"

#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"
#include "pages/home/homectr.h"
#include "support/fakeaudiobookshelfserver.h"
#include "support/hometabsonly.h"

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
    auto *settings = rig.registry.lookup<SettingService>();
    settings->saveHomeSetting(homeTabsOnly({u"audiobook"}));
    LibraryRepository repository(*rig.registry.lookup<DatabaseService>(), settings);
    LibraryBean l;
    l.type = LibraryType::Audiobookshelf;
    l.isMain = 1;
    l.name = QStringLiteral("听书");
    l.url = fake.baseUrl();
    l.account = QStringLiteral("alice");
    l.password = password;
    const auto added = QCoro::waitFor(repository.insertLibrary(l));
    if (!added.ok()) {
        *error = QStringLiteral("library not stored");
        return false;
    }
    // Signed in, as a library is once it was added (the driver stores its token).
    const auto signedIn = QCoro::waitFor(AudiobookFacade(*rig.registry.lookup<DriverManager>(), added.value()).login());
    if (!signedIn.success || !signedIn.data) {
        *error = QStringLiteral("no sign-in");
        return false;
    }
    *library = *signedIn.data;
    settings->saveLibraryAudiobookChoose(static_cast<int>(library->idValue()));
    QQuickItem *page = rig.waitForPage(QStringLiteral("homePage"));
    auto *home = page ? qobject_cast<HomeCtr *>(page->property("controller").value<QObject *>()) : nullptr;
    if (!home) {
        *error = QStringLiteral("no home page");
        return false;
    }
    home->loadHomeTabs();
    rig.registry.lookup<LibraryStore>()->refreshLibraries();
    return true;
}
