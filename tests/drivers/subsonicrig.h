/*
 * Sets up Subsonic and Navidrome drivers against a fake server and a real library database, and
 * collects the secrets of a run so that its log can be searched for them. A test passes the
 * server's flavor to the constructor, sets `navidrome` if its record needs that type, and sends
 * the record through stored() when the drivers' saves must reach a row. The drivers hold pointers
 * to the rig's services and a callback that captures the rig, so the rig must outlive them and
 * their background saves.
 */
#pragma once

#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/settings/settingservice.h"
#include "core/async/background.h"
#include "core/util/md5hex.h"
#include "drivers/music/navidromdriver.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "support/fakesubsonicserver.h"
#include "support/keyringlessdatabase.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QStringList>
#include <QTest>

#include <memory>

// Navidrome tokens the fake hands out; no log line may hold one.
inline const QString kNdAliceToken = QStringLiteral("nd.jwt.alice.8f3e21");
inline const QString kNdBobToken = QStringLiteral("nd.jwt.bob.44c0aa");
// The constructor does not give this one to the fake, yet secretInLog() looks for it in every run.
inline const QString kNdRenewedToken = QStringLiteral("nd.jwt.alice.renewed.91bd");
// The log is searched for this as a plain substring, so a message that merely contains the word
// "secret" counts as a hit.
inline const QString kSubsonicPassword = QStringLiteral("secret");
inline const QString kSubsonicBobPassword = QStringLiteral("hunter2");

// A fake server with two accounts, a database for the stored libraries, and drivers made the way
// the driver cache makes them (shared-owned, saving through the library repository).
struct SubsonicRig
{
    using Flavor = FakeSubsonicServer::Flavor;

    // Declared first, so it is built before the settings and the database and destroyed after
    // them.
    TempXdg xdg;
    SettingService settings;
    HttpClientFactory http{&settings};
    UserAgentService ua;
    DatabaseService database{keyringlessDatabase()};
    FakeSubsonicServer fake;
    // Counts calls of the save callback, not finished writes.
    int saves = 0;

    explicit SubsonicRig(Flavor flavor)
        : fake(flavor)
    {
        ua.setAgent(QStringLiteral("general-agent"));
        QCoro::waitFor(database.init());
        fake.start();
        fake.addUser(QStringLiteral("alice"), kSubsonicPassword, QStringLiteral("u-alice"), kNdAliceToken);
        fake.addUser(QStringLiteral("bob"), kSubsonicBobPassword, QStringLiteral("u-bob"), kNdBobToken);
    }

    // Only chooses the type that library() writes and does not follow the flavor; set it before
    // calling library().
    bool navidrome = false;

    DriverServices services() { return DriverServices{&http, &settings, &ua, nullptr}; }

    LibraryBean library(const QString &account = QStringLiteral("alice"), const QString &password = kSubsonicPassword)
    {
        LibraryBean l;
        l.id = 7;
        l.name = QStringLiteral("Home");
        l.type = navidrome ? LibraryType::Navidrom : LibraryType::Subsonic;
        l.url = fake.baseUrl();
        l.account = account;
        l.password = password;
        return l;
    }

    // Stores the library and answers it with its row id.
    LibraryBean stored(LibraryBean l)
    {
        // Drops the fixed id of library(). The argument is a copy, so the caller has to go on with
        // the returned record.
        l.id.reset();
        LibraryRepository repository(database, &settings);
        const auto r = QCoro::waitFor(repository.insertLibrary(l));
        return r.value();
    }

    std::optional<LibraryBean> readBack(qint64 id)
    {
        LibraryRepository repository(database, &settings);
        return QCoro::waitFor(repository.getLibraryById(id)).value();
    }

    DriverContext context(const LibraryBean &l)
    {
        return DriverContext{std::make_shared<LibraryBean>(l), [this](const LibraryBean &b) {
                                 ++saves;
                                 // The record is captured by value because the reference may be
                                 // gone before the write runs. A readBack() right after a save can
                                 // therefore still see the old row.
                                 runInBackground([this, b]() -> QCoro::Task<> {
                                     LibraryRepository repository(database, &settings);
                                     co_await repository.updateLibrary(b);
                                 });
                             }};
    }

    std::shared_ptr<SubsonicDriver> subsonic(const LibraryBean &l)
    {
        auto d = std::make_shared<SubsonicDriver>(context(l), services());
        d->setRequestTimeout(2000);
        return d;
    }

    std::shared_ptr<NavidromDriver> navidromeDriver(const LibraryBean &l)
    {
        auto d = std::make_shared<NavidromDriver>(context(l), services());
        d->setRequestTimeout(2000);
        return d;
    }

    // Every secret this run put on the wire: passwords, tokens, and each t and s sent.
    QStringList secretsSent()
    {
        QStringList out{kSubsonicPassword, kSubsonicBobPassword, kNdAliceToken, kNdBobToken, kNdRenewedToken};
        // Reads the requests the server still holds, so requests cleared earlier add nothing.
        // Empty values are left out because every text contains the empty string.
        for (const FixtureRequest &r : fake.server().requests())
            for (const QString &key : {QStringLiteral("t"), QStringLiteral("s")})
                if (!r.queryValue(key).isEmpty())
                    out << r.queryValue(key);
        return out;
    }
};

// The first secret of the rig found in the captured log, or empty.
inline QString secretInLog(const LogCapture &log, SubsonicRig &rig)
{
    const QString all = log.allText();
    for (const QString &s : rig.secretsSent())
        if (all.contains(s))
            return s;
    return {};
}
