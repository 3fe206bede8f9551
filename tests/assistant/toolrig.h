#pragma once

#include "assistant/tools/aitooldeps.h"
#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/settings/settingservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"
#include "support/keyringlessdatabase.h"
#include "support/tempxdg.h"

#include <QCoroTask>

// The real library store, database and drivers in a temporary home, for the assistant's tools.
struct ToolRig
{
    TempXdg xdg;
    SettingService settings;
    HttpClientFactory http{&settings};
    UserAgentService ua;
    DatabaseService database{keyringlessDatabase()};
    DriverManager drivers;
    LibraryStore store{LibraryStore::Deps{&database, &settings, &drivers}};

    ToolRig()
    {
        QCoro::waitFor(settings.init());
        QCoro::waitFor(database.init());
        registerBuiltinDrivers(drivers, DriverServices{&http, &settings, &ua, nullptr});
    }

    AiToolDeps deps() { return AiToolDeps{&database, &settings, &drivers, &store}; }
    LibraryRepository repository() { return LibraryRepository(database, &settings); }

    static LibraryBean library(int type, const QString &name, const QString &url, const QString &account = {},
                               const QString &password = {})
    {
        LibraryBean l;
        l.type = type;
        l.name = name;
        l.url = url;
        l.account = account;
        l.password = password;
        return l;
    }

    // Stores `l` (with `sortIndex` when given) and, when asked, signs it in and keeps its login
    // state, as the library page leaves a library.
    LibraryBean add(LibraryBean l, bool signIn = false, std::optional<qint64> sortIndex = std::nullopt)
    {
        LibraryRepository r = repository();
        LibraryBean stored = QCoro::waitFor(r.insertLibrary(l)).value();
        if (sortIndex)
            stored.sortIndex = *sortIndex;
        if (signIn) {
            const auto login = QCoro::waitFor(LibraryFacade(drivers, stored).login());
            if (login.success && login.data)
                stored = *login.data;
        }
        QCoro::waitFor(r.updateLibrary(stored));
        drivers.clear();
        return stored;
    }

    QList<LibraryBean> stored()
    {
        // A fresh repository: what a later run would read.
        LibraryRepository fresh(database, &settings);
        return QCoro::waitFor(fresh.getAllLibraries()).value();
    }
};
