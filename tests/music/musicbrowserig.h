/*
 * Sets up a database, the built-in drivers and a signed-in library on a fake server, then hands a
 * music page callbacks that write its actions into lists. The constructor runs the whole sign-in,
 * so a test starts with a stored library and an empty request log. It passes `deps()` to a page,
 * then reads the recorded lists and the server's requests. The callbacks and pointers refer to the
 * rig, which must outlive the page.
 */
#pragma once

#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/i18n/languageservice.h"
#include "core/settings/settingservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "music/browse/musicpagedeps.h"
#include "support/fakemediabrowserserver.h"
#include "support/keyringlessdatabase.h"
#include "support/tempxdg.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

// One open-or-play call a music page made.
struct MusicPageCall
{
    QString route;
    QVariantMap args;
};

// The music pages' services over a real library store and the built-in drivers, with a signed-in
// Emby library on the fake server; routes, plays and toasts are recorded, not carried out.
struct MusicBrowseRig
{
    // Declared first, so it is in place before the settings and the database are created and goes
    // away after them.
    TempXdg xdg;
    SettingService settings;
    LanguageService language{&settings};
    HttpClientFactory http{&settings};
    UserAgentService ua;
    MediaBrowserUserAgentService mbua;
    DatabaseService database{keyringlessDatabase()};
    DriverManager drivers;
    FakeMediaBrowserServer emby{FakeMediaBrowserServer::Flavor::Emby};
    LibraryBean library;

    QList<MusicPageCall> opened;
    QList<QList<MusicBean>> playedLists;
    QList<MusicBean> playedSongs;
    QStringList toasts;
    QString currentRoute;

    MusicBrowseRig()
    {
        // Fixes the language, so texts compared by a test do not depend on the machine's locale.
        language.setLanguage(QStringLiteral("zh_CN"));
        ua.setAgent(QStringLiteral("general-agent"));
        mbua.setAgent(QStringLiteral("media-agent"));
        QCoro::waitFor(database.init());
        // The drivers get pointers to the rig's services. The two user agents hold different
        // values, so a request shows which one it used.
        registerBuiltinDrivers(drivers, DriverServices{&http, &settings, &ua, &mbua});
        emby.start();
        // The account must exist before the login below, and its id "u-alice" is part of the path
        // in `itemsPath()`.
        emby.addUser(QStringLiteral("alice"), QStringLiteral("pw"), QStringLiteral("u-alice"),
                     QStringLiteral("tok-alice-music"));
        LibraryBean l;
        l.type = LibraryType::Emby;
        l.name = QStringLiteral("Emby music");
        l.url = emby.baseUrl();
        l.account = QStringLiteral("alice");
        l.password = QStringLiteral("pw");
        LibraryRepository repository(database, &settings);
        // The stored copy replaces the local one because it carries the id the database assigned,
        // which the later update needs.
        l = QCoro::waitFor(repository.insertLibrary(l)).value();
        // Login answers a new library record. It is written back, so pages that load the library
        // from the database find it signed in.
        l = *QCoro::waitFor(MusicFacade(drivers, l).login()).data;
        QCoro::waitFor(repository.updateLibrary(l));
        library = l;
        // Drops the sign-in traffic, so request counts in a test start from zero.
        emby.server().clearRequests();
    }
    // Lets open connections finish while the fake server and the other members still exist; they
    // are destroyed after this body.
    ~MusicBrowseRig() { http.closeAllAndSettle(); }

    MusicPageDeps deps()
    {
        MusicPageDeps d;
        d.database = &database;
        d.settings = &settings;
        d.drivers = &drivers;
        // Read at each call, so a test can change `currentRoute` after the page was built. Pushing
        // a route does not change it.
        d.routes.currentRoute = [this] { return currentRoute; };
        d.routes.push = [this](const QString &route, const QVariantMap &args) {
            opened << MusicPageCall{route, args};
            return true;
        };
        // The first argument is ignored; only the songs are kept.
        d.playList = [this](int, QList<MusicBean> songs) { playedLists << songs; };
        d.playSong = [this](MusicBean song) { playedSongs << song; };
        d.toast = [this](const QString &message) { toasts << message; };
        return d;
    }

    qint64 libraryId() const { return library.idValue(); }
    // Contains the user id given to `addUser`; if one changes, `itemRequests()` finds nothing
    // until the other follows.
    QString itemsPath() const { return QStringLiteral("/emby/Users/u-alice/Items"); }
    QList<FixtureRequest> itemRequests() { return emby.server().requestsTo(itemsPath()); }
};

// `count` albums (or songs) with ids of `prefix` and their number.
inline QJsonArray musicBrowseItems(const QString &prefix, int count, const QString &type = QStringLiteral("MusicAlbum"))
{
    // Numbers start at 1: prefix "a" and count 2 give ids "a1" and "a2" with names "a 1" and "a
    // 2". A count of 0 gives an empty array.
    QJsonArray out;
    for (int n = 1; n <= count; ++n)
        out.append(QJsonObject{{QStringLiteral("Id"), prefix + QString::number(n)},
                               {QStringLiteral("Name"), QStringLiteral("%1 %2").arg(prefix).arg(n)},
                               {QStringLiteral("Type"), type}});
    return out;
}
