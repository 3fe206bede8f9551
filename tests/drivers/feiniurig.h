#pragma once

#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/i18n/languageservice.h"
#include "core/platform/secretstore.h"
#include "core/settings/settingservice.h"
#include "drivers/media_server/feiniu/feiniumoviedriver.h"
#include "library/records/librarytype.h"
#include "support/fakefeiniuserver.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"

#include <QCoroTask>
#include <QStringList>
#include <QUuid>

#include <memory>

// Secrets of the FeiNiu tests; no log line of a test run may hold one.
inline const QString kFnSecret = QStringLiteral("Fs3cr3tS1gn1ngV4lu3Abcdef12345");
inline const QString kFnAppKey = QStringLiteral("0C1D2E3F-4A5B-6C7D-8E9F-A0B1C2D3E4F5");
inline const QString kFnAliceToken = QStringLiteral("fn-tok-alice-61be02");
inline const QString kFnRenewedToken = QStringLiteral("fn-tok-alice-renewed-9a7c");
inline const QString kFnPassword = QStringLiteral("fn-pass-word-77");

// A fake FeiNiu server with one account, the signing settings set, and drivers made the way the
// driver cache makes them (shared-owned, saving the record they change).
struct FeiNiuRig
{
    TempXdg xdg;
    // A credential store of the test's own: the signing values never reach the user's.
    SettingService settings{
        std::make_shared<SecretStore>(QStringLiteral("tavolen-test-") + QUuid::createUuid().toString(QUuid::Id128))};
    LanguageService language{nullptr};
    HttpClientFactory http{&settings};
    UserAgentService ua;
    FakeFeiNiuServer fake{kFnSecret, kFnAppKey};
    QList<LibraryBean> saved;

    FeiNiuRig()
    {
        ua.setAgent(QStringLiteral("general-agent"));
        language.setLanguage(QStringLiteral("zh_CN"));
        settings.saveFeiNiuSignSecret(kFnSecret);
        settings.saveFeiNiuAppKey(kFnAppKey);
        fake.start();
        fake.addUser(QStringLiteral("alice"), kFnPassword, kFnAliceToken);
    }

    DriverServices services() { return DriverServices{&http, &settings, &ua, nullptr}; }

    LibraryBean library(const QString &password = kFnPassword)
    {
        LibraryBean l;
        l.id = 13;
        l.name = QStringLiteral("NAS");
        l.type = LibraryType::FeiNiuMovie;
        l.url = fake.baseUrl();
        l.account = QStringLiteral("alice");
        l.password = password;
        return l;
    }

    std::shared_ptr<FeiNiuMovieDriver> driver(const LibraryBean &l)
    {
        DriverContext context{std::make_shared<LibraryBean>(l), [this](const LibraryBean &b) { saved << b; }};
        return std::make_shared<FeiNiuMovieDriver>(context, services());
    }

    std::shared_ptr<FeiNiuMovieDriver> signedIn()
    {
        auto d = driver(library());
        QCoro::waitFor(d->login());
        fake.server().clearRequests();
        return d;
    }
};

// The first secret of the FeiNiu tests found in the captured log, or empty.
inline QString feiNiuSecretInLog(const LogCapture &log)
{
    const QString all = log.allText();
    for (const QString &s : {kFnSecret, kFnAppKey, kFnAliceToken, kFnRenewedToken, kFnPassword})
        if (all.contains(s))
            return s;
    return {};
}
