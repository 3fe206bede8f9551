/*
 * Builds what a search over many libraries needs before a benchmark can time it. Constructing the
 * struct only wires the members together; start() then initialises settings and database,
 * registers the drivers and, library by library, brings up a server, gives it a fixed answer from
 * answerOf() and stores a matching record. Members are handed pointers to one another, so the
 * struct must stay alive and in place while any of them is used. A second start() would append
 * another twenty servers and records.
 */
#pragma once

#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/i18n/languageservice.h"
#include "core/settings/settingservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "library/driver/drivermanager.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "support/fakemediabrowserserver.h"
#include "support/keyringlessdatabase.h"
#include "support/tempxdg.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <list>

// Twenty Emby libraries on the tests' fake server for the search benchmarks: each answers its
// search with 100 items after 50, 100, ... 1,000 ms, is signed in already and stored in a fresh
// database; `libraries` lists them slowest last.
struct EmbySearchFleet
{
    static constexpr int kLibraries = 20;
    static constexpr int kItems = 100;

    // Declared first, so it is constructed before the other members and destroyed after them. The
    // order below matters too: http takes the address of settings.
    TempXdg xdg;
    LanguageService language{nullptr};
    SettingService settings;
    DatabaseService database{keyringlessDatabase()};
    HttpClientFactory http{&settings};
    UserAgentService ua;
    MediaBrowserUserAgentService mbua;
    DriverManager drivers;
    // A list, because emplace_back never moves the servers already in it.
    std::list<FakeMediaBrowserServer> servers;
    QList<LibraryBean> libraries;

    // False, with the reason on stderr, when a server or the store fails.
    bool start()
    {
        using namespace Qt::StringLiterals;
        QCoro::waitFor(settings.init());
        QCoro::waitFor(database.init());
        registerBuiltinDrivers(drivers, DriverServices{&http, &settings, &ua, &mbua});
        LibraryRepository repository(database, &settings);
        for (int i = 0; i < kLibraries; ++i) {
            FakeMediaBrowserServer &server = servers.emplace_back(FakeMediaBrowserServer::Flavor::Emby);
            if (!server.start()) {
                std::fprintf(stderr, "a fake server does not listen\n");
                return false;
            }
            server.addUser(u"bench"_s, u"pw"_s, u"u-bench"_s, u"tok"_s);
            // From 50 ms for i = 0 to 1,000 ms for i = 19.
            const int latency = 50 * (i + 1);
            // The user id in this path must match the one given to addUser() and the userId in
            // l.extend.
            server.server().route("GET", u"/emby/Users/u-bench/Items"_s,
                                  FixtureResponse::json(answerOf(i)).withDelay(latency));
            LibraryBean l;
            l.type = LibraryType::Emby;
            // The number is padded to two digits ("Emby 01 (50 ms)"), so sorting by name also
            // sorts by latency.
            l.name = u"Emby %1 (%2 ms)"_s.arg(i + 1, 2, 10, QLatin1Char('0')).arg(latency);
            l.url = server.baseUrl();
            l.account = u"bench"_s;
            l.password = u"pw"_s;
            // Signed in already: the search answers do not check the token.
            l.extend = QString::fromUtf8(QJsonDocument(QJsonObject{{u"userId"_s, u"u-bench"_s},
                                                                   {u"accessToken"_s, u"tok"_s}})
                                             .toJson(QJsonDocument::Compact));
            const auto stored = QCoro::waitFor(repository.insertLibrary(l));
            if (!stored.ok()) {
                std::fprintf(stderr, "the library was not stored\n");
                return false;
            }
            // Keeps the record the repository returned, not the local l.
            libraries << stored.value();
        }
        return true;
    }

    // A library's search answer: 100 movies and series named "Arrival <n>".
    static QByteArray answerOf(int library)
    {
        using namespace Qt::StringLiterals;
        QJsonArray items;
        for (int n = 0; n < kItems; ++n) {
            // Names repeat across libraries while ids do not: library 3, n = 7 gives "l3-i7",
            // "Arrival 7", a Series of 2007.
            items.append(QJsonObject{{u"Id"_s, u"l%1-i%2"_s.arg(library).arg(n)},
                                     {u"Name"_s, u"Arrival %1"_s.arg(n)},
                                     {u"Type"_s, n % 2 ? u"Series"_s : u"Movie"_s},
                                     {u"Overview"_s, u"A linguist is recruited to talk with visitors. "_s.repeated(4)},
                                     {u"ProductionYear"_s, 2000 + n % 20},
                                     {u"ProductionLocations"_s, QJsonArray{u"United States"_s}},
                                     {u"ImageTags"_s, QJsonObject{{u"Primary"_s, u"tag%1"_s.arg(n)}}}});
        }
        return QJsonDocument(QJsonObject{{u"Items"_s, items}, {u"TotalRecordCount"_s, kItems}})
            .toJson(QJsonDocument::Compact);
    }
};
