#pragma once

#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/i18n/languageservice.h"
#include "core/settings/settingservice.h"
#include "drivers/files/drive115driver.h"
#include "library/records/librarytype.h"
#include "support/fake115server.h"
#include "support/tempxdg.h"

#include <QCoroTask>
#include <QProcess>

#include <memory>

// The cookie of the 115 tests; no log line may hold its values.
inline const QString kDrive115Cookie = QStringLiteral("UID=4242_A1_77; CID=c1d2e3f4a5b6; SEID=seid0secret9value");

// The test's padding source: byte i is (i * 37 + 11) mod 256, from `start` on (zeros included, so
// the padding's redraw is exercised). The known-answer script draws the same way.
inline Drive115RandomFill drive115CountingFill(std::shared_ptr<int> next)
{
    return [next](quint8 *out, qsizetype size) {
        for (qsizetype i = 0; i < size; ++i)
            out[i] = static_cast<quint8>(((*next)++ * 37 + 11) % 256);
    };
}

// One fake drive playing all four hosts, the cipher's parameters in the settings, and drivers made
// the way the driver cache makes them (shared-owned, saving the record they change).
struct Drive115Rig
{
    TempXdg xdg;
    SettingService settings;
    LanguageService language{nullptr};
    HttpClientFactory http{&settings};
    UserAgentService ua;
    Fake115Server fake;
    QList<LibraryBean> saved;
    QList<LibraryStatePatch> patches;

    Drive115Rig()
    {
        ua.setAgent(QStringLiteral("general-agent"));
        language.setLanguage(QStringLiteral("zh_CN"));
        fake.start();
        for (const QString &host : {Drive115Setting::appVersionHost, Drive115Setting::passportHost,
                                    Drive115Setting::webApiHost, Drive115Setting::proApiHost})
            settings.saveDrive115Setting(host, fake.baseUrl());
    }

    DriverServices services() { return DriverServices{&http, &settings, &ua, nullptr}; }

    LibraryBean library(const QString &cookie = kDrive115Cookie, const QString &extend = {})
    {
        LibraryBean l;
        l.id = 16;
        l.name = QStringLiteral("115");
        l.type = LibraryType::Drive115;
        l.url = QString();
        l.account = cookie;
        l.password = QStringLiteral("unused");
        l.extend = extend.isEmpty() ? QStringLiteral("{\"app_ver\":\"36.0.0\",\"lastPath\":\"/Movies/\"}") : extend;
        return l;
    }

    std::shared_ptr<Drive115Driver> driver(const LibraryBean &l)
    {
        DriverContext context{std::make_shared<LibraryBean>(l), [this](const LibraryBean &b) { saved << b; },
                              [this](const LibraryStatePatch &p) { patches << p; }};
        return std::make_shared<Drive115Driver>(context, services());
    }
    std::shared_ptr<Drive115Driver> driver() { return driver(library()); }

    // A fresh RSA key pair for the download-URL service: the fake gets the private key, the
    // settings the modulus. False when openssl is missing or fails.
    bool useFreshKeyPair()
    {
        QProcess gen;
        gen.start(QStringLiteral("openssl"), {QStringLiteral("genrsa"), QStringLiteral("1024")});
        if (!gen.waitForFinished(30000) || gen.exitCode() != 0)
            return false;
        const QByteArray pem = gen.readAllStandardOutput();
        QProcess modulus;
        modulus.start(QStringLiteral("openssl"),
                      {QStringLiteral("rsa"), QStringLiteral("-modulus"), QStringLiteral("-noout")});
        modulus.write(pem);
        modulus.closeWriteChannel();
        if (!modulus.waitForFinished(30000) || modulus.exitCode() != 0)
            return false;
        const QByteArray line = modulus.readAllStandardOutput().trimmed();
        if (!line.startsWith("Modulus="))
            return false;
        settings.saveDrive115Setting(Drive115Setting::rsaModulus, QString::fromLatin1(line.mid(8)));
        const QByteArray table =
            QByteArray::fromHex(SettingService::drive115Default(Drive115Setting::keyTable).toLatin1());
        const QByteArray xorKey =
            QByteArray::fromHex(SettingService::drive115Default(Drive115Setting::xorKey).toLatin1());
        return fake.setCipher(pem, table, xorKey);
    }
};
