/*
 * Builds the state that home page tests run against and blocks until it is ready, so a test can
 * use it straight after construction. Tests seed libraries and the stored home setting, then hand
 * the dependency structs to a controller. Those structs point into the rig, so it must outlive
 * every controller made from them.
 */
#pragma once

#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/registry/serviceregistry.h"
#include "core/settings/settingservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "library/driver/drivermanager.h"
#include "library/store/libraryrepository.h"
#include "pages/home/homectr.h"
#include "support/keyringlessdatabase.h"
#include "support/tempxdg.h"

#include <QCoroTask>
#include <QTest>
#include <QVariantMap>

// Settings, an encrypted database, the driver table and the registry the home page works in.
struct HomeRig
{
    // Declaration order matters: members are destroyed in reverse, so the drivers and registry go
    // before the services declared above them.
    TempXdg xdg;
    SettingService settings;
    DatabaseService database{keyringlessDatabase()};
    HttpClientFactory http{&settings};
    UserAgentService ua;
    MediaBrowserUserAgentService mbua;
    DriverManager drivers;
    ServiceRegistry registry;

    // Without withDrivers the driver table stays empty.
    explicit HomeRig(bool withDrivers = false)
    {
        QCoro::waitFor(settings.init());
        QCoro::waitFor(database.init());
        if (withDrivers)
            registerBuiltinDrivers(drivers, DriverServices{&http, &settings, &ua, &mbua});
    }

    // The registry slot is null here. A derived rig's own tabDeps only hides this one, so homeDeps
    // still calls this version.
    HomeTabDeps tabDeps() { return HomeTabDeps{&database, &settings, &drivers, nullptr, {}, {}, {}}; }

    HomeCtr::Deps homeDeps()
    {
        HomeCtr::Deps d;
        d.registry = &registry;
        d.settings = &settings;
        d.tabs = tabDeps();
        d.navigate = [this](const QString &route, const QVariantMap &args) { pushed << qMakePair(route, args); };
        return d;
    }

    void storeHome(const QVariant &raw)
    {
        using namespace Qt::StringLiterals;
        // A null variant removes the key, leaving it unset rather than stored as empty.
        if (raw.isNull())
            settings.store()->remove(u"home_setting"_s);
        else
            settings.store()->setValue(u"home_setting"_s, raw);
        settings.store()->sync();
    }

    LibraryBean add(int type, const QString &name, int isMain = 1, int adult = 0,
                    const QString &url = QStringLiteral("http://127.0.0.1:9"), const QString &account = QString(),
                    const QString &password = QString(), const QString &extend = QString())
    {
        LibraryBean l;
        l.type = type;
        l.name = name;
        l.url = url;
        l.account = account;
        l.password = password;
        l.isMain = isMain;
        l.isAdult = adult;
        // Left unset when empty, so the record keeps the bean's default.
        if (!extend.isEmpty())
            l.extend = extend;
        LibraryRepository repository(database, &settings);
        return QCoro::waitFor(repository.insertLibrary(l)).value();
    }

    void remove(const LibraryBean &l)
    {
        LibraryRepository repository(database, &settings);
        // QVERIFY returns from this helper only; the calling test records the failure but runs on.
        QVERIFY(QCoro::waitFor(repository.deleteLibrary(l)).ok());
    }

    QList<QPair<QString, QVariantMap>> pushed;
};
