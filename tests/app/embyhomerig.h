#pragma once

#include "app/shellrig.h"
#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"
#include "pages/home/homectr.h"

#include <QCoroTask>

#include <optional>

// A started shell with one Emby library, added and signed in as the add-library page does (its
// login state stored), and the home page showing it with its tabs loaded.
struct SignedInEmbyHome
{
    LibraryBean library; // as stored after the sign-in
    HomeCtr *home = nullptr;
};

inline std::optional<SignedInEmbyHome> showSignedInEmbyHome(ShellRig &rig, const QString &url, const QString &account,
                                                            const QString &password, const QString &name)
{
    LibraryBean l;
    l.type = LibraryType::Emby;
    l.name = name;
    l.url = url;
    l.account = account;
    l.password = password;
    LibraryRepository repository(*rig.registry.lookup<DatabaseService>(), rig.registry.lookup<SettingService>());
    const auto added = QCoro::waitFor(repository.insertLibrary(l));
    if (!added.ok())
        return std::nullopt;
    auto *drivers = rig.registry.lookup<DriverManager>();
    const auto login = QCoro::waitFor(VideoFacade(*drivers, added.value()).login());
    if (!login.success || !login.data || !QCoro::waitFor(repository.updateLibrary(*login.data)).ok())
        return std::nullopt;
    QQuickItem *page = rig.waitForPage(QStringLiteral("homePage"));
    auto *home = page ? qobject_cast<HomeCtr *>(page->property("controller").value<QObject *>()) : nullptr;
    if (!home)
        return std::nullopt;
    home->loadHomeTabs();
    rig.registry.lookup<LibraryStore>()->refreshLibraries();
    return SignedInEmbyHome{*login.data, home};
}
